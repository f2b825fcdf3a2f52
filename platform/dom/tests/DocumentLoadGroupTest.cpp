// A document's load group (held weakly) and base URI, and the window that answers the document.
#include <gtest/gtest.h>

#include "QmTestSupport.h"
#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsDOMCID.h"
#include "nsIDocument.h"
#include "nsILoadGroup.h"
#include "nsIURI.h"
#include "nsJSTestContext.h"
#include "nsNetCID.h"
#include "nsNetUtil.h"
#include "nsPIDOMWindow.h"

namespace {

std::string SpecOf(nsIURI* aURI) {
  nsCString spec;
  if (aURI) aURI->GetSpec(spec);
  return std::string(spec.BeginReading(), spec.Length());
}

TEST(DocumentLoadGroup, HeldWeaklyAndGoneWithItsOwner) {
  nsCOMPtr<nsIDocument> document = do_CreateInstance(NS_XMLDOCUMENT_CONTRACTID);
  ASSERT_TRUE(document);
  EXPECT_FALSE(nsCOMPtr<nsILoadGroup>(document->GetDocumentLoadGroup()));
  nsCOMPtr<nsILoadGroup> group = do_CreateInstance(NS_LOADGROUP_CONTRACTID);
  ASSERT_EQ(document->SetDocumentLoadGroup(group), NS_OK);
  nsCOMPtr<nsILoadGroup> held = document->GetDocumentLoadGroup();
  EXPECT_EQ(held.get(), group.get());
  held = nullptr;
  group = nullptr;  // the owner lets go: the document does not keep the group alive
  EXPECT_FALSE(nsCOMPtr<nsILoadGroup>(document->GetDocumentLoadGroup()));
  EXPECT_EQ(document->SetDocumentLoadGroup(nullptr), NS_OK);
}

TEST(DocumentLoadGroup, BaseURIIsTheSetOneElseTheDocumentURI) {
  nsCOMPtr<nsIDocument> document = do_CreateInstance(NS_XMLDOCUMENT_CONTRACTID);
  ASSERT_TRUE(document);
  EXPECT_FALSE(nsCOMPtr<nsIURI>(document->GetDocBaseURI()));  // made in memory: nothing to resolve against
  document->SetDocumentURI(NS_LITERAL_CSTRING("file:///decks/index.xml"));
  nsCOMPtr<nsIURI> base = document->GetDocBaseURI();
  EXPECT_EQ(SpecOf(base), "file:///decks/index.xml");
  nsCOMPtr<nsIURI> folder;
  ASSERT_EQ(NS_NewURI(getter_AddRefs(folder), NS_LITERAL_CSTRING("file:///elsewhere/")), NS_OK);
  document->SetBaseURI(folder);
  base = document->GetDocBaseURI();
  EXPECT_EQ(SpecOf(base), "file:///elsewhere/");
  document->SetBaseURI(nullptr);
  base = document->GetDocBaseURI();
  EXPECT_EQ(SpecOf(base), "file:///decks/index.xml");
}

TEST(DocumentLoadGroup, TestWindowAnswersItsDocumentWithoutMakingOne) {
  nsCOMPtr<nsIDocument> document = do_CreateInstance(NS_XMLDOCUMENT_CONTRACTID);
  nsJSTestContext::Options options;
  options.makeWindow = true;
  options.document = document;
  nsJSTestContext withDocument(options);
  nsCOMPtr<nsPIDOMWindow> window = do_QueryInterface(withDocument.window());
  ASSERT_TRUE(window);
  EXPECT_EQ(window->GetExtantDoc(), document.get());

  nsJSTestContext::Options bare;
  bare.makeWindow = true;
  nsJSTestContext withoutDocument(bare);
  nsCOMPtr<nsPIDOMWindow> empty = do_QueryInterface(withoutDocument.window());
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->GetExtantDoc(), nullptr);
}

}  // namespace
