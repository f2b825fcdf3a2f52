// The window's private side: what natives read of a window that script must not see.
#ifndef nsPIDOMWindow_h
#define nsPIDOMWindow_h

#include "nsISupports.h"

class nsIDocument;

#define NS_PIDOMWINDOW_IID \
  {0x775dabc9, 0x8f43, 0x4277, {0x9a, 0xdb, 0xf1, 0x99, 0x0d, 0x77, 0xcf, 0xfb}}

// Reached from a window native by QueryInterface. Main thread.
class nsPIDOMWindow : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_PIDOMWINDOW_IID)

  // The window's current document, without a reference (the window keeps it alive); null when
  // it has none. Never creates one.
  virtual nsIDocument* GetExtantDoc() = 0;
};

#endif
