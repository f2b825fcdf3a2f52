// Shared helpers of the metadata tests: handlers by path, XMP objects as property maps.
#ifndef MetadataTestUtils_h
#define MetadataTestUtils_h

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "QmTestSupport.h"
#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsIMetadataBlob.h"
#include "nsIMetadataFile2.h"
#include "nsIMetadataFileBlobs.h"
#include "nsIMetadataFileFactory.h"
#include "nsIMutableArray.h"
#include "nsIMetadataXmpIterator.h"
#include "nsMetadataCID.h"
#include "nsServiceManagerUtils.h"

namespace mdtest {

// Gives the tests short ways to get handlers and XMP objects and to compare metadata as plain
// strings and maps. A test usually takes a handler for a path, opens it, and reads its XMP object
// through one of the property helpers. Comparing maps of nodes instead of packet text makes two
// packets equal when their properties match, however they are written. The helpers that return
// values check with EXPECT, since gtest's ASSERT macros need a void function.
inline std::string Str(const nsACString& aText) { return std::string(aText.BeginReading(), aText.Length()); }
// The result points into aText without copying, so it must not outlive it. A temporary is fine as
// an argument, since it lives until the call's full expression ends.
inline nsDependentCString C(const std::string& aText) {
  return nsDependentCString(aText.c_str(), uint32_t(aText.size()));
}

// A path without a handler is no test failure here; the factory's answer goes to aRv for the test
// to judge.
inline nsCOMPtr<nsIMetadataFile> Handler(const std::string& aPath, nsresult* aRv = nullptr) {
  nsCOMPtr<nsIMetadataFileFactory> factory = do_GetService(NS_METADATAFILEFACTORY_CONTRACTID);
  EXPECT_TRUE(factory);
  nsCOMPtr<nsIMetadataFile> handler;
  nsresult rv = factory ? factory->GetMetadataFile(C(aPath), getter_AddRefs(handler)) : NS_ERROR_FAILURE;
  if (aRv) *aRv = rv;
  return handler;
}

// A handler opened on aPath in aMode; null (with a test failure) when that fails.
inline nsCOMPtr<nsIMetadataFile> Opened(const std::string& aPath, int32_t aMode) {
  nsCOMPtr<nsIMetadataFile> handler = Handler(aPath);
  if (!handler) return nullptr;
  nsresult rv = handler->Open(C(aPath), aMode);
  EXPECT_EQ(rv, NS_OK) << aPath;
  return NS_SUCCEEDED(rv) ? handler : nullptr;
}

inline nsCOMPtr<nsIMetadataXmpMeta> NewXmp(const std::string& aPacket = "") {
  nsCOMPtr<nsIMetadataXmpMeta> xmp = do_CreateInstance(NS_METADATAXMPMETA_CONTRACTID);
  EXPECT_TRUE(xmp);
  if (xmp && !aPacket.empty()) {
    // Only the first 200 characters of a bad packet go into the failure message, and the object is
    // returned all the same.
    EXPECT_EQ(xmp->ParseFromBuffer(C(aPacket), 0), NS_OK) << aPacket.substr(0, 200);
  }
  return xmp;
}

// "namespace path" -> value of every node of the object, as the iterator walks it.
inline std::map<std::string, std::string> Properties(nsIMetadataXmpMeta* aXmp) {
  std::map<std::string, std::string> result;
  // Null gives an empty map, so a file without a packet can be compared like any other.
  if (!aXmp) return result;
  nsCOMPtr<nsIMetadataXmpIterator> iterator = do_CreateInstance(NS_METADATAXMPITERATOR_CONTRACTID);
  EXPECT_EQ(iterator->Init(aXmp, nsCString(), nsCString(), 0), NS_OK);
  for (;;) {
    nsCString ns, path, value;
    bool found = false;
    EXPECT_EQ(iterator->Next(ns, path, value, nullptr, &found), NS_OK);
    if (!found) break;
    if (!path.IsEmpty()) result[Str(ns) + " " + Str(path)] = Str(value);
  }
  return result;
}

inline std::map<std::string, std::string> PacketProperties(const std::string& aPacket) {
  return Properties(NewXmp(aPacket));
}

inline std::string Get(nsIMetadataXmpMeta* aXmp, const std::string& aNamespace, const std::string& aPath) {
  nsCString value;
  bool found = false;
  EXPECT_EQ(aXmp->GetProperty(C(aNamespace), C(aPath), value, nullptr, &found), NS_OK);
  // The marker tells an absent property from one with an empty value; loops over array items also
  // use it to find the end.
  return found ? Str(value) : "<missing>";
}

inline std::string Serialize(nsIMetadataXmpMeta* aXmp, uint32_t aOptions) {
  nsCString text;
  EXPECT_EQ(aXmp->SerializeToBuffer(aOptions, 0, nsCString(), nsCString(), 0, text), NS_OK);
  return Str(text);
}

// A copy of an outside file in aDir, writable.
inline std::string CopyInto(const qmtest::TempDir& aDir, const std::string& aSource, const std::string& aName) {
  std::string target = aDir / aName;
  qmtest::WriteFile(target, qmtest::ReadFile(aSource));
  return target;
}

constexpr const char* kDc = "http://purl.org/dc/elements/1.1/";
constexpr const char* kXmp = "http://ns.adobe.com/xap/1.0/";
// The namespace of the im: paths the font tests read, such as im:font[1]/im:fontWeight.
constexpr const char* kIm = "ns.talvo.metadata";

}  // namespace mdtest

#endif
