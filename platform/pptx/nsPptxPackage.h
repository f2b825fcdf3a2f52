// An opened presentation package: its zip, its content types and what its manifest lists.
#ifndef nsPptxPackage_h
#define nsPptxPackage_h

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "nsError.h"

struct zip;

// Opened once, then read-only, except that reading an entry goes through the one zip handle,
// which mZipLock serialises. Shared between the back end's table and the channels that serve it
// (std::shared_ptr), so a channel keeps reading a package that was closed meanwhile. Any thread.
class nsPptxPackage {
 public:
  // Most bytes of one XML part that is parsed; larger parts make the package corrupt.
  static constexpr uint64_t kMaxParsedPart = 32u << 20;
  // Most bytes of one entry that is served; larger entries cannot be read (NS_ERROR_FILE_TOO_BIG).
  static constexpr uint64_t kMaxServedEntry = 1u << 30;
  // Most entries a package may have.
  static constexpr uint64_t kMaxEntries = 100000;

  struct MediaPart {
    std::string mPart;  // "/ppt/media/image1.png"
    std::string mContentType;
  };

  // Opens and checks the package in the file at aPath, or in aBytes (taken over). The result
  // is NS_ERROR_FILE_NOT_FOUND for a file that cannot be opened and NS_ERROR_FILE_CORRUPTED
  // for anything that is not a presentation package: no zip, no "[Content_Types].xml", no
  // "_rels/.rels", no office-document relationship to a part of a presentation main type, a
  // main part or relationship part that does not parse (or has a DOCTYPE), a slide id without
  // its relationship.
  static nsresult OpenFile(const std::string& aPath, std::shared_ptr<nsPptxPackage>& aResult);
  static nsresult OpenMemory(std::string&& aBytes, std::shared_ptr<nsPptxPackage>& aResult);

  ~nsPptxPackage();
  nsPptxPackage(const nsPptxPackage&) = delete;
  nsPptxPackage& operator=(const nsPptxPackage&) = delete;

  // Whether the entry aName (no leading slash) exists as a file entry, and its size.
  bool StatEntry(const std::string& aName, uint64_t* aSize);
  // The entry's bytes; NS_ERROR_FILE_NOT_FOUND when missing, NS_ERROR_FILE_TOO_BIG beyond
  // kMaxServedEntry (or aLimit when smaller), NS_ERROR_FILE_CORRUPTED when it does not inflate
  // or its checksum is wrong.
  nsresult ReadEntry(const std::string& aName, std::string& aBytes, uint64_t aLimit = kMaxServedEntry);
  // The content type of a part name ("/ppt/slides/slide1.xml"): its override, else the default
  // of its extension (ASCII case ignored both times), else "application/octet-stream".
  std::string ContentTypeOf(const std::string& aPartName) const;

  const std::string& PresentationPart() const { return mPresentation; }
  int64_t SlideWidth() const { return mCx; }
  int64_t SlideHeight() const { return mCy; }
  const std::vector<std::string>& Slides() const { return mSlides; }
  const std::vector<MediaPart>& Media() const { return mMedia; }

  // The manifest of docs/pptx-manifest.md for aBaseUrl ("pptx://key/"): aWhat empty for the
  // whole object, else that member's value; false for an unknown member.
  bool ManifestJSON(const std::string& aBaseUrl, const std::string& aWhat, std::string& aJson) const;

 private:
  nsPptxPackage() = default;
  static nsresult Finish(std::unique_ptr<nsPptxPackage> aPackage, std::shared_ptr<nsPptxPackage>& aResult);
  nsresult Check();
  nsresult ReadContentTypes();
  nsresult FindMainPart();
  nsresult ReadPresentation();
  void CollectMedia();

  std::mutex mZipLock;  // guards every use of mZip after opening
  zip* mZip = nullptr;
  std::string mBytes;   // the package itself when it was opened from memory

  std::map<std::string, std::string> mDefaults;   // extension, lower case -> content type
  std::map<std::string, std::string> mOverrides;  // part name, lower case -> content type
  std::string mPresentation;
  int64_t mCx = 0;
  int64_t mCy = 0;
  std::vector<std::string> mSlides;
  std::vector<MediaPart> mMedia;
};

// Resolves a relationship target against the part name of its source ("/ppt/presentation.xml";
// "/" for the package): absolute targets as given, relative ones against the source's folder,
// "." and ".." segments removed. False when ".." climbs above the root or the target is empty.
bool NS_PptxResolvePartName(const std::string& aSourcePart, const std::string& aTarget, std::string& aResult);

#endif
