// Facts, links and font faces of descriptions, read with libxml2 and answered as JSON.
#include "nsXQueryDescription.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstring>
#include <set>

#include "nsLogSink.h"
#include "nsXQueryJson.h"

namespace {

using JsonWriter = nsXQueryJsonWriter;

void LogDropped(const std::string& aWhat) {
  NS_LogWrite(nsLogLevel::Warn, "xquery", aWhat, __FILE__, __func__, __LINE__);
}

const char* Chars(const xmlChar* aText) { return reinterpret_cast<const char*>(aText); }
const xmlChar* XmlChars(const char* aText) { return reinterpret_cast<const xmlChar*>(aText); }

bool InNamespace(const xmlNode* aNode, const char* aNamespace) {
  return aNode->ns && aNode->ns->href && std::strcmp(Chars(aNode->ns->href), aNamespace) == 0;
}

bool IsElement(const xmlNode* aNode, const char* aNamespace, const char* aLocal) {
  return aNode && aNode->type == XML_ELEMENT_NODE && InNamespace(aNode, aNamespace) &&
         std::strcmp(Chars(aNode->name), aLocal) == 0;
}

std::string Content(const xmlNode* aNode) {
  xmlChar* text = xmlNodeGetContent(aNode);
  std::string result = text ? Chars(text) : "";
  xmlFree(text);
  return result;
}

std::string Attribute(const xmlNode* aNode, const char* aNamespace, const char* aLocal, bool* aFound = nullptr) {
  xmlChar* value = xmlGetNsProp(aNode, XmlChars(aLocal), XmlChars(aNamespace));
  if (aFound) *aFound = value != nullptr;
  std::string result = value ? Chars(value) : "";
  xmlFree(value);
  return result;
}

bool XmpBoolean(const std::string& aText) { return aText == "True" || aText == "true" || aText == "1"; }

uint64_t Unsigned(const std::string& aText) {
  if (aText.empty() || aText.size() > 20) return 0;
  uint64_t value = 0;
  for (char c : aText) {
    if (c < '0' || c > '9') return 0;
    uint64_t next = value * 10 + uint64_t(c - '0');
    if (next / 10 != value) return 0;
    value = next;
  }
  return value;
}

// The items of an array property (the rdf:li of its rdf:Bag, rdf:Seq or rdf:Alt), or the
// property itself when it holds a simple value.
std::vector<const xmlNode*> Items(const xmlNode* aProperty) {
  std::vector<const xmlNode*> items;
  for (const xmlNode* child = aProperty->children; child; child = child->next) {
    if (IsElement(child, kRdfNamespace, "Bag") || IsElement(child, kRdfNamespace, "Seq") ||
        IsElement(child, kRdfNamespace, "Alt")) {
      for (const xmlNode* item = child->children; item; item = item->next)
        if (IsElement(item, kRdfNamespace, "li")) items.push_back(item);
      return items;
    }
  }
  bool hasElement = false;
  for (const xmlNode* child = aProperty->children; child; child = child->next)
    hasElement = hasElement || child->type == XML_ELEMENT_NODE;
  if (!hasElement && !Content(aProperty).empty()) items.push_back(aProperty);
  return items;
}

struct Field {
  std::string mNamespace;
  std::string mName;
  std::string mValue;
};

// The fields of a struct item, in any of RDF's struct forms: rdf:parseType="Resource", an
// inner rdf:Description with elements or attributes, or attributes of the item itself.
std::vector<Field> Fields(const xmlNode* aItem) {
  std::vector<Field> fields;
  auto takeAttributes = [&](const xmlNode* aNode) {
    for (const xmlAttr* attribute = aNode->properties; attribute; attribute = attribute->next) {
      if (!attribute->ns || !attribute->ns->href) continue;
      std::string ns = Chars(attribute->ns->href);
      if (ns == kRdfNamespace || ns == "http://www.w3.org/XML/1998/namespace") continue;
      xmlChar* value = xmlNodeListGetString(aNode->doc, attribute->children, 1);
      fields.push_back({ns, Chars(attribute->name), value ? Chars(value) : ""});
      xmlFree(value);
    }
  };
  auto takeElements = [&](const xmlNode* aNode) {
    for (const xmlNode* child = aNode->children; child; child = child->next) {
      if (child->type != XML_ELEMENT_NODE || !child->ns || !child->ns->href) continue;
      if (IsElement(child, kRdfNamespace, "Description")) {
        takeAttributes(child);
        for (const xmlNode* inner = child->children; inner; inner = inner->next)
          if (inner->type == XML_ELEMENT_NODE && inner->ns && inner->ns->href)
            fields.push_back({Chars(inner->ns->href), Chars(inner->name), Content(inner)});
        continue;
      }
      fields.push_back({Chars(child->ns->href), Chars(child->name), Content(child)});
    }
  };
  takeAttributes(aItem);
  takeElements(aItem);
  return fields;
}

const Field* FindField(const std::vector<Field>& aFields, const char* aNamespace, const char* aName) {
  for (const auto& field : aFields)
    if (field.mNamespace == aNamespace && field.mName == aName) return &field;
  return nullptr;
}

void WriteString(JsonWriter& aWriter, const std::string& aText) {
  aWriter.String(aText);
}

void WriteKey(JsonWriter& aWriter, const char* aKey) { aWriter.Key(aKey); }

// One writer of every member, fed by the properties in document order.
struct AssetBuilder {
  std::vector<const xmlNode*> mRequires, mJsLoad, mDataModel, mExternals, mFonts, mFaces;
  const xmlNode* mJsConstruct = nullptr;
  const xmlNode* mBase = nullptr;

