// The recogniser of the query forms the deliverables send: namespace declarations, then one
// call of a function of the metadata vocabulary with literal arguments, object literals and one
// direct element constructor.
#ifndef nsXQueryParser_h
#define nsXQueryParser_h

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The namespace of the metadata vocabulary, bound to the prefix "im" by every caller.
inline constexpr std::string_view kMetadataNamespace = "ns.talvo.metadata";

struct nsXQueryMember;

// One argument value of a call, as written in the query.
struct nsXQueryValue {
  enum class Kind : uint8_t {
    String,    // a string literal; mText holds its decoded UTF-8 text
    Integer,   // an integer literal; mText holds its digits
    Decimal,   // a decimal or double literal; mText holds it as written
    Boolean,   // fn:true() or fn:false(); mBool
    Typed,     // a constructor such as xs:unsignedLong(1234); mType names it ("unsignedLong"),
               // mText holds the lexical form of its one literal argument
    Sequence,  // a parenthesised sequence, flattened; mItems
    Object,    // an object literal {"key": value, ...}; mMembers in the order written
    Element,   // a direct element constructor; mText holds the element as XML (the doubled
               // braces "{{" and "}}" written once), mDocument its parsed tree
  };
  Kind mKind = Kind::String;
  std::string mText;
  std::string mType;
  bool mBool = false;
  std::vector<nsXQueryValue> mItems;
  std::vector<nsXQueryMember> mMembers;
  // The libxml2 document (xmlDoc) of an Element, parsed with the prolog's namespaces in scope;
  // its root's first element child is the constructed element. Shared by copies; read only.
  std::shared_ptr<void> mDocument;
};

// One member of an object literal: its key and its value.
struct nsXQueryMember {
  std::string first;
  nsXQueryValue second;
};

// The one function call a query holds, its prefix resolved.
struct nsXQueryCall {
  std::string mNamespaceURI;
  std::string mPrefix;
  std::string mLocalName;
  std::vector<nsXQueryValue> mArgs;
  // The namespaces the prolog declared, as (prefix, URI), in the order declared.
  std::vector<std::pair<std::string, std::string>> mNamespaces;
  // The byte offset of the function's name in the query text.
  size_t mOffset = 0;

  // "prefix:local" as written, for messages.
  std::string QName() const { return mPrefix + ":" + mLocalName; }
};

// Limits that keep hostile texts cheap: a longer text, deeper nesting or more values is a
// compile error, never a deep recursion or an unbounded allocation.
inline constexpr size_t kMaxQueryBytes = 64u << 20;
inline constexpr size_t kMaxNesting = 32;
inline constexpr size_t kMaxValues = 1u << 20;
inline constexpr size_t kMaxDeclarations = 64;
inline constexpr size_t kMaxElements = 1;

// Recognises aText. On success fills *aCall and answers true. Otherwise answers false with a
// message that names the error code, what was found and its byte offset, and leaves *aCall as
// it was. The element constructor is checked by libxml2 (no network, no DTD, no entity
// expansion); everything else is pure. Any thread.
bool NS_ParseXQuery(std::string_view aText, nsXQueryCall* aCall, std::string* aError);

#endif
