// The registries of the host's verbs and demo steps.
#include "nsHostVerbs.h"

#include <algorithm>
#include <cstring>

namespace {

// Function-local so that registration from any file's static initialiser finds them built.
std::vector<nsHostVerb>& Verbs() {
  static std::vector<nsHostVerb> sVerbs;
  return sVerbs;
}

std::vector<nsHostDemoStep>& Steps() {
  static std::vector<nsHostDemoStep> sSteps;
  return sSteps;
}

}  // namespace

bool NS_RegisterHostVerb(const nsHostVerb& aVerb) {
  if (!aVerb.mName || !aVerb.mRun || NS_FindHostVerb(aVerb.mName)) return false;
  Verbs().push_back(aVerb);
  return true;
}

const nsHostVerb* NS_FindHostVerb(const std::string& aName) {
  for (const auto& verb : Verbs()) {
    if (aName == verb.mName) return &verb;
  }
  return nullptr;
}

std::vector<const nsHostVerb*> NS_GetHostVerbs() {
  std::vector<const nsHostVerb*> verbs;
  for (const auto& verb : Verbs()) verbs.push_back(&verb);
  std::sort(verbs.begin(), verbs.end(),
            [](const nsHostVerb* a, const nsHostVerb* b) { return std::strcmp(a->mName, b->mName) < 0; });
  return verbs;
}

bool NS_RegisterHostDemoStep(const nsHostDemoStep& aStep) {
  if (!aStep.mName || !aStep.mRun) return false;
  for (const auto& step : Steps()) {
    if (std::strcmp(step.mName, aStep.mName) == 0) return false;
  }
  Steps().push_back(aStep);
  return true;
}

std::vector<const nsHostDemoStep*> NS_GetHostDemoSteps() {
  std::vector<const nsHostDemoStep*> steps;
  for (const auto& step : Steps()) steps.push_back(&step);
  std::sort(steps.begin(), steps.end(), [](const nsHostDemoStep* a, const nsHostDemoStep* b) {
    if (a->mOrder != b->mOrder) return a->mOrder < b->mOrder;
    return std::strcmp(a->mName, b->mName) < 0;
  });
  return steps;
}
