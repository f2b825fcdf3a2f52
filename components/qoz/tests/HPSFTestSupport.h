// Helpers of the property-set tests: little-endian byte builders, typed values and stream sets.
#ifndef HPSFTestSupport_h
#define HPSFTestSupport_h

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "nsCOMPtr.h"
#include "nsIHPSFPropertySet.h"
#include "nsIHPSFVariant.h"

namespace hpsftest {

std::string U16(uint16_t aValue);
std::string U32(uint32_t aValue);
std::string U64(uint64_t aValue);
// A TypedPropertyValue: type, zero padding, value bytes.
std::string Typed(uint16_t aType, const std::string& aValue);

// Reads aBytes as a value of aType with the code page; *aRv gets the result.
nsCOMPtr<nsIHPSFVariant> ReadValue(const std::string& aBytes, uint16_t aType, int32_t aCodepage, nsresult* aRv);

// The UTF-8 text of a value (GetAsAUTF8String), or "<failed>".
std::string Text(nsIVariant* aValue);

// A property-set stream of the given sections: each a format ID (display order) and its
// properties (ID, typed value bytes as stored: type word and value, or the dictionary bytes
// for ID 0), entries written in the order given.
struct Section {
  std::string mFormatID;  // 16 bytes, display order
  std::vector<std::pair<uint32_t, std::string>> mProperties;
  bool mReversedTable = false;  // entries listed in the opposite order of their values
};
std::string PropertySetStream(const std::vector<Section>& aSections);
std::string SummaryInformationID();
std::string DocumentSummaryInformationID();

// A set read from the bytes (a byte stream handed to a new nsHPSFPropertySet).
nsCOMPtr<nsIHPSFPropertySet> ReadSet(const std::string& aStream, nsresult* aRv);

}  // namespace hpsftest

#endif
