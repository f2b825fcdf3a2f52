// Font faces through FreeType.
#include "nsMetadataFontFile.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H
#include FT_TRUETYPE_TABLES_H
#include <glib.h>

#include "nsMetadataCID.h"

namespace {

// FreeType's library; one per open, since a library serves one thread at a time.
class Library {
 public:
  // A failed start is kept in mError instead of thrown; callers must ask ok() before get(), and
  // the destructor then has nothing to end.
  Library() { mError = FT_Init_FreeType(&mLibrary); }
  ~Library() {
    if (!mError) FT_Done_FreeType(mLibrary);
  }
  // Not copyable, because two owners would both end the same FT_Library.
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  bool ok() const { return !mError; }
  FT_Library get() const { return mLibrary; }

 private:
  FT_Library mLibrary = nullptr;
  FT_Error mError;
};

// The face's name record aNameId in UTF-8: a Windows Unicode record first, else a Macintosh
// Roman one; empty without either.
std::string SfntName(FT_Face aFace, FT_UShort aNameId) {
  // Holds the first Macintosh name that converts while the loop goes on, since a Windows record
  // may still follow and is preferred.
  std::string mac;
  FT_UInt count = FT_Get_Sfnt_Name_Count(aFace);
  for (FT_UInt i = 0; i < count; ++i) {
    FT_SfntName name;
    if (FT_Get_Sfnt_Name(aFace, i, &name) || name.name_id != aNameId) continue;
    if (name.platform_id == TT_PLATFORM_MICROSOFT &&
        (name.encoding_id == TT_MS_ID_UNICODE_CS || name.encoding_id == TT_MS_ID_SYMBOL_CS)) {
      // Name strings are not zero-terminated, so the length is passed. Windows records hold
      // big-endian UTF-16. If the conversion fails, the search continues with the next record.
      gchar* text = g_convert(reinterpret_cast<const gchar*>(name.string), gssize(name.string_len), "UTF-8",
                              "UTF-16BE", nullptr, nullptr, nullptr);
      if (text) {
        std::string result(text);
        g_free(text);
        return result;
      }
    } else if (name.platform_id == TT_PLATFORM_MACINTOSH && name.encoding_id == TT_MAC_ID_ROMAN && mac.empty()) {
      gchar* text = g_convert(reinterpret_cast<const gchar*>(name.string), gssize(name.string_len), "UTF-8",
                              "MACINTOSH", nullptr, nullptr, nullptr);
      if (text) {
        mac = text;
        g_free(text);
      }
    }
  }
  return mac;
}

}  // namespace

nsMetadataFontFile::nsMetadataFontFile(std::string aMimeType)
    : nsMetadataFileBase(std::move(aMimeType), kFontIndexerVersion, true) {}

// Reads every face's description into mFaces during Open; ReadAdditionalXmp later works from those
// copies and needs neither FreeType nor the file.
nsresult nsMetadataFontFile::DoOpen() {
  Library library;
  if (!library.ok()) return NS_ERROR_OUT_OF_MEMORY;
  FT_Face probe = nullptr;
  // With a negative index FreeType only examines the file and reports num_faces; the faces
  // themselves are loaded one by one below.
  if (FT_New_Face(library.get(), mPath.c_str(), -1, &probe) || !probe) return NS_ERROR_FILE_CORRUPTED;
  long faces = probe->num_faces;
  FT_Done_Face(probe);
  if (faces < 1) return NS_ERROR_FILE_CORRUPTED;
  // A collection of 300 faces is described by its first 256.
  if (faces > kMaxFontFaces) faces = kMaxFontFaces;
  // Also right without a slash: npos + 1 wraps to 0, which takes the whole path.
  std::string fileName = mPath.substr(mPath.rfind('/') + 1);
  for (long i = 0; i < faces; ++i) {
    FT_Face face = nullptr;
    if (FT_New_Face(library.get(), mPath.c_str(), i, &face) || !face) return NS_ERROR_FILE_CORRUPTED;
    nsMetadataFontFace described;
    described.mFamily = face->family_name ? face->family_name : "";
    described.mStyle = face->style_name ? face->style_name : "";
    const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    // FreeType marks a missing OS/2 table with version 0xFFFF. In that case, or with a weight
    // class of 0, the bold flag decides: 700 with it, 400 without.
    if (os2 && os2->version != 0xFFFF && os2->usWeightClass)
      described.mWeight = os2->usWeightClass;
    else
      described.mWeight = (face->style_flags & FT_STYLE_FLAG_BOLD) ? 700 : 400;
    described.mFullName = SfntName(face, TT_NAME_ID_FULL_NAME);
    // Family "Example" with style "Bold" gives "Example Bold".
    if (described.mFullName.empty()) described.mFullName = described.mFamily + " " + described.mStyle;
    const char* postScript = FT_Get_Postscript_Name(face);
    described.mPostScriptName = postScript ? postScript : "";
    described.mFileName = fileName;
    mFaces.push_back(std::move(described));
    // The name pointers belong to the face, so they had to be copied into strings before this
    // call.
    FT_Done_Face(face);
  }
  return NS_OK;
}

// Builds the array, then a struct for each face, then the fields of that struct, since a path can
// only be set below a parent that exists. One failure turns ok false, the remaining calls are
// skipped, and the object is freed.
nsresult nsMetadataFontFile::ReadAdditionalXmp(XmpPtr* aXmp) {
  XmpPtr xmp = xmp_new_empty();
  if (!xmp) return NS_ERROR_OUT_OF_MEMORY;
  bool ok = xmp_set_property(xmp, NS_METADATA_IM_NAMESPACE, "im:font", "", XMP_PROP_VALUE_IS_ARRAY);
  int index = 1;
  for (const auto& face : mFaces) {
    // XMP arrays count from 1, so the first face's family lies at "im:font[1]/stFnt:fontFamily".
    std::string item = "im:font[" + std::to_string(index++) + "]";
    ok = ok && xmp_set_property(xmp, NS_METADATA_IM_NAMESPACE, item.c_str(), "", XMP_PROP_VALUE_IS_STRUCT);
    // Fields are set by path under the top-level property's namespace; their own prefixes
    // (stFnt, im) are registered when the area loads.
    auto field = [&](const char* aPrefixedName, const std::string& aValue) {
      ok = ok && xmp_set_property(xmp, NS_METADATA_IM_NAMESPACE, (item + "/" + aPrefixedName).c_str(),
                                  aValue.c_str(), 0);
    };
    field("stFnt:fontFamily", face.mFamily);
    field("stFnt:fontFace", face.mStyle);
    field("im:fontWeight", std::to_string(face.mWeight));
    field("stFnt:fontName", face.mFullName);
    field("im:postScriptName", face.mPostScriptName);
    field("stFnt:fontFileName", face.mFileName);
  }
  if (!ok) {
    xmp_free(xmp);
    return NS_ERROR_FAILURE;
  }
  *aXmp = xmp;
  return NS_OK;
}
