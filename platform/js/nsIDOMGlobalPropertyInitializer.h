// Objects that give a window the value of a script global property.
#ifndef nsIDOMGlobalPropertyInitializer_h
#define nsIDOMGlobalPropertyInitializer_h

#include "jsapi.h"
#include "nsISupports.h"

class nsIDOMWindow;

#define NS_IDOMGLOBALPROPERTYINITIALIZER_IID \
  {0x5842e275, 0x797f, 0x4afb, {0xb7, 0xe0, 0xe2, 0x9f, 0x0c, 0xb3, 0x12, 0xae}}

// Made by the platform for a "JavaScript-global-property" category entry when script first
// reads the property; the value Init stores becomes the property's. Main thread, with the
// window's script context current.
class nsIDOMGlobalPropertyInitializer : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IDOMGLOBALPROPERTYINITIALIZER_IID)

  // Computes the property's value for aWindow into aValue; a failure leaves the property unset.
  NS_IMETHOD Init(nsIDOMWindow* aWindow, JS::MutableHandle<JS::Value> aValue) = 0;
};

#define NS_DECL_NSIDOMGLOBALPROPERTYINITIALIZER \
  NS_IMETHOD Init(nsIDOMWindow* aWindow, JS::MutableHandle<JS::Value> aValue) override;

#endif
