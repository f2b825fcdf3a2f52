// Clang's thread-safety annotations: which lock guards a member, what a function takes, gives
// back or needs. Clang checks them at compile time with -Wthread-safety (the clang trees turn it
// on); for other compilers they are empty.
#ifndef nsThreadSafety_h
#define nsThreadSafety_h

#if defined(__clang__)
#define QM_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define QM_THREAD_ANNOTATION(x)
#endif

// A class whose objects are locks.
#define QM_CAPABILITY(aKind) QM_THREAD_ANNOTATION(capability(aKind))
// A guard class that holds a lock for its scope.
#define QM_SCOPED_CAPABILITY QM_THREAD_ANNOTATION(scoped_lockable)
// A member read and written only with the lock held.
#define QM_GUARDED_BY(aLock) QM_THREAD_ANNOTATION(guarded_by(aLock))
// A pointer member whose target is read and written only with the lock held.
#define QM_PT_GUARDED_BY(aLock) QM_THREAD_ANNOTATION(pt_guarded_by(aLock))
// The function takes the lock(s) and returns holding them.
#define QM_ACQUIRE(...) QM_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
// The function gives the lock(s) back.
#define QM_RELEASE(...) QM_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
// The caller must hold the lock(s).
#define QM_REQUIRES(...) QM_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
// The caller must not hold the lock(s) (the function takes them itself).
#define QM_EXCLUDES(...) QM_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// For the few functions whose locking the analysis cannot follow; each use says why.
#define QM_NO_THREAD_SAFETY_ANALYSIS QM_THREAD_ANNOTATION(no_thread_safety_analysis)

#endif
