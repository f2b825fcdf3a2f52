// Helpers of the slide-record tests: record bytes, small presentations, and reading records back.
#ifndef HSLFTestSupport_h
#define HSLFTestSupport_h

#include <cstdint>
#include <string>
#include <vector>

#include "nsCOMPtr.h"
#include "nsIHSLFRecord.h"
#include "nsIHSLFSlideShow.h"

namespace hslftest {

std::string U16(uint16_t aValue);
std::string U32(uint32_t aValue);
// A record: options, type, then the body with its length (or aLength when given).
std::string Rec(uint16_t aOptions, uint16_t aType, const std::string& aBody, int64_t aLength = -1);
// A container (version 0xF) of the given children.
std::string Container(uint16_t aType, const std::string& aChildren, uint16_t aInstance = 0);

// The record the factory makes of aBytes (whole record at offset 0); *aRv gets the result.
nsCOMPtr<nsIHSLFRecord> Build(const std::string& aBytes, nsresult* aRv);
// What a record writes to a plain in-memory output stream.
std::string Written(nsIHSLFRecord* aRecord, nsresult* aRv = nullptr);

// The stream of a small presentation: a document with its atom of the given slide size and one
// slide, a persist directory naming both, and a user edit; *aEditOffset gets the user edit's
// offset. aDocumentExtra goes into the document after its atom.
std::string MiniDeck(int32_t aSizeX, int32_t aSizeY, uint32_t* aEditOffset, const std::string& aDocumentExtra = "");
// A "Current User" stream naming aEditOffset, with a Latin-1 name (and a UTF-16 copy when asked).
std::string CurrentUserStream(uint32_t aEditOffset, const std::string& aUser, bool aUtf16);
// Writes a compound file with these two streams.
bool WritePresentation(const std::string& aPath, const std::string& aDocument, const std::string& aCurrentUser);

// A new slide show of the file; *aRv gets Init's result. aFileSystemRv gets the open's.
nsCOMPtr<nsIHSLFSlideShow> OpenShow(const std::string& aPath, bool aWritable, nsresult* aRv);

// Records of an array handed out by a getter (deleted here); empty for null.
std::vector<nsCOMPtr<nsIHSLFRecord>> Take(nsHSLFRecordArray* aArray);

}  // namespace hslftest

#endif
