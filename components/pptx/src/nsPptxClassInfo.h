// Class information shared by the pptx classes: the flags they report and their scriptable helper.
#ifndef nsPptxClassInfo_h
#define nsPptxClassInfo_h

#include "nsGenericHelper.h"
#include "nsIClassInfo.h"

// Released from any thread, reflected as DOM objects, one class-information object per class.
constexpr uint32_t kPptxClassInfoFlags =
    NS_CLASSINFO_THREADSAFE | NS_CLASSINFO_DOM_OBJECT | NS_CLASSINFO_SINGLETON_CLASSINFO;

// The scriptable helper of a class: the generic helper under the class name kName, flags 0. The
// caller's out pointer may hold anything, and GetGenericLanguageHelper releases what it holds,
// so it is cleared first. kName must have static storage: the helper keeps the pointer.
template <const char* kName>
nsresult NS_PptxScriptableHelper(nsIXPCScriptable** aHelper) {
  *aHelper = nullptr;
  return GetGenericLanguageHelper(aHelper, kName, 0);
}

#endif
