// The fault injector: a process-wide test seam that makes the N-th write, flush, rename or
// allocation of the file and stream layer fail.
//
// A test arms one kind with a count N and a result code; the code paths of that kind ask
// NS_FaultInjectorShouldFail before doing the real operation, and the N-th asking after the
// arming fails with the code (and, when persistent, every later one too). Each kind counts on
// its own from its arming. Looping N over 1, 2, ... until a whole operation succeeds unharmed
// lets a test fail every step of a commit path in turn and check that the original survives and
// the failure is reported.
//
// Who consults it: the file output streams (Write, Flush), the safe output stream's commit
// (its flush and rename), the pipe and storage streams' segment allocation, the local file's
// MoveTo and the IO layer's transactions (rename), and the zip writer (its spool writes, the
// archive's write, flush and rename). Any thread; arming while another
// thread runs operations of that kind is allowed (the count is atomic), but tests normally arm
// with the operation's thread idle.
#ifndef nsFaultInjector_h
#define nsFaultInjector_h

#include <cstdint>

#include "nsError.h"

enum class nsFaultKind : uint8_t {
  Write = 0,  // a write of bytes to a file
  Flush,      // a flush (fsync) of a file
  Rename,     // a rename that commits a file or moves it into place
  Alloc,      // an allocation of a stream buffer segment
};

constexpr unsigned kFaultKindCount = 4;

// Arms aKind: the aNth consultation from now (1 is the next) answers aRv; with aPersistent the
// ones after it fail too. aNth 0 disarms. Re-arming restarts the count.
void NS_FaultInjectorArm(nsFaultKind aKind, uint32_t aNth, nsresult aRv, bool aPersistent = false);
// Disarms aKind.
void NS_FaultInjectorDisarm(nsFaultKind aKind);
// Disarms every kind.
void NS_FaultInjectorReset();
// How many times aKind was consulted since it was last armed (0 when never armed).
uint32_t NS_FaultInjectorCount(nsFaultKind aKind);
// How many consultations of aKind failed since it was last armed.
uint32_t NS_FaultInjectorFailures(nsFaultKind aKind);

// Asked by a code path of kind aKind just before its real operation: true when the operation
// must fail, with the code in *aRv (aRv may be null). Costs one atomic load when nothing is
// armed.
bool NS_FaultInjectorShouldFail(nsFaultKind aKind, nsresult* aRv);

// Arms a kind for the lifetime of a scope and disarms it at the end (also when an assertion
// leaves the scope early).
class nsAutoFaultInjection {
 public:
  nsAutoFaultInjection(nsFaultKind aKind, uint32_t aNth, nsresult aRv, bool aPersistent = false)
      : mKind(aKind) {
    NS_FaultInjectorArm(aKind, aNth, aRv, aPersistent);
  }
  ~nsAutoFaultInjection() { NS_FaultInjectorDisarm(mKind); }
  nsAutoFaultInjection(const nsAutoFaultInjection&) = delete;
  nsAutoFaultInjection& operator=(const nsAutoFaultInjection&) = delete;

 private:
  nsFaultKind mKind;
};

#endif
