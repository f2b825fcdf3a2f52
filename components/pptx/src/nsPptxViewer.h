// The viewer: the value of the window's "PptxViewer" global, made by the application's script.
#ifndef nsPptxViewer_h
#define nsPptxViewer_h

#include "nsIDOMGlobalPropertyInitializer.h"

// A new object per creation; each Init evaluates the viewer script again, so every window gets
// a value of its own. Main thread.
class nsPptxViewer final : public nsIDOMGlobalPropertyInitializer {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIDOMGLOBALPROPERTYINITIALIZER

  nsPptxViewer() = default;

 private:
  ~nsPptxViewer() = default;
};

#endif
