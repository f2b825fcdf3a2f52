// The record base classes of a binary presentation stream, the factory and the child search.
#ifndef nsHSLFRecord_h
#define nsHSLFRecord_h

#include <optional>
#include <string>

#include "nsClassLogger.h"
#include "nsIHSLFRecord.h"
#include "nsIOutputStream.h"

// Little-endian fields of stream bytes; a field that runs past the bytes reads zeros there.
namespace hslf {
uint16_t U16(const uint8_t* aData);
uint32_t U32(const uint8_t* aData);
uint32_t FieldU32(const std::string& aBytes, size_t aPos);
uint16_t FieldU16(const std::string& aBytes, size_t aPos);
uint8_t FieldU8(const std::string& aBytes, size_t aPos);
// Patches aWidth little-endian bytes at aPos, lengthening aBytes with zeros up to there.
void PatchField(std::string& aBytes, size_t aPos, uint32_t aValue, unsigned aWidth);
// An 8-byte header: the two option bytes, the type and the body length.
std::string Header(uint8_t aOptions0, uint8_t aOptions1, uint16_t aType, uint32_t aLength);
// Writes all of the bytes or fails (a stream that takes nothing: NS_ERROR_FAILURE).
nsresult WriteAll(nsIOutputStream* aOut, const char* aBytes, uint32_t aLength);
// An output stream that collects what is written in memory, for writers that must know a
// length before they write a header. Up to 4 GiB - 1 bytes, the most a stream can hold.
class MemoryOutputStream final : public nsIOutputStream {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIOUTPUTSTREAM
  std::string mBytes;

 private:
  ~MemoryOutputStream() = default;
};
already_AddRefed<MemoryOutputStream> NewMemoryOutputStream();
const std::string& MemoryBytes(MemoryOutputStream* aStream);
}  // namespace hslf

// nsHSLFRecord is a record the factory does not know: it keeps its whole bytes and writes them
// back as they are (or as SetRawData replaced them). The atoms, containers and typed classes
// derive from it. Records are made by the factory on the thread that reads the presentation,
// and used from one thread at a time; a record holds its children.
class nsHSLFRecord : public nsIHSLFRecord {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIHSLFRECORD

  explicit nsHSLFRecord(int32_t aType);

  // Constructs the class of aType and reads it from the aLength bytes at aStart, which must lie
  // inside the aDataLength bytes of aData.
  static nsresult createRecordForType(int32_t aType, const uint8_t* aData, uint32_t aDataLength, int32_t aStart,
                                      int32_t aLength, nsIHSLFRecord** aRecord);
  // The record whose header stands at aOffset; its length comes from the header (a length with
  // the top bit set counts as an empty body).
  static nsresult buildRecordAtOffset(const uint8_t* aData, uint32_t aDataLength, int32_t aOffset,
                                      nsIHSLFRecord** aRecord);
  // Appends to aRecords the records that fill the aLength bytes at aStart. A header cut off at
  // the end ends the search; a child running past the end, or nesting over 64 levels, fails.
  static nsresult findChildRecords(const uint8_t* aData, uint32_t aDataLength, int32_t aStart, int32_t aLength,
                                   nsHSLFRecordArray* aRecords);

  // Where the record was read (or last placed), for the slide show's writer.
  int32_t RecordOffset() const { return mRecordOffset; }

 protected:
  ~nsHSLFRecord() override;

  // The logger "qoz.hslf.record", fetched on first use: records are many and mostly silent.
  const nsClassLogger& Logger();
  // Common first steps of Read: offset, length, header.
  void ReadHeader(const uint8_t* aData, int32_t aStart, int32_t aLength);

  bool mIsAtom = false;
  int32_t mType;
  int32_t mLength = -1;
  int32_t mRecordOffset = -1;
  std::string mHeader;
  nsHSLFRecordArray mChildren;
  // A plain record's whole bytes; an atom's body; the whole record for the containers that keep it.
  std::string mData;

 private:
  std::optional<nsClassLogger> mLogger;
};

// An atom keeps one body: getters read it, setters patch it, SetRawData replaces it, and
// WriteOut writes the options and type as read with the body's own length, then the body. So
// nothing an atom changes can shift the records after it out of step with its header.
class nsHSLFRecordAtom : public nsHSLFRecord, public nsIHSLFRecordAtom {
 public:
  NS_DECL_ISUPPORTS_INHERITED
  explicit nsHSLFRecordAtom(int32_t aType);

  NS_IMETHOD GetIsAtom(bool* aIsAtom) override;
  NS_IMETHOD GetChildRecords(nsHSLFRecordArray** aChildren) override;
  NS_IMETHOD SetRawData(const nsACString& aData) override;
  NS_IMETHOD WriteOut(nsIOutputStream* aOut) override;
  NS_IMETHOD Read(const uint8_t* aData, uint32_t aDataLength, int32_t aStart, int32_t aLength) override;

 protected:
  ~nsHSLFRecordAtom() override;
  // Called after the body changed (Read, SetRawData): classes with tables rebuild them here.
  virtual nsresult BodyChanged() { return NS_OK; }
};

// A container reads its children from its body and writes them with a header whose length is
// what they wrote. Its options are kept as read.
class nsHSLFRecordContainer : public nsHSLFRecord, public nsIHSLFRecordContainer {
 public:
  NS_DECL_ISUPPORTS_INHERITED
  NS_DECL_NSIHSLFRECORDCONTAINER
  explicit nsHSLFRecordContainer(int32_t aType);

  NS_IMETHOD GetIsAtom(bool* aIsAtom) override;
  NS_IMETHOD SetRawData(const nsACString& aData) override;
  NS_IMETHOD WriteOut(nsIOutputStream* aOut) override;
  NS_IMETHOD Read(const uint8_t* aData, uint32_t aDataLength, int32_t aStart, int32_t aLength) override;

 protected:
  ~nsHSLFRecordContainer() override;
  // Whether Read keeps the whole record in mData (what GetRawData then answers).
  virtual bool KeepsRawData() const { return false; }
  // The class's own steps after the children were read.
  virtual nsresult ChildrenRead() { return NS_OK; }
};

class nsHSLFPositionDependentRecordAtom : public nsHSLFRecordAtom, public nsIHSLFPositionDependentRecord {
 public:
  NS_DECL_ISUPPORTS_INHERITED
  NS_DECL_NSIHSLFPOSITIONDEPENDENTRECORD
  explicit nsHSLFPositionDependentRecordAtom(int32_t aType) : nsHSLFRecordAtom(aType) {}

 protected:
  ~nsHSLFPositionDependentRecordAtom() override = default;
};

class nsHSLFPositionDependentRecordContainer : public nsHSLFRecordContainer, public nsIHSLFPositionDependentRecord {
 public:
  NS_DECL_ISUPPORTS_INHERITED
  NS_DECL_NSIHSLFPOSITIONDEPENDENTRECORD
  explicit nsHSLFPositionDependentRecordContainer(int32_t aType) : nsHSLFRecordContainer(aType) {}

 protected:
  ~nsHSLFPositionDependentRecordContainer() override = default;
};

// The slide, notes and main-master containers.
class nsHSLFSheetContainer : public nsHSLFPositionDependentRecordContainer, public nsIHSLFSheetContainer {
 public:
  NS_DECL_ISUPPORTS_INHERITED
  explicit nsHSLFSheetContainer(int32_t aType) : nsHSLFPositionDependentRecordContainer(aType) {}

 protected:
  ~nsHSLFSheetContainer() override = default;
};

#endif
