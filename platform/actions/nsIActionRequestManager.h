// The action request manager "@talvo/action/actionrequestmanager;1": prioritised work queued on
// target threads, in groups that can be cancelled as a whole.
#ifndef nsIActionRequestManager_h
#define nsIActionRequestManager_h

#include "nsIEventTarget.h"
#include "nsISupports.h"
#include "nsStringAPI.h"

class nsIActionRequest;
class nsIActionRequestGroup;

#define NS_ACTIONREQUESTMANAGER_CONTRACTID "@talvo/action/actionrequestmanager;1"

// {697a0845-4193-4c95-b86c-e328442f1980}
#define NS_ACTIONREQUESTMANAGER_CID \
  {0x697a0845, 0x4193, 0x4c95, {0xb8, 0x6c, 0xe3, 0x28, 0x44, 0x2f, 0x19, 0x80}}

#define NS_IACTIONRUNNABLE_IID \
  {0x13a9509e, 0x787b, 0x41d4, {0xa7, 0xd0, 0x0c, 0xf9, 0x12, 0x43, 0x09, 0xe5}}

// The work of one request. Run is called once, on the request's target thread, also when the
// request was cancelled before it ran (so that its owner can settle its own records); the
// runnable tells a cancelled request by its state 2 and a failure status.
class nsIActionRunnable : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IACTIONRUNNABLE_IID)

  // aRequest is the request being run; aValue the value given to Submit. The result becomes the
  // request's status unless it was cancelled.
  NS_IMETHOD Run(nsIActionRequest* aRequest, int32_t aValue) = 0;
};

#define NS_DECL_NSIACTIONRUNNABLE \
  NS_IMETHOD Run(nsIActionRequest* aRequest, int32_t aValue) override;

// {b38ee145-7427-4c84-9521-9cfb135467e6}
#define NS_IACTIONREQUEST_IID \
  {0xb38ee145, 0x7427, 0x4c84, {0x95, 0x21, 0x9c, 0xfb, 0x13, 0x54, 0x67, 0xe6}}

// One request: a name, a priority (it also answers nsISupportsPriority, read when the request
// is taken off its queue, so it may change while queued), a status and a state. Any thread.
class nsIActionRequest : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IACTIONREQUEST_IID)

  // States.
  enum : uint16_t {
    STATE_QUEUED = 0,    // made or submitted, not yet run
    STATE_RUNNING = 1,   // its runnable is running
    STATE_FINISHED = 2,  // run, or cancelled
  };

  // The name given to CreateRequest.
  NS_IMETHOD GetName(nsACString& aName) = 0;
  // NS_OK until the request finished with a failure or was cancelled (then the cancel's code).
  NS_IMETHOD GetStatus(nsresult* aStatus) = 0;
  // STATE_*.
  NS_IMETHOD GetState(uint16_t* aState) = 0;
  // Sets the status to aStatus (a failure code; a success code is refused with
  // NS_ERROR_INVALID_ARG) and the state to STATE_FINISHED at once, also while the runnable runs;
  // never waits. A queued request still gets its Run, ahead of the uncancelled ones. A finished
  // request is left as it is (NS_OK).
  NS_IMETHOD Cancel(nsresult aStatus) = 0;
  // Queues aRunnable on aTarget: only queues and posts one event to aTarget, never runs it on the
  // calling thread, so the caller may hold a lock that the runnable takes. aFlags is accepted
  // (no flag is defined); aValue is handed to Run. A null runnable or target:
  // NS_ERROR_INVALID_ARG; a second Submit: NS_ERROR_ALREADY_INITIALIZED; a target that refuses
  // the event (a thread shut down): its code, nothing queued.
  NS_IMETHOD Submit(nsIActionRunnable* aRunnable, uint32_t aFlags, nsIEventTarget* aTarget, int32_t aValue) = 0;
};

#define NS_DECL_NSIACTIONREQUEST \
  NS_IMETHOD GetName(nsACString& aName) override; \
  NS_IMETHOD GetStatus(nsresult* aStatus) override; \
  NS_IMETHOD GetState(uint16_t* aState) override; \
  NS_IMETHOD Cancel(nsresult aStatus) override; \
  NS_IMETHOD Submit(nsIActionRunnable* aRunnable, uint32_t aFlags, nsIEventTarget* aTarget, int32_t aValue) override;

