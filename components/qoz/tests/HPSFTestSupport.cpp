// Helpers of the property-set tests.
#include "HPSFTestSupport.h"

#include "RefPtr.h"
#include "nsHPSFPropertySet.h"
#include "nsHPSFUtils.h"
#include "nsNetUtil.h"

namespace hpsftest {

// The low byte comes first whatever the host's byte order. U32 and U64 append the low half and
// then the high half, so U32(0x00020006) gives the bytes 06 00 02 00.
std::string U16(uint16_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; }
std::string U32(uint32_t v) { return U16(uint16_t(v)) + U16(uint16_t(v >> 16)); }
std::string U64(uint64_t v) { return U32(uint32_t(v)) + U32(uint32_t(v >> 32)); }
std::string Typed(uint16_t aType, const std::string& aValue) { return U16(aType) + U16(0) + aValue; }

nsCOMPtr<nsIHPSFVariant> ReadValue(const std::string& aBytes, uint16_t aType, int32_t aCodepage, nsresult* aRv) {
  // The view only points into aBytes, so the string has to stay alive until the read is done.
  nsHPSFBytes bytes{reinterpret_cast<const uint8_t*>(aBytes.data()), uint32_t(aBytes.size())};
  nsCOMPtr<nsIHPSFVariant> value;
  *aRv = VariantSupport::read(bytes, 0, aType, aCodepage, getter_AddRefs(value));
  return value;
}

std::string Text(nsIVariant* aValue) {
  nsCString text;
  if (!aValue || NS_FAILED(aValue->GetAsAUTF8String(text))) return "<failed>";
  return std::string(text.BeginReading(), text.Length());
}

static std::string Reversed(const std::string& aDisplay) {
  // Display order back to stored order: the first three groups little-endian.
  static const int kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  std::string stored(16, '\0');
  // Byte 0 of the stored form comes from display byte 3, so F2 9F 85 E0 is written as E0 85 9F F2.
  for (int i = 0; i < 16; ++i) stored[i] = aDisplay[kOrder[i]];
  return stored;
}

std::string SummaryInformationID() {
  // The explicit length keeps the zero bytes inside the ID, where a plain C string would end.
  return std::string("\xF2\x9F\x85\xE0\x4F\xF9\x10\x68\xAB\x91\x08\x00\x2B\x27\xB3\xD9", 16);
}
std::string DocumentSummaryInformationID() {
  return std::string("\xD5\xCD\xD5\x02\x2E\x9C\x10\x1B\x93\x97\x08\x00\x2B\x2C\xF9\xAE", 16);
}

std::string PropertySetStream(const std::vector<Section>& aSections) {
  std::string header = U16(0xFFFE) + U16(0) + U32(0x00020006) + std::string(16, '\0') + U32(uint32_t(aSections.size()));
  std::vector<std::string> bodies;
  for (const Section& section : aSections) {
    std::string table, values;
    // Offsets count from the section's start: 8 bytes of size and count, then 8 per entry. With
    // two properties the first value is at 24.
    const uint32_t tableSize = 8 + 8 * uint32_t(section.mProperties.size());
    for (const auto& [id, value] : section.mProperties) {
      const std::string entry = U32(id) + U32(tableSize + uint32_t(values.size()));
      // Reversing changes only the listing. Each offset was fixed beforehand and still leads to
      // its own value.
      table = section.mReversedTable ? entry + table : table + entry;
      values += value;
      while (values.size() % 4) values += '\0';
    }
    bodies.push_back(U32(tableSize + uint32_t(values.size())) + U32(uint32_t(section.mProperties.size())) + table +
                     values);
  }
  // The header is 28 bytes and each list entry 20, so a single section starts at 48.
  uint32_t offset = uint32_t(header.size() + 20 * aSections.size());
  std::string list, rest;
  for (size_t i = 0; i < aSections.size(); ++i) {
    list += Reversed(aSections[i].mFormatID) + U32(offset + uint32_t(rest.size()));
    rest += bodies[i];
  }
  return header + list + rest;
}

nsCOMPtr<nsIHPSFPropertySet> ReadSet(const std::string& aStream, nsresult* aRv) {
  nsCOMPtr<nsIInputStream> stream;
  NS_NewByteInputStream(getter_AddRefs(stream), aStream.data(), int32_t(aStream.size()));
  RefPtr<nsHPSFPropertySet> set = new nsHPSFPropertySet();
  *aRv = set->Init(stream);
  // The set is returned even when Init failed, so callers check *aRv first.
  return nsCOMPtr<nsIHPSFPropertySet>(set.get());
}

}  // namespace hpsftest
