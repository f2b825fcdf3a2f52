// The records of a binary presentation stream: the record, atoms, containers and the records
// that know where they stand in the stream.
#ifndef nsIHSLFRecord_h
#define nsIHSLFRecord_h

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "nsCOMPtr.h"
#include "nsISupports.h"
#include "nsStringAPI.h"

class nsIHSLFRecord;
class nsIOutputStream;

// Records in stream order. An array handed out by a getter is the caller's to delete.
typedef std::vector<nsCOMPtr<nsIHSLFRecord>> nsHSLFRecordArray;

// Old stream offset to new stream offset, built by the slide show's writer for one write.
typedef std::unordered_map<uint32_t, uint32_t> nsHSLFOffsetMap;

#define NS_IHSLFRECORD_IID \
  {0x1acd950e, 0x413f, 0x43ec, {0xbb, 0x9d, 0x68, 0x28, 0x88, 0xfc, 0xa4, 0x56}}

// One record: an 8-byte header (options, type, body length) and its body. Records are made by
// the factory from the bytes of the whole stream held in memory, and used from one thread at a
// time (the script's); only the reference count is atomic.
class nsIHSLFRecord : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IHSLFRECORD_IID)

  // Whether the record is an atom (a body of data rather than of records).
  NS_IMETHOD GetIsAtom(bool* aIsAtom) = 0;
  // The record type of the header.
  NS_IMETHOD GetRecordType(int32_t* aType) = 0;
  // A new array of the children in stream order (the caller deletes it); null for an atom or a
  // record without children.
  NS_IMETHOD GetChildRecords(nsHSLFRecordArray** aChildren) = 0;
  // The bytes the record keeps: a plain record its whole bytes, header included; an atom its body.
  NS_IMETHOD GetRawData(nsACString& aData) = 0;
  // Replaces those bytes. A plain record takes whole record bytes whose header length matches
  // them (else NS_ERROR_INVALID_ARG); an atom takes a new body and writes a header with its
  // length.
  NS_IMETHOD SetRawData(const nsACString& aData) = 0;
  // The total length as read, header included; -1 before Read.
  NS_IMETHOD GetRecordSize(int32_t* aSize) = 0;
  // Writes the record to any output stream; containers write their children's bytes with a
  // header whose length is what the children wrote.
  NS_IMETHOD WriteOut(nsIOutputStream* aOut) = 0;
  // Fills the record from the aLength bytes at aStart of the aDataLength bytes at aData (the
  // whole stream). A record or child outside the data or its parent, or records nested more
  // than 64 deep: NS_ERROR_FAILURE.
  NS_IMETHOD Read(const uint8_t* aData, uint32_t aDataLength, int32_t aStart, int32_t aLength) = 0;
  // Makes the record of that type from the bytes, as the factory does.
  NS_IMETHOD CreateRecordForType(int32_t aType, const uint8_t* aData, uint32_t aDataLength, int32_t aStart,
                                 int32_t aLength, nsIHSLFRecord** aRecord) = 0;
};

#define NS_DECL_NSIHSLFRECORD                                                                      \
  NS_IMETHOD GetIsAtom(bool* aIsAtom) override;                                                    \
  NS_IMETHOD GetRecordType(int32_t* aType) override;                                               \
  NS_IMETHOD GetChildRecords(nsHSLFRecordArray** aChildren) override;                              \
  NS_IMETHOD GetRawData(nsACString& aData) override;                                               \
  NS_IMETHOD SetRawData(const nsACString& aData) override;                                         \
  NS_IMETHOD GetRecordSize(int32_t* aSize) override;                                               \
  NS_IMETHOD WriteOut(nsIOutputStream* aOut) override;                                             \
  NS_IMETHOD Read(const uint8_t* aData, uint32_t aDataLength, int32_t aStart, int32_t aLength) override; \
  NS_IMETHOD CreateRecordForType(int32_t aType, const uint8_t* aData, uint32_t aDataLength, int32_t aStart, \
                                 int32_t aLength, nsIHSLFRecord** aRecord) override;

#define NS_IHSLFRECORDATOM_IID \
  {0x2b26bf54, 0xa4fc, 0x44ef, {0xa9, 0xac, 0xee, 0x9b, 0x6c, 0xf3, 0x2a, 0x52}}

// Marks atoms.
class nsIHSLFRecordAtom : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IHSLFRECORDATOM_IID)
};

#define NS_IHSLFRECORDCONTAINER_IID \
  {0xca53f98a, 0x7a46, 0x4c82, {0xab, 0x39, 0x89, 0xf9, 0x40, 0xe3, 0xfb, 0x69}}

// A record whose body is records.
class nsIHSLFRecordContainer : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IHSLFRECORDCONTAINER_IID)

  // The first child of that type, or null.
  NS_IMETHOD FindChildOfType(int32_t aType, nsIHSLFRecord** aRecord) = 0;
  // Appends a child.
  NS_IMETHOD AddChildRecord(nsIHSLFRecord* aRecord) = 0;
  // Writes a container of these options and type holding these children: the header, with the
  // length of what the children wrote, then their bytes.
  NS_IMETHOD WriteOutWithChildren(uint8_t aOptions0, uint8_t aOptions1, int32_t aType,
                                  const nsHSLFRecordArray* aChildren, nsIOutputStream* aOut) = 0;
};

#define NS_DECL_NSIHSLFRECORDCONTAINER                                             \
  NS_IMETHOD FindChildOfType(int32_t aType, nsIHSLFRecord** aRecord) override;     \
  NS_IMETHOD AddChildRecord(nsIHSLFRecord* aRecord) override;                      \
  NS_IMETHOD WriteOutWithChildren(uint8_t aOptions0, uint8_t aOptions1, int32_t aType, \
                                  const nsHSLFRecordArray* aChildren, nsIOutputStream* aOut) override;

#define NS_IHSLFPOSITIONDEPENDENTRECORD_IID \
  {0x1a455582, 0x94b4, 0x4ebb, {0x81, 0x5e, 0x6f, 0xd4, 0x44, 0x0d, 0x81, 0xdf}}

// A record that others find by its stream offset, or that holds stream offsets itself.
class nsIHSLFPositionDependentRecord : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IHSLFPOSITIONDEPENDENTRECORD_IID)

  // Where the record's header stands in the stream (-1 before Read).
  NS_IMETHOD GetRecordOffset(int32_t* aOffset) = 0;
  NS_IMETHOD SetRecordOffset(int32_t aOffset) = 0;
  // Moves the stream offsets the record holds through the map.
  NS_IMETHOD RemapRecordOffsets(const nsHSLFOffsetMap& aMap) = 0;
};

#define NS_DECL_NSIHSLFPOSITIONDEPENDENTRECORD                       \
  NS_IMETHOD GetRecordOffset(int32_t* aOffset) override;             \
  NS_IMETHOD SetRecordOffset(int32_t aOffset) override;              \
  NS_IMETHOD RemapRecordOffsets(const nsHSLFOffsetMap& aMap) override;

#define NS_IHSLFSHEETCONTAINER_IID \
  {0xe7be061e, 0xcdab, 0x41c3, {0x83, 0x3e, 0xb9, 0xd2, 0x4b, 0xf7, 0x8b, 0x36}}

// Marks the slide, notes and main-master containers.
class nsIHSLFSheetContainer : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IHSLFSHEETCONTAINER_IID)
};

#endif