// {330afbba-0f3f-4a4d-a5aa-ba1fbed00413}
#define NS_IACTIONREQUESTGROUP_IID \
  {0x330afbba, 0x0f3f, 0x4a4d, {0xa5, 0xaa, 0xba, 0x1f, 0xbe, 0xd0, 0x04, 0x13}}

// The requests made for one group. Any thread.
class nsIActionRequestGroup : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IACTIONREQUESTGROUP_IID)

  // Cancels (nsIActionRequest::Cancel) every request of the group that has not finished; later
  // requests of the group are not affected.
  NS_IMETHOD Cancel(nsresult aStatus) = 0;
};

#define NS_DECL_NSIACTIONREQUESTGROUP \
  NS_IMETHOD Cancel(nsresult aStatus) override;

// {bc858dce-0fcb-4c4c-a2bc-c5bd0981130a}
#define NS_IACTIONREQUESTOBSERVER_IID \
  {0xbc858dce, 0x0fcb, 0x4c4c, {0xa2, 0xbc, 0xc5, 0xbd, 0x09, 0x81, 0x13, 0x0a}}

// Sees every request of the manager go by (for the host's report and for tests). Called with no
// lock of the manager held, on the thread where the step happened: OnSubmit on the submitting
// thread (which may hold its own locks: an observer takes none of its callers'), OnStart and
// OnFinish on the target thread, OnCancel on the cancelling thread. aPriority is the value at
// that moment; aStatus the request's status after the step.
class nsIActionRequestObserver : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IACTIONREQUESTOBSERVER_IID)

  enum : uint32_t {
    STEP_SUBMIT = 0,
    STEP_START = 1,
    STEP_FINISH = 2,
    STEP_CANCEL = 3,
  };

  NS_IMETHOD OnRequestStep(uint32_t aStep, const nsACString& aName, int32_t aPriority, nsresult aStatus) = 0;
};

#define NS_DECL_NSIACTIONREQUESTOBSERVER \
  NS_IMETHOD OnRequestStep(uint32_t aStep, const nsACString& aName, int32_t aPriority, nsresult aStatus) override;

#define NS_IACTIONREQUESTMANAGER_IID \
  {0x206f3fbc, 0x5c29, 0x4e8e, {0x96, 0x39, 0x73, 0xb8, 0x60, 0x3c, 0xba, 0x74}}

// Keeps one queue per target thread: the lowest priority value first, ties in submission order,
// cancelled requests ahead of all. Each submission posts one event to its target, and each such
// event runs the queue's best request, so a target runs its requests one at a time in its own
// event order. A service; any thread.
class nsIActionRequestManager : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IACTIONREQUESTMANAGER_IID)

  // A new group. aKind is recorded for callers (no kind is defined; the indexer passes 1).
  NS_IMETHOD CreateGroup(int32_t aKind, nsIActionRequestGroup** aResult) = 0;
  // A new request named aName in aGroup (null: in no group), queued nowhere yet, priority 0.
  NS_IMETHOD CreateRequest(const nsACString& aName, nsIActionRequestGroup* aGroup, nsIActionRequest** aResult) = 0;
  // Adds an observer (held strongly until removed; adding twice changes nothing).
  NS_IMETHOD AddObserver(nsIActionRequestObserver* aObserver) = 0;
  // Removes an observer; NS_ERROR_FAILURE when it was not added.
  NS_IMETHOD RemoveObserver(nsIActionRequestObserver* aObserver) = 0;
  // Blocks until no request is queued or running, or aTimeoutMs of real time passed (a bound
  // for tests and the host, never a schedule); *aIdle tells which. Not on a target thread of a
  // queued request, which would wait for itself.
  NS_IMETHOD WaitForIdle(uint32_t aTimeoutMs, bool* aIdle) = 0;
};

#define NS_DECL_NSIACTIONREQUESTMANAGER \
  NS_IMETHOD CreateGroup(int32_t aKind, nsIActionRequestGroup** aResult) override; \
  NS_IMETHOD CreateRequest(const nsACString& aName, nsIActionRequestGroup* aGroup, nsIActionRequest** aResult) override; \
  NS_IMETHOD AddObserver(nsIActionRequestObserver* aObserver) override; \
  NS_IMETHOD RemoveObserver(nsIActionRequestObserver* aObserver) override; \
  NS_IMETHOD WaitForIdle(uint32_t aTimeoutMs, bool* aIdle) override;

#endif