  void Take(const xmlNode* aProperty) {
    if (IsElement(aProperty, kDcTermsNamespace, "requires")) mRequires.push_back(aProperty);
    else if (IsElement(aProperty, kImNamespace, "JSLoad")) mJsLoad.push_back(aProperty);
    else if (IsElement(aProperty, kImNamespace, "filedatamodel")) mDataModel.push_back(aProperty);
    else if (IsElement(aProperty, kImNamespace, "externalResources")) mExternals.push_back(aProperty);
    else if (IsElement(aProperty, kXmpTPgNamespace, "Fonts")) mFonts.push_back(aProperty);
    else if (IsElement(aProperty, kImNamespace, "font")) mFaces.push_back(aProperty);
    else if (IsElement(aProperty, kImNamespace, "JSConstruct") && !mJsConstruct) mJsConstruct = aProperty;
    else if (IsElement(aProperty, kXmpNamespace, "BaseURL") && !mBase) mBase = aProperty;
  }

  void PathList(JsonWriter& aWriter, const std::vector<const xmlNode*>& aProperties, const char* aKind,
                nsXQueryLinks* aLinks) {
    aWriter.StartArray();
    for (const xmlNode* property : aProperties) {
      for (const xmlNode* item : Items(property)) {
        std::string path = Content(item);
        if (!NS_XQuerySafePath(path)) {
          LogDropped(std::string("a ") + aKind + " path that leaves the workspace is not answered: \"" + path + "\"");
          continue;
        }
        WriteString(aWriter, path);
        aLinks->mRows.emplace_back(aKind, path);
      }
    }
    aWriter.EndArray();
  }

