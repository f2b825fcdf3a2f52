// The recogniser of the metadata vocabulary's query forms.
#include "nsXQueryParser.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <libxml/xmlstring.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <limits>
#include <utility>

namespace {

constexpr std::string_view kSchemaNamespace = "http://www.w3.org/2001/XMLSchema";
constexpr std::string_view kFunctionNamespace = "http://www.w3.org/2005/xpath-functions";

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsNameStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (static_cast<unsigned char>(c) & 0x80);
}
bool IsNameChar(char c) { return IsNameStart(c) || IsDigit(c) || c == '-' || c == '.'; }

bool IsXmlChar(uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

void AppendUTF8(uint32_t aCode, std::string* aOut) {
  if (aCode < 0x80) {
    aOut->push_back(char(aCode));
  } else if (aCode < 0x800) {
    aOut->push_back(char(0xC0 | (aCode >> 6)));
    aOut->push_back(char(0x80 | (aCode & 0x3F)));
  } else if (aCode < 0x10000) {
    aOut->push_back(char(0xE0 | (aCode >> 12)));
    aOut->push_back(char(0x80 | ((aCode >> 6) & 0x3F)));
    aOut->push_back(char(0x80 | (aCode & 0x3F)));
  } else {
    aOut->push_back(char(0xF0 | (aCode >> 18)));
    aOut->push_back(char(0x80 | ((aCode >> 12) & 0x3F)));
    aOut->push_back(char(0x80 | ((aCode >> 6) & 0x3F)));
    aOut->push_back(char(0x80 | (aCode & 0x3F)));
  }
}

bool AllDigits(std::string_view aText) {
  if (aText.empty()) return false;
  for (char c : aText)
    if (!IsDigit(c)) return false;
  return true;
}

// Whether aText, optionally signed, is an integer whose value fits [aMin, aMax] (aMax at most
// the largest unsigned 64-bit value, aMin at least the smallest signed one).
bool IntegerInRange(std::string_view aText, bool aSigned, uint64_t aMaxPositive, uint64_t aMaxNegative) {
  bool negative = false;
  if (!aText.empty() && (aText[0] == '+' || aText[0] == '-')) {
    negative = aText[0] == '-';
    aText.remove_prefix(1);
  }
  if (!AllDigits(aText)) return false;
  if (negative && !aSigned) {
    // "-0" is a valid unsigned value; any other negative is not.
    return aText.find_first_not_of('0') == std::string_view::npos;
  }
  uint64_t value = 0;
  for (char c : aText) {
    uint64_t digit = uint64_t(c - '0');
    if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return value <= (negative ? aMaxNegative : aMaxPositive);
}

bool IsNumericLexical(std::string_view aText) {
  size_t i = 0;
  if (i < aText.size() && (aText[i] == '+' || aText[i] == '-')) ++i;
  size_t digits = 0;
  while (i < aText.size() && IsDigit(aText[i])) ++i, ++digits;
  if (i < aText.size() && aText[i] == '.') {
    ++i;
    while (i < aText.size() && IsDigit(aText[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < aText.size() && (aText[i] == 'e' || aText[i] == 'E')) {
    ++i;
    if (i < aText.size() && (aText[i] == '+' || aText[i] == '-')) ++i;
    size_t exponent = 0;
    while (i < aText.size() && IsDigit(aText[i])) ++i, ++exponent;
    if (exponent == 0) return false;
  }
  return i == aText.size();
}

// YYYY-MM-DD with an optional zone, or (aWithTime) YYYY-MM-DDThh:mm:ss[.fraction][zone].
bool IsDateLexical(std::string_view aText, bool aWithTime) {
  auto digitsAt = [&](size_t aPos, size_t aCount) {
    if (aPos + aCount > aText.size()) return false;
    for (size_t i = 0; i < aCount; ++i)
      if (!IsDigit(aText[aPos + i])) return false;
    return true;
  };
  size_t i = 0;
  if (i < aText.size() && aText[i] == '-') ++i;
  size_t yearStart = i;
  while (i < aText.size() && IsDigit(aText[i])) ++i;
  if (i - yearStart < 4) return false;
  if (!(i < aText.size() && aText[i] == '-' && digitsAt(i + 1, 2) && i + 3 < aText.size() && aText[i + 3] == '-' &&
        digitsAt(i + 4, 2)))
    return false;
  i += 6;
  if (aWithTime) {
    if (!(i < aText.size() && aText[i] == 'T' && digitsAt(i + 1, 2) && i + 3 < aText.size() && aText[i + 3] == ':' &&
          digitsAt(i + 4, 2) && i + 6 < aText.size() && aText[i + 6] == ':' && digitsAt(i + 7, 2)))
      return false;
    i += 9;
    if (i < aText.size() && aText[i] == '.') {
      ++i;
      if (!digitsAt(i, 1)) return false;
      while (i < aText.size() && IsDigit(aText[i])) ++i;
    }
  }
  if (i == aText.size()) return true;
  if (aText[i] == 'Z') return i + 1 == aText.size();
  if ((aText[i] == '+' || aText[i] == '-') && digitsAt(i + 1, 2) && i + 3 < aText.size() && aText[i + 3] == ':' &&
      digitsAt(i + 4, 2))
    return i + 6 == aText.size();
  return false;
}

// Whether aLexical is a valid value of the schema type aType; false also for types the
// vocabulary does not use.
bool ValidTypedValue(std::string_view aType, std::string_view aLexical) {
  constexpr uint64_t kU64 = std::numeric_limits<uint64_t>::max();
  constexpr uint64_t kI64 = uint64_t(std::numeric_limits<int64_t>::max());
  if (aType == "string") return true;
  if (aType == "boolean") return aLexical == "true" || aLexical == "false" || aLexical == "1" || aLexical == "0";
  if (aType == "unsignedLong") return IntegerInRange(aLexical, false, kU64, 0);
  if (aType == "unsignedInt") return IntegerInRange(aLexical, false, 0xFFFFFFFFu, 0);
  if (aType == "long") return IntegerInRange(aLexical, true, kI64, kI64 + 1);
  if (aType == "int") return IntegerInRange(aLexical, true, 0x7FFFFFFF, 0x80000000u);
  if (aType == "integer") return IntegerInRange(aLexical, true, kU64, kU64);
  if (aType == "decimal" || aType == "double") return IsNumericLexical(aLexical);
  if (aType == "dateTime") return IsDateLexical(aLexical, true);
  if (aType == "date") return IsDateLexical(aLexical, false);
  return false;
}

class Parser {
 public:
  explicit Parser(std::string_view aText) : mText(aText) {}

  bool Run(nsXQueryCall* aCall) {
    if (mText.size() > kMaxQueryBytes) return Fail("XPST0003", "the query is longer than the engine accepts");
    if (mText.find('\0') != std::string_view::npos) return Fail("XPST0003", "a NUL byte in the query");
    // Every string of the query reaches JSON answers and XML descriptions, which take UTF-8 only.
    for (size_t at = 0; at < mText.size();) {
      if (static_cast<unsigned char>(mText[at]) < 0x80) {
        ++at;
        continue;
      }
      int length = int(std::min<size_t>(mText.size() - at, 4));
      int code = xmlGetUTF8Char(reinterpret_cast<const unsigned char*>(mText.data() + at), &length);
      if (code < 0 || length <= 0 || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
        mPos = at;
        return Fail("XPST0003", "bytes that are not UTF-8");
      }
      at += size_t(length);
    }
    if (!SkipSpace()) return false;
    if (AtEnd()) return Fail("XPST0003", "an empty query");
    while (Keyword("declare")) {
      if (mNamespaces.size() >= kMaxDeclarations) return Fail("XPST0003", "too many declarations");
      if (!Declaration()) return false;
      if (!SkipSpace()) return false;
    }
    nsXQueryCall call;
    size_t start = mPos;
    if (!QName(&call.mPrefix, &call.mLocalName)) return Fail("XPST0003", "a function call expected");
    if (!Resolve(call.mPrefix, start, &call.mNamespaceURI)) return false;
    if (call.mPrefix.empty()) call.mPrefix = "fn";
    if (!SkipSpace()) return false;
    if (!Take('(')) return Fail("XPST0003", "\"(\" expected after " + call.QName());
    if (!Arguments(&call.mArgs, 0)) return false;
    if (!SkipSpace()) return false;
    if (!AtEnd()) return Fail("XPST0003", "text after the function call");
    call.mNamespaces = mNamespaces;
    call.mOffset = start;
    *aCall = std::move(call);
    return true;
  }

  const std::string& Error() const { return mError; }

 private:
  bool Fail(const char* aCode, const std::string& aWhat) {
    if (mError.empty()) mError = std::string(aCode) + ": " + aWhat + " at offset " + std::to_string(mPos);
    return false;
  }

  bool AtEnd() const { return mPos >= mText.size(); }
  char Peek(size_t aAhead = 0) const { return mPos + aAhead < mText.size() ? mText[mPos + aAhead] : '\0'; }
  bool Take(char aChar) {
    if (Peek() != aChar || AtEnd()) return false;
    ++mPos;
    return true;
  }

  // Whitespace and comments "(: ... :)", which nest. False for an unterminated comment.
  bool SkipSpace() {
    for (;;) {
      while (!AtEnd() && IsSpace(Peek())) ++mPos;
      if (!(Peek() == '(' && Peek(1) == ':')) return true;
      size_t start = mPos;
      size_t depth = 0;
      do {
        if (AtEnd()) {
          mPos = start;
          return Fail("XPST0003", "an unterminated comment");
        }
        if (Peek() == '(' && Peek(1) == ':') {
          if (++depth > kMaxNesting) return Fail("XPST0003", "comments nested too deeply");
          mPos += 2;
        } else if (Peek() == ':' && Peek(1) == ')') {
          --depth;
          mPos += 2;
        } else {
          ++mPos;
        }
      } while (depth > 0);
    }
  }

  // A keyword: the word followed by something that cannot continue a name.
  bool Keyword(std::string_view aWord) {
    if (mText.substr(mPos, aWord.size()) != aWord) return false;
    char next = mPos + aWord.size() < mText.size() ? mText[mPos + aWord.size()] : ' ';
    if (IsNameChar(next) || next == ':') return false;
    mPos += aWord.size();
    return true;
  }

  bool NCName(std::string* aOut) {
    if (AtEnd() || !IsNameStart(Peek())) return false;
    size_t start = mPos;
    while (!AtEnd() && IsNameChar(Peek())) ++mPos;
    aOut->assign(mText.substr(start, mPos - start));
    return true;
  }

  bool QName(std::string* aPrefix, std::string* aLocal) {
    std::string first;
    if (!NCName(&first)) return false;
    if (Peek() == ':' && IsNameStart(Peek(1))) {
      ++mPos;
      *aPrefix = std::move(first);
      return NCName(aLocal);
    }
    aPrefix->clear();
    *aLocal = std::move(first);
    return true;
  }

  // "declare namespace prefix = 'uri';", after the keyword "declare".
  bool Declaration() {
    if (!SkipSpace()) return false;
    if (!Keyword("namespace")) return Fail("XPST0003", "only namespace declarations are answered");
    if (!SkipSpace()) return false;
    std::string prefix;
    if (!NCName(&prefix)) return Fail("XPST0003", "a namespace prefix expected");
    if (prefix == "xml" || prefix == "xmlns") return Fail("XQST0070", "the prefix \"" + prefix + "\" cannot be declared");
    for (const auto& declared : mNamespaces)
      if (declared.first == prefix) return Fail("XQST0033", "the prefix \"" + prefix + "\" is declared twice");
    if (!SkipSpace()) return false;
    if (!Take('=')) return Fail("XPST0003", "\"=\" expected in the namespace declaration");
    if (!SkipSpace()) return false;
    std::string uri;
    if (Peek() != '"' && Peek() != '\'') return Fail("XPST0003", "a namespace URI literal expected");
    if (!StringLiteral(&uri)) return false;
    if (!SkipSpace()) return false;
    if (!Take(';')) return Fail("XPST0003", "\";\" expected after the namespace declaration");
    mNamespaces.emplace_back(std::move(prefix), std::move(uri));
    return true;
  }

  bool Resolve(const std::string& aPrefix, size_t aAt, std::string* aURI) {
    for (const auto& declared : mNamespaces) {
      if (declared.first == aPrefix) {
        *aURI = declared.second;
        return true;
      }
    }
    if (aPrefix.empty() || aPrefix == "fn") {
      *aURI = kFunctionNamespace;
      return true;
    }
    if (aPrefix == "xs") {
      *aURI = kSchemaNamespace;
      return true;
    }
    mPos = aAt;
    return Fail("XPST0081", "the namespace prefix \"" + aPrefix + "\" is not declared");
  }

  // A string literal with its doubled delimiters and entity and character references decoded.
  bool StringLiteral(std::string* aOut) {
    char quote = Peek();
    size_t start = mPos++;
    std::string text;
    for (;;) {
      if (AtEnd()) {
        mPos = start;
        return Fail("XPST0003", "an unterminated string literal");
      }
      char c = mText[mPos];
      if (c == quote) {
        if (Peek(1) == quote) {
          text.push_back(quote);
          mPos += 2;
          continue;
        }
        ++mPos;
        break;
      }
      if (c == '&') {
        if (!Reference(&text)) return false;
        continue;
      }
      text.push_back(c);
      ++mPos;
    }
    *aOut = std::move(text);
    return true;
  }

  bool Reference(std::string* aOut) {
    size_t end = mText.find(';', mPos);
    if (end == std::string_view::npos || end - mPos > 12)
      return Fail("XPST0003", "a \"&\" that starts no reference (write \"&amp;\")");
    std::string_view name = mText.substr(mPos + 1, end - mPos - 1);
    static const std::pair<std::string_view, char> kEntities[] = {
        {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
    for (const auto& entity : kEntities) {
      if (name == entity.first) {
        aOut->push_back(entity.second);
        mPos = end + 1;
        return true;
      }
    }
    if (name.size() >= 2 && name[0] == '#') {
      std::string digits(name.substr(name[1] == 'x' ? 2 : 1));
      int base = name[1] == 'x' ? 16 : 10;
      bool valid = !digits.empty() && digits.size() <= 8;
      for (char c : digits) valid = valid && (base == 16 ? std::isxdigit(static_cast<unsigned char>(c)) : IsDigit(c));
      uint32_t code = valid ? uint32_t(std::strtoul(digits.c_str(), nullptr, base)) : 0;
      if (!valid || !IsXmlChar(code)) return Fail("XQST0090", "a character reference to no XML character");
      AppendUTF8(code, aOut);
      mPos = end + 1;
      return true;
    }
    return Fail("XPST0003", "an unknown entity reference \"&" + std::string(name) + ";\"");
  }

  // Values up to the closing parenthesis, after the opening one.
  bool Arguments(std::vector<nsXQueryValue>* aOut, size_t aDepth) {
    if (aDepth >= kMaxNesting) return Fail("XPST0003", "expressions nested too deeply");
    if (!SkipSpace()) return false;
    if (Take(')')) return true;
    for (;;) {
      nsXQueryValue value;
      if (!Expression(&value, aDepth + 1)) return false;
      aOut->push_back(std::move(value));
      if (!SkipSpace()) return false;
      if (Take(')')) return true;
      if (!Take(',')) return Fail("XPST0003", "\",\" or \")\" expected");
      if (!SkipSpace()) return false;
    }
  }

  bool Numeric(nsXQueryValue* aOut) {
    size_t start = mPos;
    if (Peek() == '+' || Peek() == '-') ++mPos;
    bool decimal = false;
    while (!AtEnd() && (IsDigit(Peek()) || Peek() == '.' || Peek() == 'e' || Peek() == 'E' ||
                        ((Peek() == '+' || Peek() == '-') && (mText[mPos - 1] == 'e' || mText[mPos - 1] == 'E')))) {
      if (!IsDigit(Peek())) decimal = true;
      ++mPos;
    }
    std::string_view lexical = mText.substr(start, mPos - start);
    if (!IsNumericLexical(lexical) || (!AtEnd() && IsNameChar(Peek()))) {
      mPos = start;
      return Fail("XPST0003", "a malformed number");
    }
    aOut->mKind = decimal ? nsXQueryValue::Kind::Decimal : nsXQueryValue::Kind::Integer;
    aOut->mText.assign(lexical);
    return true;
  }

  bool Expression(nsXQueryValue* aOut, size_t aDepth) {
    if (++mValues > kMaxValues) return Fail("XPST0003", "more values than the engine accepts");
    char c = Peek();
    if (c == '"' || c == '\'') {
      aOut->mKind = nsXQueryValue::Kind::String;
      return StringLiteral(&aOut->mText);
    }
    if (IsDigit(c) || ((c == '.' || c == '-' || c == '+') && (IsDigit(Peek(1)) || Peek(1) == '.')))
      return Numeric(aOut);
    if (c == '(') {
      ++mPos;
      std::vector<nsXQueryValue> items;
      if (!Arguments(&items, aDepth)) return false;
      aOut->mKind = nsXQueryValue::Kind::Sequence;
      // Sequences never nest: (a, (b, c)) is (a, b, c).
      for (auto& item : items) {
        if (item.mKind == nsXQueryValue::Kind::Sequence) {
          for (auto& inner : item.mItems) aOut->mItems.push_back(std::move(inner));
        } else {
          aOut->mItems.push_back(std::move(item));
        }
      }
      return true;
    }
    if (c == '<') return Element(aOut);
    if (c == '{') return Object(aOut, aDepth);
    if (IsNameStart(c)) return Constructor(aOut, aDepth);
    return Fail("XPST0003", std::string("an unexpected character \"") + c + "\"");
  }

  // xs:type(literal), fn:true() or fn:false().
  bool Constructor(nsXQueryValue* aOut, size_t aDepth) {
    size_t start = mPos;
    std::string prefix, local;
    QName(&prefix, &local);
    std::string uri;
    if (!Resolve(prefix, start, &uri)) return false;
    std::string written = prefix.empty() ? local : prefix + ":" + local;
    if (!SkipSpace()) return false;
    if (!Take('(')) return Fail("XPST0003", "\"(\" expected after " + written);
    std::vector<nsXQueryValue> args;
    if (!Arguments(&args, aDepth)) return false;
    if (uri == kFunctionNamespace && (local == "true" || local == "false") && args.empty()) {
      aOut->mKind = nsXQueryValue::Kind::Boolean;
      aOut->mBool = local == "true";
      return true;
    }
    if (uri == kSchemaNamespace && args.size() == 1 &&
        (args[0].mKind == nsXQueryValue::Kind::String || args[0].mKind == nsXQueryValue::Kind::Integer ||
         args[0].mKind == nsXQueryValue::Kind::Decimal)) {
      if (!ValidTypedValue(local, args[0].mText)) {
        mPos = start;
        return Fail("FORG0001", "\"" + args[0].mText + "\" is no value of " + written);
      }
      aOut->mKind = nsXQueryValue::Kind::Typed;
      aOut->mType = local;
      aOut->mText = std::move(args[0].mText);
      return true;
    }
    mPos = start;
    return Fail("XPST0017", "the function " + written + "#" + std::to_string(args.size()) +
                                " is not answered as an argument value");
  }

  // {"key": value, ...}: string keys, any argument value.
  bool Object(nsXQueryValue* aOut, size_t aDepth) {
    if (aDepth >= kMaxNesting) return Fail("XPST0003", "expressions nested too deeply");
    ++mPos;
    aOut->mKind = nsXQueryValue::Kind::Object;
    if (!SkipSpace()) return false;
    if (Take('}')) return true;
    for (;;) {
      if (Peek() != '"' && Peek() != '\'') return Fail("XPST0003", "a string key expected in the object");
      std::string key;
      if (!StringLiteral(&key)) return false;
      for (const auto& member : aOut->mMembers)
        if (member.first == key) return Fail("XQDY0137", "the key \"" + key + "\" is given twice");
      if (!SkipSpace()) return false;
      if (!Take(':')) return Fail("XPST0003", "\":\" expected after the key");
      if (!SkipSpace()) return false;
      nsXQueryValue value;
      if (!Expression(&value, aDepth + 1)) return false;
      aOut->mMembers.push_back(nsXQueryMember{std::move(key), std::move(value)});
      if (!SkipSpace()) return false;
      if (Take('}')) return true;
      if (!Take(',')) return Fail("XPST0003", "\",\" or \"}\" expected in the object");
      if (!SkipSpace()) return false;
    }
  }

  // A brace of element content or of an attribute value: "{{" and "}}" stand for one brace; a
  // lone one would open or close an enclosed expression, which is not answered.
  bool Brace(std::string* aOut) {
    char c = Peek();
    if (Peek(1) != c) return Fail("XPST0003", std::string("a lone \"") + c + "\" (enclosed expressions are not answered; write \"" + c + c + "\")");
    aOut->push_back(c);
    mPos += 2;
    return true;
  }

  // Copies markup from mPos up to and including aEnd, unchanged.
  bool CopyThrough(std::string_view aEnd, const char* aWhat, std::string* aOut) {
    size_t end = mText.find(aEnd, mPos);
    if (end == std::string_view::npos) return Fail("XPST0003", std::string("an unterminated ") + aWhat);
    end += aEnd.size();
    aOut->append(mText.substr(mPos, end - mPos));
    mPos = end;
    return true;
  }

  // A start or end tag, after its "<" or "</": the name and attributes up to ">"; attribute
  // values keep their braces rule and turn a doubled delimiter into a reference. Answers
  // whether the tag closed itself ("/>").
  bool Tag(std::string* aOut, bool* aEmpty) {
    *aEmpty = false;
    if (!IsNameStart(Peek())) return Fail("XPST0003", "an element name expected");
    for (;;) {
      if (AtEnd()) return Fail("XPST0003", "an unterminated tag");
      char c = Peek();
      if (c == '>') {
        aOut->push_back(c);
        ++mPos;
        return true;
      }
      if (c == '/' && Peek(1) == '>') {
        aOut->append("/>");
        mPos += 2;
        *aEmpty = true;
        return true;
      }
      if (c == '{' || c == '}') return Fail("XPST0003", "a brace in a tag outside an attribute value");
      if (c == '"' || c == '\'') {
        char quote = c;
        aOut->push_back(quote);
        ++mPos;
        for (;;) {
          if (AtEnd()) return Fail("XPST0003", "an unterminated attribute value");
          char v = Peek();
          if (v == quote) {
            if (Peek(1) == quote) {
              aOut->append(quote == '"' ? "&quot;" : "&apos;");
              mPos += 2;
              continue;
            }
            aOut->push_back(quote);
            ++mPos;
            break;
          }
          if (v == '{' || v == '}') {
            if (!Brace(aOut)) return false;
            continue;
          }
          aOut->push_back(v);
          ++mPos;
        }
        continue;
      }
      aOut->push_back(c);
      ++mPos;
    }
  }

  // One direct element constructor, taken as XML text and checked by libxml2.
  bool Element(nsXQueryValue* aOut) {
    if (++mElements > kMaxElements) return Fail("XPST0003", "more than one element constructor");
    const size_t start = mPos;
    std::string xml;
    size_t depth = 0;
    for (;;) {
      if (AtEnd()) {
        mPos = start;
        return Fail("XPST0003", "an unterminated element constructor");
      }
      char c = Peek();
      if (c == '<') {
        if (mText.substr(mPos, 4) == "<!--") {
          if (!CopyThrough("-->", "comment", &xml)) return false;
        } else if (mText.substr(mPos, 9) == "<![CDATA[") {
          if (!CopyThrough("]]>", "CDATA section", &xml)) return false;
        } else if (Peek(1) == '?') {
          if (!CopyThrough("?>", "processing instruction", &xml)) return false;
        } else if (Peek(1) == '!') {
          return Fail("XPST0003", "a document type or declaration in the element");
        } else if (Peek(1) == '/') {
          if (depth == 0) return Fail("XPST0003", "an end tag without its start tag");
          xml.append("</");
          mPos += 2;
          bool empty = false;
          if (!Tag(&xml, &empty)) return false;
          if (--depth == 0) break;
        } else {
          xml.push_back('<');
          ++mPos;
          bool empty = false;
          if (!Tag(&xml, &empty)) return false;
          if (!empty && ++depth > 4 * kMaxNesting) return Fail("XPST0003", "elements nested too deeply");
          if (empty && depth == 0) break;
        }
        continue;
      }
      if (depth == 0) return Fail("XPST0003", "an element expected");
      if (c == '{' || c == '}') {
        if (!Brace(&xml)) return false;
        continue;
      }
      xml.push_back(c);
      ++mPos;
    }
    const size_t end = mPos;
    mPos = start;
    if (!CheckElement(xml, aOut)) return false;
    mPos = end;
    aOut->mKind = nsXQueryValue::Kind::Element;
    aOut->mText = std::move(xml);
    return true;
  }

  // Parses the element inside a wrapper that declares the prolog's namespaces, as a direct
  // constructor sees them. No network, no DTD loading, no entity substitution: a reference to
  // an entity that is not predefined is an error.
  bool CheckElement(const std::string& aXml, nsXQueryValue* aOut) {
    std::string wrapped = "<q";
    for (const auto& declared : mNamespaces) {
      wrapped += " xmlns:" + declared.first + "=\"";
      for (char c : declared.second) {
        if (c == '&') wrapped += "&amp;";
        else if (c == '<') wrapped += "&lt;";
        else if (c == '"') wrapped += "&quot;";
        else wrapped.push_back(c);
      }
      wrapped += "\"";
    }
    wrapped += ">" + aXml + "</q>";
    xmlInitParser();
    xmlParserCtxtPtr context = xmlNewParserCtxt();
    if (!context) return Fail("XPST0003", "no memory to check the element");
    xmlDocPtr document = xmlCtxtReadMemory(context, wrapped.data(), int(wrapped.size()), "query", "UTF-8",
                                           XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    bool wellFormed = document && context->wellFormed && context->nsWellFormed;
    std::string message;
    if (!wellFormed) {
      const xmlError* error = xmlCtxtGetLastError(context);
      message = error && error->message ? error->message : "not well-formed";
      while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    }
    xmlFreeParserCtxt(context);
    if (!wellFormed) {
      if (document) xmlFreeDoc(document);
      return Fail("XQDY0091", "a malformed element constructor (" + message + ")");
    }
    aOut->mDocument = std::shared_ptr<void>(document, [](void* aDoc) { xmlFreeDoc(static_cast<xmlDocPtr>(aDoc)); });
    return true;
  }

  std::string_view mText;
  size_t mPos = 0;
  size_t mValues = 0;
  size_t mElements = 0;
  std::string mError;
  std::vector<std::pair<std::string, std::string>> mNamespaces;
};

}  // namespace

bool NS_ParseXQuery(std::string_view aText, nsXQueryCall* aCall, std::string* aError) {
  Parser parser(aText);
  if (parser.Run(aCall)) return true;
  if (aError) *aError = parser.Error();
  return false;
}
