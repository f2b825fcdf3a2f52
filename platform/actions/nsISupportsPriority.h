// The priority of an object on the platform's scale, where a lower value runs sooner.
#ifndef nsISupportsPriority_h
#define nsISupportsPriority_h

#include "nsISupports.h"

// {b11c57bb-2bcb-4fc7-977e-1a59d31b46b4}
#define NS_ISUPPORTSPRIORITY_IID \
  {0xb11c57bb, 0x2bcb, 0x4fc7, {0x97, 0x7e, 0x1a, 0x59, 0xd3, 0x1b, 0x46, 0xb4}}

// Any value is allowed; the named ones are the usual steps. The implementer says when the value
// is read (the action requests read it when they are taken off their queue). Any thread.
class nsISupportsPriority : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ISUPPORTSPRIORITY_IID)

  enum : int32_t {
    PRIORITY_HIGHEST = -20,
    PRIORITY_HIGH = -10,
    PRIORITY_NORMAL = 0,
    PRIORITY_LOW = 10,
    PRIORITY_LOWEST = 20,
  };

  // The current priority.
  NS_IMETHOD GetPriority(int32_t* aPriority) = 0;
  // Replaces the priority.
  NS_IMETHOD SetPriority(int32_t aPriority) = 0;
  // Adds aDelta to the priority (saturating at the int32 range).
  NS_IMETHOD AdjustPriority(int32_t aDelta) = 0;
};

#define NS_DECL_NSISUPPORTSPRIORITY \
  NS_IMETHOD GetPriority(int32_t* aPriority) override; \
  NS_IMETHOD SetPriority(int32_t aPriority) override; \
  NS_IMETHOD AdjustPriority(int32_t aDelta) override;

#endif