  void Write(JsonWriter& aWriter, nsXQueryLinks* aLinks) {
    aWriter.StartObject();
    WriteKey(aWriter, "requires");
    aWriter.StartArray();
    for (const xmlNode* property : mRequires) {
      for (const xmlNode* item : Items(property)) {
        std::vector<Field> fields = Fields(item);
        const Field* path = FindField(fields, kImNamespace, "path");
        // A bare item (no struct) names the path itself.
        std::string target = path ? path->mValue : (fields.empty() ? Content(item) : std::string());
        if (!NS_XQuerySafePath(target)) {
          LogDropped("a required path that leaves the workspace is not answered: \"" + target + "\"");
          continue;
        }
        aWriter.StartObject();
        WriteKey(aWriter, "path");
        WriteString(aWriter, target);
        if (const Field* id = FindField(fields, kImNamespace, "id"); id && !id->mValue.empty()) {
          WriteKey(aWriter, "id");
          WriteString(aWriter, id->mValue);
        }
        if (const Field* about = FindField(fields, kImNamespace, "about")) {
          WriteKey(aWriter, "about");
          aWriter.Bool(XmpBoolean(about->mValue));
        }
        if (const Field* fallback = FindField(fields, kImNamespace, "fallback")) {
          WriteKey(aWriter, "fallback");
          aWriter.Bool(XmpBoolean(fallback->mValue));
        }
        aWriter.EndObject();
        aLinks->mRows.emplace_back("requires", target);
      }
    }
    aWriter.EndArray();

    WriteKey(aWriter, "jsload");
    PathList(aWriter, mJsLoad, "jsload", aLinks);

    WriteKey(aWriter, "jsconstruct");
    std::string text = mJsConstruct ? Content(mJsConstruct) : "";
    if (text.empty() || !aWriter.Object(text)) {
      if (!text.empty()) LogDropped("an im:JSConstruct that is not a JSON object is answered as {}");
      aWriter.StartObject();
      aWriter.EndObject();
    }

    WriteKey(aWriter, "base");
    WriteString(aWriter, mBase ? Content(mBase) : std::string());

    WriteKey(aWriter, "filedatamodel");
    PathList(aWriter, mDataModel, "filedatamodel", aLinks);

    WriteKey(aWriter, "externals");
    aWriter.StartArray();
    for (const xmlNode* property : mExternals) {
      for (const xmlNode* item : Items(property)) {
        std::vector<Field> fields = Fields(item);
        const Field* local = FindField(fields, kImNamespace, "local");
        if (!local || !NS_XQuerySafePath(local->mValue)) {
          LogDropped("an external resource without a workspace path in im:local is not answered");
          continue;
        }
        aWriter.StartObject();
        std::set<std::string> written;
        for (const auto& field : fields) {
          if (!written.insert(field.mName).second) continue;
          aWriter.Key(field.mName.c_str());
          WriteString(aWriter, field.mValue);
        }
        aWriter.EndObject();
        aLinks->mRows.emplace_back("externals", local->mValue);
      }
    }
    aWriter.EndArray();

    WriteKey(aWriter, "fonts");
    aWriter.StartArray();
    static const struct {
      const char* mNamespace;
      const char* mField;
      const char* mMember;
    } kFontMembers[] = {{kStFntNamespace, "fontFamily", "fontFamily"},
                        {kStFntNamespace, "fontFace", "style"},
                        {kImNamespace, "fontWeight", "weight"},
                        {kStFntNamespace, "fontFileName", "fontFileName"},
                        {kStFntNamespace, "fontName", "fontName"}};
    for (const xmlNode* property : mFonts) {
      for (const xmlNode* item : Items(property)) {
        std::vector<Field> fields = Fields(item);
        aWriter.StartObject();
        std::string target;
        for (const auto& member : kFontMembers) {
          const Field* field = FindField(fields, member.mNamespace, member.mField);
          if (!field) continue;
          aWriter.Key(member.mMember);
          WriteString(aWriter, field->mValue);
          if (target.empty() && std::strcmp(member.mMember, "style") && std::strcmp(member.mMember, "weight"))
            target = field->mValue;
        }
        aWriter.EndObject();
        aLinks->mRows.emplace_back("fonts", target);
      }
    }
    aWriter.EndArray();
    aWriter.EndObject();

    for (const xmlNode* property : mFaces) {
      for (const xmlNode* item : Items(property)) {
        std::vector<Field> fields = Fields(item);
        nsXQueryFontFace face;
        auto take = [&](const char* aNamespace, const char* aName, std::string* aOut) {
          if (const Field* field = FindField(fields, aNamespace, aName)) *aOut = field->mValue;
        };
        take(kStFntNamespace, "fontFamily", &face.mFamily);
        take(kStFntNamespace, "fontFace", &face.mStyle);
        take(kStFntNamespace, "fontName", &face.mFullName);
        take(kImNamespace, "postScriptName", &face.mPostScriptName);
        take(kStFntNamespace, "fontFileName", &face.mFileName);
        std::string weight;
        take(kImNamespace, "fontWeight", &weight);
        if (!weight.empty()) face.mWeight = int64_t(Unsigned(weight));
        aLinks->mFaces.push_back(std::move(face));
      }
    }
  }
};

std::string Serialize(xmlDocPtr aDocument, xmlNodePtr aNode) {
  xmlBufferPtr buffer = xmlBufferCreate();
  if (!buffer) return std::string();
  xmlNodeDump(buffer, aDocument, aNode, 0, 0);
  std::string text(Chars(xmlBufferContent(buffer)), size_t(xmlBufferLength(buffer)));
  xmlBufferFree(buffer);
  return text;
}

xmlNsPtr NamespaceOn(xmlNodePtr aRoot, const char* aHref, const char* aPrefix) {
  xmlNsPtr ns = xmlSearchNsByHref(aRoot->doc, aRoot, XmlChars(aHref));
  return ns ? ns : xmlNewNs(aRoot, XmlChars(aHref), XmlChars(aPrefix));
}

void SetFacts(xmlNodePtr aRoot, const nsXQueryFacts& aFacts) {
  xmlNsPtr xmp = NamespaceOn(aRoot, kXmpNamespace, "xmp");
  xmlNsPtr im = NamespaceOn(aRoot, kImNamespace, "im");
  xmlSetNsProp(aRoot, xmp, XmlChars("ModifyDate"), XmlChars(aFacts.mModifyDate.c_str()));
  xmlSetNsProp(aRoot, im, XmlChars("stale"), XmlChars(aFacts.mStale ? "true" : "false"));
  xmlSetNsProp(aRoot, im, XmlChars("fileSize"), XmlChars(std::to_string(aFacts.mFileSize).c_str()));
  xmlSetNsProp(aRoot, im, XmlChars("indexerVersion"), XmlChars(std::to_string(aFacts.mIndexerVersion).c_str()));
  xmlSetNsProp(aRoot, im, XmlChars("error"), XmlChars(aFacts.mError ? "true" : "false"));
}

xmlDocPtr ParseText(const std::string& aText) {
  xmlInitParser();
  return xmlReadMemory(aText.data(), int(aText.size()), "description", "UTF-8",
                       XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
}

}  // namespace

const std::string& NS_XQueryEmptyAssets() {
  static const std::string kEmpty =
      "\"requires\":[],\"jsload\":[],\"jsconstruct\":{},\"base\":\"\",\"filedatamodel\":[],\"externals\":[],"
      "\"fonts\":[]";
  return kEmpty;
}

bool NS_XQuerySafePath(std::string_view aPath) {
  if (aPath.empty() || aPath.front() == '/') return false;
  if (aPath.find('\\') != std::string_view::npos || aPath.find('\0') != std::string_view::npos) return false;
  size_t start = 0;
  for (;;) {
    size_t end = aPath.find('/', start);
    std::string_view segment = aPath.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

bool NS_XQueryExtract(_xmlNode* aDescription, nsXQueryFacts* aFacts, nsXQueryLinks* aLinks, std::string* aError) {
  if (!IsElement(aDescription, kRdfNamespace, "Description")) {
    *aError = "the description is no rdf:Description element";
    return false;
  }
  aFacts->mModifyDate = Attribute(aDescription, kXmpNamespace, "ModifyDate");
  aFacts->mFileSize = Unsigned(Attribute(aDescription, kImNamespace, "fileSize"));
  aFacts->mIndexerVersion = Unsigned(Attribute(aDescription, kImNamespace, "indexerVersion"));
  aFacts->mStale = XmpBoolean(Attribute(aDescription, kImNamespace, "stale"));
  aFacts->mError = XmpBoolean(Attribute(aDescription, kImNamespace, "error"));

  AssetBuilder builder;
  for (const xmlNode* child = aDescription->children; child; child = child->next) {
    if (!IsElement(child, kImNamespace, "EmbeddedMetadata")) continue;
    for (const xmlNode* property = child->children; property; property = property->next) {
      if (IsElement(property, kRdfNamespace, "Description")) {
        for (const xmlNode* inner = property->children; inner; inner = inner->next)
          if (inner->type == XML_ELEMENT_NODE) builder.Take(inner);
      } else if (property->type == XML_ELEMENT_NODE) {
        builder.Take(property);
      }
    }
  }
  JsonWriter writer;
  aLinks->mRows.clear();
  aLinks->mFaces.clear();
  builder.Write(writer, aLinks);
  std::string object = writer.Take();
  aLinks->mAssets.assign(object, 1, object.size() - 2);
  return true;
}

bool NS_XQueryExtractText(const std::string& aText, nsXQueryFacts* aFacts, nsXQueryLinks* aLinks,
                          std::string* aError) {
  xmlDocPtr document = ParseText(aText);
  if (!document) {
    *aError = "the stored description does not parse";
    return false;
  }
  bool done = NS_XQueryExtract(xmlDocGetRootElement(document), aFacts, aLinks, aError);
  xmlFreeDoc(document);
  return done;
}

std::string NS_XQueryBareDescription(const std::string& aPath, const nsXQueryFacts& aFacts) {
  xmlDocPtr document = xmlNewDoc(XmlChars("1.0"));
  xmlNodePtr root = xmlNewNode(nullptr, XmlChars("Description"));
  xmlDocSetRootElement(document, root);
  xmlNsPtr rdf = xmlNewNs(root, XmlChars(kRdfNamespace), XmlChars("rdf"));
  xmlSetNs(root, rdf);
  xmlNsPtr im = xmlNewNs(root, XmlChars(kImNamespace), XmlChars("im"));
  xmlNewNs(root, XmlChars(kXmpNamespace), XmlChars("xmp"));
  xmlSetNsProp(root, rdf, XmlChars("about"), XmlChars(aPath.c_str()));
  SetFacts(root, aFacts);
  xmlNewChild(root, im, XmlChars("EmbeddedMetadata"), nullptr);
  xmlNewChild(root, im, XmlChars("WebMetadata"), nullptr);
  std::string text = Serialize(document, root);
  xmlFreeDoc(document);
  return text;
}

bool NS_XQueryRewriteDescription(const std::string& aText, const std::string& aPath, const nsXQueryFacts* aFacts,
                                 std::string* aResult) {
  xmlDocPtr document = ParseText(aText);
  if (!document) return false;
  xmlNodePtr root = xmlDocGetRootElement(document);
  if (!root) {
    xmlFreeDoc(document);
    return false;
  }
  xmlSetNsProp(root, NamespaceOn(root, kRdfNamespace, "rdf"), XmlChars("about"), XmlChars(aPath.c_str()));
  if (aFacts) SetFacts(root, *aFacts);
  *aResult = Serialize(document, root);
  xmlFreeDoc(document);
  return true;
}

std::string NS_XQueryElementText(_xmlNode* aElement, const std::string& aOriginal) {
  // The namespaces declared inside the element, and whether any node uses one from outside.
  std::set<const xmlNs*> declared;
  bool outside = false;
  std::vector<const xmlNode*> stack{aElement};
  std::vector<const xmlNode*> elements;
  while (!stack.empty()) {
    const xmlNode* node = stack.back();
    stack.pop_back();
    if (node->type != XML_ELEMENT_NODE) continue;
    elements.push_back(node);
    for (const xmlNs* ns = node->nsDef; ns; ns = ns->next) declared.insert(ns);
    for (const xmlNode* child = node->children; child; child = child->next) stack.push_back(child);
  }
  for (const xmlNode* node : elements) {
    if (node->ns && !declared.count(node->ns)) outside = true;
    for (const xmlAttr* attribute = node->properties; attribute; attribute = attribute->next)
      if (attribute->ns && !declared.count(attribute->ns) &&
          std::strcmp(Chars(attribute->ns->href), "http://www.w3.org/XML/1998/namespace") != 0)
        outside = true;
  }
  if (!outside) return aOriginal;
  // Copying into a new document declares, on the copy's root, what the element used from the
  // wrapper.
  xmlDocPtr document = xmlNewDoc(XmlChars("1.0"));
  xmlNodePtr copy = xmlDocCopyNode(aElement, document, 1);
  xmlDocSetRootElement(document, copy);
  std::string text = Serialize(document, copy);
  xmlFreeDoc(document);
  return text;
}
