// The pptx handler's event.
#include "nsPptxHandlerEvent.h"

#include "nsModuleUtils.h"
#include "nsPptxCID.h"
#include "nsPptxClassInfo.h"

namespace {
// Turns the result of an open into the event that script receives: the constructor derives the
// type from the status and leaves storage to the base, while the class information makes the
// object visible to script as an nsIQvtEvent.
constexpr nsCID kEventCID = NS_PPTXHANDLEREVENT_CID;
constexpr char kEventHelperName[] = "PptxHandlerEvent";
}  // namespace

nsPptxHandlerEvent::nsPptxHandlerEvent(nsISupports* aTarget, nsresult aStatus)
    : nsQvtEventBase(NS_SUCCEEDED(aStatus) ? NS_LITERAL_CSTRING("load") : NS_LITERAL_CSTRING("error"), aTarget,
                     aStatus) {}

nsIClassInfo* nsPptxHandlerEvent::ClassInfo() {
  static const nsIID* const kInterfaces[] = {&NS_GET_IID(nsIQvtEvent)};
  // A function-local static is built on the first call and shared by later ones, which matches the
  // singleton flag it reports.
  static nsStaticClassInfo sInfo(kInterfaces, NS_PptxScriptableHelper<kEventHelperName>, kPptxClassInfoFlags, kEventCID);
  return &sInfo;
}

NS_INTERFACE_MAP_BEGIN(nsPptxHandlerEvent)
  NS_INTERFACE_MAP_ENTRY(nsIQvtEvent)
  NS_INTERFACE_MAP_ENTRY_AMBIGUOUS(nsISupports, nsIQvtEvent)
  NS_INTERFACE_MAP_ENTRY_OBJECT(nsIClassInfo, ClassInfo())
NS_INTERFACE_MAP_END
