// The recogniser: the query forms of the metadata vocabulary, decoded, and hostile texts
// refused with a message that names the error.
#include <gtest/gtest.h>

#include <string>

#include "nsXQueryParser.h"

namespace {

const std::string kProlog = "declare namespace im=\"ns.talvo.metadata\";";

std::string Render(const nsXQueryValue& aValue) {
  switch (aValue.mKind) {
    case nsXQueryValue::Kind::String:
      return "s:" + aValue.mText;
    case nsXQueryValue::Kind::Integer:
      return "i:" + aValue.mText;
    case nsXQueryValue::Kind::Decimal:
      return "d:" + aValue.mText;
    case nsXQueryValue::Kind::Boolean:
      return aValue.mBool ? "b:true" : "b:false";
    case nsXQueryValue::Kind::Typed:
      return aValue.mType + ":" + aValue.mText;
    case nsXQueryValue::Kind::Sequence: {
      std::string out = "(";
      for (size_t i = 0; i < aValue.mItems.size(); ++i) out += (i ? " " : "") + Render(aValue.mItems[i]);
      return out + ")";
    }
    case nsXQueryValue::Kind::Object: {
      std::string out = "{";
      for (size_t i = 0; i < aValue.mMembers.size(); ++i)
        out += (i ? " " : "") + aValue.mMembers[i].first + "=" + Render(aValue.mMembers[i].second);
      return out + "}";
    }
    case nsXQueryValue::Kind::Element:
      return "e:" + aValue.mText + (aValue.mDocument ? "" : " (no document)");
  }
  return "?";
}

std::string Render(const nsXQueryCall& aCall) {
  std::string out = aCall.QName() + "[";
  for (size_t i = 0; i < aCall.mArgs.size(); ++i) out += (i ? " " : "") + Render(aCall.mArgs[i]);
  return out + "]";
}

TEST(XQueryParserTest, RecognisedFormsAreDecoded) {
  const struct {
    std::string mText;
    const char* mExpected;
  } cases[] = {
      {kProlog + "im:init()", "im:init[]"},
      {"declare namespace im = 'ns.talvo.metadata' ; (: a note (: nested :) :)\n im:init ( )", "im:init[]"},
      {kProlog + "im:removeDescription(\"a/b.png\")", "im:removeDescription[s:a/b.png]"},
      {kProlog +
           "im:staleOrErrorDescription(\"a/b.png\",xs:unsignedLong(1234),xs:dateTime(\"2023-11-14T22:13:20.123Z\"),"
           "xs:unsignedLong(0),fn:true(),fn:false())",
       "im:staleOrErrorDescription[s:a/b.png unsignedLong:1234 dateTime:2023-11-14T22:13:20.123Z unsignedLong:0 "
       "b:true b:false]"},
      {kProlog + "im:getLinkedAssets((\"a.xml\",\"b/c.html\"))", "im:getLinkedAssets[(s:a.xml s:b/c.html)]"},
      {kProlog + "im:f(\"say \"\"hi\"\" &amp; &lt;&#123;&#x7D;&apos;\", 'it''s')",
       "im:f[s:say \"hi\" & <{}' s:it's]"},
      {kProlog + "im:f((1, (2.5, -3, 1e3)), ())", "im:f[(i:1 d:2.5 i:-3 d:1e3) ()]"},
      {kProlog + "im:f(\"\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E\")", "im:f[s:\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E]"},
      {"declare namespace m=\"ns.talvo.metadata\";m:init()", "m:init[]"},
      // Raw TAB, LF and CR stay in string literals.
      {kProlog + "im:f(\"a\tb\nc\rd\")", "im:f[s:a\tb\nc\rd]"},
      {kProlog + "im:findFonts(({\"fontFileName\":\"a.ttf\",\"index\":0},{ 'fontFamily' : \"F\" , \"index\": 1 }))",
       "im:findFonts[({fontFileName=s:a.ttf index=i:0} {fontFamily=s:F index=i:1})]"},
      {kProlog + "im:f({})", "im:f[{}]"},
      // The element keeps its markup; doubled braces stand for one, also in attribute values,
      // and a doubled delimiter in an attribute value becomes a reference.
      {kProlog + "im:updateDescription(\"a\",<rdf:Description xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\""
                 " rdf:about=\"x{{y}}\"\"\"><!-- {c} --><im:e>{{&#123;}}<![CDATA[{]]></im:e><?pi {?><br/></rdf:Description>)",
       "im:updateDescription[s:a e:<rdf:Description xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\""
       " rdf:about=\"x{y}&quot;\"><!-- {c} --><im:e>{&#123;}<![CDATA[{]]></im:e><?pi {?><br/></rdf:Description>]"},
      {kProlog + "im:f(<e/>)", "im:f[e:<e/>]"},
  };
  for (const auto& c : cases) {
    nsXQueryCall call;
    std::string error;
    ASSERT_TRUE(NS_ParseXQuery(c.mText, &call, &error)) << c.mText << "\n" << error;
    EXPECT_EQ(Render(call), c.mExpected) << c.mText;
    EXPECT_EQ(call.mNamespaceURI, kMetadataNamespace) << c.mText;
  }
}

TEST(XQueryParserTest, OtherTextsFailWithTheirCode) {
  const struct {
    std::string mText;
    const char* mExpected;  // a part of the message
  } cases[] = {
      {"", "XPST0003: an empty query"},
      {"  (: only a note :)  ", "XPST0003: an empty query"},
      {"(: unterminated", "XPST0003: an unterminated comment at offset 0"},
      {"im:init()", "XPST0081: the namespace prefix \"im\" is not declared at offset 0"},
      {"declare namespace im=\"a\";declare namespace im=\"b\";im:init()", "XQST0033"},
      {"declare namespace xml=\"a\";im:init()", "XQST0070"},
      {"declare variable $x := 1; im:init()", "XPST0003: only namespace declarations"},
      {"declare namespace im=\"ns.talvo.metadata\" im:init()", "XPST0003: \";\" expected"},
      {kProlog + "im:init();", "XPST0003: text after the function call"},
      {kProlog + "im:init() im:init()", "XPST0003: text after the function call"},
      {kProlog + "im:f(\"unterminated)", "XPST0003: an unterminated string literal"},
      {kProlog + "im:f(\"a & b\")", "XPST0003: a \"&\" that starts no reference"},
      {kProlog + "im:f(\"&bogus;\")", "XPST0003: an unknown entity reference"},
      {kProlog + "im:f(\"&#0;\")", "XQST0090"},
      {kProlog + "im:f(\"&#xD800;\")", "XQST0090"},
      {kProlog + "im:f(xs:unsignedLong(-5))", "FORG0001"},
      {kProlog + "im:f(xs:unsignedLong(18446744073709551616))", "FORG0001"},
      {kProlog + "im:f(xs:dateTime(\"yesterday\"))", "FORG0001"},
      {kProlog + "im:f(xs:duration(\"P1D\"))", "FORG0001"},
      {kProlog + "im:f(fn:doc(\"/etc/passwd\"))", "XPST0017: the function fn:doc#1"},
      // Element constructors: braces that would open an expression, anything libxml2 refuses,
      // a document type, an undeclared entity, a prefix nobody declared.
      {kProlog + "im:f(<e>{1}</e>)", "XPST0003: a lone \"{\" (enclosed expressions are not answered; write \"{{\") at offset 49"},
      {kProlog + "im:f(<e a=\"}\"/>)", "a lone \"}\" (enclosed expressions are not answered; write \"}}\") at offset 52"},
      {kProlog + "im:f(<e>x}</e>)", "at offset 50"},
      {kProlog + "im:f(<e><!DOCTYPE e [<!ENTITY x \"y\">]></e>)", "XPST0003: a document type or declaration in the element at offset 49"},
      {kProlog + "im:f(<e>&x;</e>)", "XQDY0091: a malformed element constructor (Entity 'x' not defined) at offset 46"},
      {kProlog + "im:f(<e><f></e>)", "XPST0003: an unterminated element constructor"},
      {kProlog + "im:f(<e></f>)", "XQDY0091"},
      {kProlog + "im:f(<u:e/>)", "XQDY0091"},
      {kProlog + "im:f(<e>)", "XPST0003: an unterminated element constructor at offset 46"},
      {kProlog + "im:f(<e/>,<e/>)", "XPST0003: more than one element constructor"},
      {kProlog + "im:f(</e>)", "XPST0003: an end tag without its start tag"},
      {kProlog + "im:f({\"a\": 1, \"a\": 2})", "XQDY0137"},
      {kProlog + "im:f({a: 1})", "XPST0003: a string key expected"},
      {kProlog + "im:f({\"a\" 1})", "XPST0003: \":\" expected"},
      {kProlog + "im:f(xs:unsignedLong({}))", "XPST0017"},
      {kProlog + "im:f(1.5e)", "XPST0003: a malformed number"},
      {kProlog + "im:f(1, 2", "XPST0003"},
      {kProlog + "im:f($x)", "XPST0003: an unexpected character \"$\""},
      {kProlog + std::string("im:f(\"a\0b\")", 12), "XPST0003: a NUL byte"},
      {kProlog + "im:f(\"a\xFF\")", "XPST0003: bytes that are not UTF-8 at offset 48"},
      {kProlog + "im:f(\"\xC3\")", "XPST0003: bytes that are not UTF-8 at offset 47"},
      {kProlog + "im:f(\"\xED\xA0\x80\")", "XPST0003: bytes that are not UTF-8"},
      {kProlog + "im:f(" + std::string(100, '(') + std::string(100, ')') + ")", "nested too deeply"},
      {std::string(40, '(') + ":" , "XPST0003"},
  };
  for (const auto& c : cases) {
    nsXQueryCall call;
    call.mLocalName = "untouched";
    std::string error;
    EXPECT_FALSE(NS_ParseXQuery(c.mText, &call, &error)) << c.mText;
    EXPECT_NE(error.find(c.mExpected), std::string::npos) << c.mText << "\n" << error;
    EXPECT_EQ(call.mLocalName, "untouched");
  }
}

}  // namespace
