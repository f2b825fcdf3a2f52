// The indexkeeper library's file-scope constants.
#include "nsIndexkeeperConstants.h"

namespace {
// Defines the table of XMP properties that descriptions keep, each a namespace URI paired with a
// local name, and the registry pointer they are loaded into. The URIs are named once here so that
// the rows of a namespace share one spelling.
constexpr const char* kDc = "http://purl.org/dc/elements/1.1/";
constexpr const char* kDcTerms = "http://purl.org/dc/terms/";
constexpr const char* kIm = "ns.talvo.metadata";
// Namespace URIs are compared as exact text, so the mix of "xap" and "xmp" in these paths has to
// stay as it is.
constexpr const char* kXmp = "http://ns.adobe.com/xap/1.0/";
constexpr const char* kXmpDM = "http://ns.adobe.com/xmp/1.0/DynamicMedia/";
constexpr const char* kXmpMM = "http://ns.adobe.com/xap/1.0/mm/";
constexpr const char* kXmpTPg = "http://ns.adobe.com/xap/1.0/t/pg/";
constexpr const char* kIptc4xmpExt = "http://iptc.org/std/Iptc4xmpExt/2008-02-29/";
}  // namespace

// The size is repeated in the header's declaration and must change with the rows: a row too many
// does not compile, while a missing one would leave null pointers at the end.
const nsIndexkeeperXmpProperty kIndexkeeperXmpProperties[36] = {
    {kDc, "description"}, {kDc, "title"}, {kDc, "source"}, {kDc, "subject"}, {kDc, "coverage"},
    {kDcTerms, "accessRights"}, {kDcTerms, "requires"},
    {kIm, "autoLoop"}, {kIm, "category"}, {kIm, "link"}, {kIm, "bookPages"}, {kIm, "userDuration"},
    {kIm, "userDurationPolicy"}, {kIm, "validityPeriods"}, {kIm, "validityVariables"},
    {kIm, "videoDisplayAspectRatioCategory"}, {kIm, "poster"}, {kIm, "externalResources"}, {kIm, "JSLoad"},
    {kIm, "JSConstruct"}, {kIm, "filedatamodel"},
    {kXmp, "BaseURL"}, {kXmp, "Rating"}, {kXmp, "Thumbnails"},
    {kXmpDM, "duration"}, {kXmpDM, "videoFrameRate"}, {kXmpDM, "videoFrameSize"}, {kXmpDM, "videoPixelAspectRatio"},
    {kXmpDM, "contributedMedia"},
    {kXmpMM, "Ingredients"}, {kXmpMM, "ManageUI"}, {kXmpMM, "VersionID"},
    {kXmpTPg, "Fonts"}, {kXmpTPg, "NPages"}, {kXmpTPg, "fontType"},
    {kIptc4xmpExt, "videoDisplayAspectRatio"},
};

nsCOMPtr<nsISupports> gXmpPropertyRegistry;
