// What the engine takes out of a description when it is written: its facts, the asset answer
// of its links and its font faces (the vocabulary of docs/metadata-vocabulary.md).
#ifndef nsXQueryDescription_h
#define nsXQueryDescription_h

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct _xmlNode;

// The namespaces of the vocabulary.
inline constexpr const char* kRdfNamespace = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
inline constexpr const char* kImNamespace = "ns.talvo.metadata";
inline constexpr const char* kXmpNamespace = "http://ns.adobe.com/xap/1.0/";
inline constexpr const char* kDcTermsNamespace = "http://purl.org/dc/terms/";
inline constexpr const char* kXmpTPgNamespace = "http://ns.adobe.com/xap/1.0/t/pg/";
inline constexpr const char* kStFntNamespace = "http://ns.adobe.com/xap/1.0/sType/Font#";

// The attributes of a description that the synchronisation pass compares.
struct nsXQueryFacts {
  std::string mModifyDate;
  uint64_t mFileSize = 0;
  uint64_t mIndexerVersion = 0;
  bool mStale = false;
  bool mError = false;
};

// One face of a font file.
struct nsXQueryFontFace {
  std::string mFamily;
  std::string mStyle;
  int64_t mWeight = 400;
  std::string mFullName;
  std::string mPostScriptName;
  std::string mFileName;
};

// The answer members of one described path, and the rows kept beside it.
struct nsXQueryLinks {
  // The members of the path's getLinkedAssets object after "uri", as JSON text without braces:
  // "requires":[...],"jsload":[...],"jsconstruct":{...},"base":"...","filedatamodel":[...],
  // "externals":[...],"fonts":[...].
  std::string mAssets;
  // (kind, target) of every link, in document order: "requires", "jsload", "filedatamodel",
  // "externals" (the local path), "fonts" (the file name, else the name, else the family).
  std::vector<std::pair<std::string, std::string>> mRows;
  std::vector<nsXQueryFontFace> mFaces;
};

// The members of a path without links.
const std::string& NS_XQueryEmptyAssets();

// Whether aPath may be answered: relative, no empty, "." or ".." segment, no backslash, no NUL.
// Placeholder groups ("{lang:fr}") are ordinary segment text.
bool NS_XQuerySafePath(std::string_view aPath);

// Reads the facts and links of the rdf:Description element aDescription. Links whose paths are
// not safe are left out (each with a log line). False with a message when aDescription is not
// an rdf:Description.
bool NS_XQueryExtract(_xmlNode* aDescription, nsXQueryFacts* aFacts, nsXQueryLinks* aLinks, std::string* aError);

// Parses a stored description (UTF-8 XML text) the same way; false when it does not parse.
bool NS_XQueryExtractText(const std::string& aText, nsXQueryFacts* aFacts, nsXQueryLinks* aLinks,
                          std::string* aError);

// A description without content: the path, the facts, an empty im:EmbeddedMetadata.
std::string NS_XQueryBareDescription(const std::string& aPath, const nsXQueryFacts& aFacts);

// aText with its root's rdf:about set to aPath and, when aFacts is given, its fact attributes
// set from it. False when aText does not parse.
bool NS_XQueryRewriteDescription(const std::string& aText, const std::string& aPath, const nsXQueryFacts* aFacts,
                                 std::string* aResult);

// The text of an element that was parsed inside the constructor's wrapper: the original text
// when the element declares every namespace it uses, else its copy with the declarations it
// took from the prolog.
std::string NS_XQueryElementText(_xmlNode* aElement, const std::string& aOriginal);

#endif
