// The document node, its XML declaration state, and the DOM implementation.
#include "nsDOMDocument.h"

#include "nsDOMCID.h"
#include "nsDOMCharacterData.h"
#include "nsDOMDocumentType.h"
#include "nsDOMElement.h"
#include "nsILoadGroup.h"
#include "nsIURI.h"
#include "nsNetUtil.h"
#include "nsWeakReferenceUtils.h"

namespace {

bool IsXMLSpace(char16_t aChar) { return aChar == ' ' || aChar == '\t' || aChar == '\n' || aChar == '\r'; }

// A cursor over pseudo-attribute text.
class PseudoAttributeReader {
 public:
  explicit PseudoAttributeReader(const nsAString& aText)
      : mCur(aText.BeginReading()), mEnd(aText.EndReading()) {}

  bool SkipSpace() {
    const char16_t* start = mCur;
    while (mCur < mEnd && IsXMLSpace(*mCur)) ++mCur;
    return mCur != start;
  }
  bool AtEnd() const { return mCur == mEnd; }
  // Reads name = "value"; false when the text does not start with aName.
  bool Read(const char* aName, nsString& aValue) {
    const char16_t* p = mCur;
    for (const char* n = aName; *n; ++n, ++p)
      if (p == mEnd || *p != char16_t(*n)) return false;
    while (p < mEnd && IsXMLSpace(*p)) ++p;
    if (p == mEnd || *p != '=') return false;
    ++p;
    while (p < mEnd && IsXMLSpace(*p)) ++p;
    if (p == mEnd || (*p != '"' && *p != '\'')) return false;
    char16_t quote = *p++;
    const char16_t* valueStart = p;
    while (p < mEnd && *p != quote) ++p;
    if (p == mEnd) return false;
    aValue.Assign(valueStart, uint32_t(p - valueStart));
    mCur = p + 1;
    return true;
  }

 private:
  const char16_t* mCur;
  const char16_t* mEnd;
};

bool IsVersion(const nsString& aValue) {
  if (aValue.Length() < 3 || aValue[0] != '1' || aValue[1] != '.') return false;
  for (uint32_t i = 2; i < aValue.Length(); ++i)
    if (aValue[i] < '0' || aValue[i] > '9') return false;
  return true;
}

bool IsEncodingName(const nsString& aValue) {
  if (aValue.IsEmpty()) return false;
  for (uint32_t i = 0; i < aValue.Length(); ++i) {
    char16_t c = aValue[i];
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (i == 0 ? !letter : !(letter || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-'))
      return false;
  }
  return true;
}

}  // namespace

bool NS_ParseXMLDeclarationData(const nsAString& aData, nsXMLDeclaration& aResult) {
  PseudoAttributeReader reader(aData);
  nsXMLDeclaration decl;
  decl.mPresent = true;
  reader.SkipSpace();
  if (!reader.Read("version", decl.mVersion) || !IsVersion(decl.mVersion)) return false;
  bool spaced = reader.SkipSpace();
  if (spaced && reader.Read("encoding", decl.mEncoding)) {
    if (!IsEncodingName(decl.mEncoding)) return false;
    spaced = reader.SkipSpace();
  }
  nsString standalone;
  if (spaced && reader.Read("standalone", standalone)) {
    if (standalone.EqualsLiteral("yes"))
      decl.mStandalone = nsIDocument::kStandaloneYes;
    else if (standalone.EqualsLiteral("no"))
      decl.mStandalone = nsIDocument::kStandaloneNo;
    else
      return false;
    reader.SkipSpace();
  }
  if (!reader.AtEnd()) return false;
  aResult = decl;
  return true;
}

nsDOMDocument::nsDOMDocument(bool aIsHTML)
    : nsNodeT(nsIDOMNode::DOCUMENT_NODE, this), mCharacterSet("UTF-8"), mIsHTML(aIsHTML) {}

nsDOMDocument::~nsDOMDocument() {
  // Nodes that outlive the document must not point at it; the base destructor then lets the
  // children go.
  ForgetOwnerDocDeep();
}

NS_IMETHODIMP nsDOMDocument::QueryInterface(REFNSIID aIID, void** aInstancePtr) {
  if (!aInstancePtr) return NS_ERROR_NULL_POINTER;
  if (aIID.Equals(NS_GET_IID(nsNode))) {
    AddRef();
    *aInstancePtr = static_cast<nsNode*>(this);
    return NS_OK;
  }
  return ns_detail::TableQI<nsDOMDocument, nsIDOMDocument, nsIDOMNode, nsIDocument>(this, aIID, aInstancePtr);
}

already_AddRefed<nsNode> nsDOMDocument::CloneSelf(nsDOMDocument*) const {
  RefPtr<nsDOMDocument> copy = new nsDOMDocument(mIsHTML);
  copy->mDeclaration = mDeclaration;
  copy->mCharacterSet = mCharacterSet;
  copy->mDocumentURI = mDocumentURI;
  return copy.forget();
}

nsDOMElement* nsDOMDocument::GetRootElement() const {
  for (const auto& child : mChildren)
    if (child->IsElement()) return static_cast<nsDOMElement*>(child.get());
  return nullptr;
}

void nsDOMDocument::ChildInserted(nsNode* aChild) {
  // An "xml" processing instruction given to the document is its declaration: keep it as state
  // so that the serializer writes one declaration, not two.
  if (aChild->NodeType() != nsIDOMNode::PROCESSING_INSTRUCTION_NODE) return;
  auto* pi = static_cast<nsDOMProcessingInstruction*>(aChild);
  if (pi->Target().EqualsLiteral("xml")) NS_ParseXMLDeclarationData(pi->Data(), mDeclaration);
}

void nsDOMDocument::Reset() {
  RemoveAllChildren();
  mDeclaration = nsXMLDeclaration();
  mCharacterSet.AssignLiteral("UTF-8");
}

void nsDOMDocument::BecomeParserError(const nsAString& aMessage) {
  RefPtr<nsDOMDocument> keep(this);
  RemoveAllChildren();
  mDeclaration = nsXMLDeclaration();
  RefPtr<nsNodeInfo> info = new nsNodeInfo(NS_LITERAL_STRING(NS_PARSERERROR_NAMESPACE), EmptyString(),
                                           NS_LITERAL_STRING("parsererror"));
  RefPtr<nsDOMElement> root = new nsDOMElement(this, info);
  RefPtr<nsDOMText> text = new nsDOMText(this, aMessage);
  root->AppendChildUnchecked(text);
  AppendChildUnchecked(root);
}

// ---- nsIDOMDocument ---------------------------------------------------------------------------

nsresult nsDOMDocument::GetDoctype(nsIDOMDocumentType** aDoctype) {
  for (const auto& child : mChildren)
    if (child->NodeType() == nsIDOMNode::DOCUMENT_TYPE_NODE) return NS_HandOutNode(child.get(), aDoctype);
  return NS_HandOutNode(nullptr, aDoctype);
}

nsresult nsDOMDocument::GetImplementation(nsIDOMDOMImplementation** aImplementation) {
  if (!aImplementation) return NS_ERROR_NULL_POINTER;
  RefPtr<nsDOMImplementation> impl = new nsDOMImplementation();
  impl.forget(aImplementation);
  return NS_OK;
}

nsresult nsDOMDocument::GetDocumentElement(nsIDOMElement** aDocumentElement) {
  return NS_HandOutNode(GetRootElement(), aDocumentElement);
}

nsresult nsDOMDocument::CreateElement(const nsAString& aTagName, nsIDOMElement** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  RefPtr<nsNodeInfo> info;
  nsresult rv;
  if (mIsHTML) {
    // HTML documents make XHTML elements and fold names to lower case, as their parser does.
    rv = NS_CheckXMLName(aTagName);
    if (NS_FAILED(rv)) return rv;
    nsString lower(aTagName);
    lower.ToLowerCaseASCII();
    info = new nsNodeInfo(NS_LITERAL_STRING(NS_XHTML_NAMESPACE), EmptyString(), lower);
  } else {
    rv = NS_MakeNodeInfo(aTagName, getter_AddRefs(info));
    if (NS_FAILED(rv)) return rv;
  }
  RefPtr<nsDOMElement> element = new nsDOMElement(this, info);
  element.forget(aResult);
  return NS_OK;
}

nsresult nsDOMDocument::CreateDocumentFragment(nsIDOMDocumentFragment** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  RefPtr<nsDOMDocumentFragment> fragment = new nsDOMDocumentFragment(this);
  fragment.forget(aResult);
  return NS_OK;
}

nsresult nsDOMDocument::CreateTextNode(const nsAString& aData, nsIDOMText** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  RefPtr<nsDOMText> text = new nsDOMText(this, aData);
  text.forget(aResult);
  return NS_OK;
}

nsresult nsDOMDocument::CreateComment(const nsAString& aData, nsIDOMComment** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  RefPtr<nsDOMComment> comment = new nsDOMComment(this, aData);
  comment.forget(aResult);
  return NS_OK;
}

nsresult nsDOMDocument::CreateCDATASection(const nsAString& aData, nsIDOMCDATASection** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  RefPtr<nsDOMCDATASection> cdata = new nsDOMCDATASection(this, aData);
  cdata.forget(aResult);
  return NS_OK;
}

nsresult nsDOMDocument::CreateProcessingInstruction(const nsAString& aTarget, const nsAString& aData,
                                                    nsIDOMProcessingInstruction** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  nsresult rv = NS_CheckXMLName(aTarget);
  if (NS_FAILED(rv)) return rv;
  if (aData.Find("?>") >= 0) return NS_ERROR_DOM_INVALID_CHARACTER_ERR;
  RefPtr<nsDOMProcessingInstruction> pi = new nsDOMProcessingInstruction(this, aTarget, aData);
  pi.forget(aResult);
  return NS_OK;
}

nsresult nsDOMDocument::CreateAttribute(const nsAString& aName, nsIDOMAttr** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  RefPtr<nsNodeInfo> info;
  nsresult rv = NS_MakeNodeInfo(aName, getter_AddRefs(info));
  if (NS_FAILED(rv)) return rv;
  RefPtr<nsDOMAttr> attr = new nsDOMAttr(this, info, EmptyString());
  attr.forget(aResult);
  return NS_OK;
}

nsresult nsDOMDocument::GetElementsByTagName(const nsAString& aTagName, nsIDOMNodeList** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  NS_CollectElements(this, true, EmptyString(), aTagName, aResult);
  return NS_OK;
}

nsresult nsDOMDocument::ImportNode(nsIDOMNode* aImportedNode, bool aDeep, nsIDOMNode** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  nsNode* source = nsNode::FromDOM(aImportedNode);
  if (!source) return aImportedNode ? NS_ERROR_DOM_NOT_SUPPORTED_ERR : NS_ERROR_NULL_POINTER;
  if (source->NodeType() == nsIDOMNode::DOCUMENT_NODE) return NS_ERROR_DOM_NOT_SUPPORTED_ERR;
  RefPtr<nsNode> copy = source->Clone(this, aDeep);
  return NS_HandOutNode(copy.get(), aResult);
}

nsresult nsDOMDocument::CreateElementNS(const nsAString& aNamespaceURI, const nsAString& aQualifiedName,
                                        nsIDOMElement** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  RefPtr<nsNodeInfo> info;
  nsresult rv = NS_MakeNodeInfoNS(aNamespaceURI, aQualifiedName, getter_AddRefs(info));
  if (NS_FAILED(rv)) return rv;
  RefPtr<nsDOMElement> element = new nsDOMElement(this, info);
  element.forget(aResult);
  return NS_OK;
}

nsresult nsDOMDocument::CreateAttributeNS(const nsAString& aNamespaceURI, const nsAString& aQualifiedName,
                                          nsIDOMAttr** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  RefPtr<nsNodeInfo> info;
  nsresult rv = NS_MakeNodeInfoNS(aNamespaceURI, aQualifiedName, getter_AddRefs(info));
  if (NS_FAILED(rv)) return rv;
  RefPtr<nsDOMAttr> attr = new nsDOMAttr(this, info, EmptyString());
  attr.forget(aResult);
  return NS_OK;
}

nsresult nsDOMDocument::GetElementsByTagNameNS(const nsAString& aNamespaceURI, const nsAString& aLocalName,
                                               nsIDOMNodeList** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  NS_CollectElements(this, false, aNamespaceURI, aLocalName, aResult);
  return NS_OK;
}

nsresult nsDOMDocument::AdoptNode(nsIDOMNode* aSource, nsIDOMNode** aResult) {
  nsNode* source = nsNode::FromDOM(aSource);
  if (!source) return aSource ? NS_ERROR_DOM_NOT_SUPPORTED_ERR : NS_ERROR_NULL_POINTER;
  if (source->NodeType() == nsIDOMNode::DOCUMENT_NODE) return NS_ERROR_DOM_NOT_SUPPORTED_ERR;
  RefPtr<nsNode> keep(source);
  if (source->NodeType() == nsIDOMNode::ATTRIBUTE_NODE) {
    auto* attr = static_cast<nsDOMAttr*>(source);
    if (nsDOMElement* owner = attr->OwnerElement()) owner->RemoveAttributeNodeImpl(attr);
  } else if (nsNode* parent = source->GetParent()) {
    parent->RemoveChildNode(source);
  }
  source->SetOwnerDocDeep(this);
  if (aResult) NS_ADDREF(*aResult = aSource);
  return NS_OK;
}

nsresult nsDOMDocument::GetDocumentURI(nsAString& aDocumentURI) {
  CopyUTF8toUTF16Platform(mDocumentURI, aDocumentURI);
  return NS_OK;
}

// ---- nsIDocument (StartDocumentLoad is with the parser listener) -------------------------------

nsresult nsDOMDocument::SetXMLDeclaration(const char16_t* aVersion, const char16_t* aEncoding,
                                          int32_t aStandalone) {
  nsXMLDeclaration decl;
  if (aVersion && *aVersion) {
    decl.mPresent = true;
    decl.mVersion.Assign(aVersion);
    if (aEncoding) decl.mEncoding.Assign(aEncoding);
    if (aStandalone == kStandaloneNo || aStandalone == kStandaloneYes) decl.mStandalone = aStandalone;
  }
  mDeclaration = decl;
  return NS_OK;
}

nsresult nsDOMDocument::GetXMLDeclaration(nsAString& aVersion, nsAString& aEncoding, nsAString& aStandalone) {
  aVersion.Truncate();
  aEncoding.Truncate();
  aStandalone.Truncate();
  if (!mDeclaration.mPresent) return NS_OK;
  aVersion.Assign(mDeclaration.mVersion);
  aEncoding.Assign(mDeclaration.mEncoding);
  if (mDeclaration.mStandalone == kStandaloneYes)
    aStandalone.AssignLiteral("yes");
  else if (mDeclaration.mStandalone == kStandaloneNo)
    aStandalone.AssignLiteral("no");
  return NS_OK;
}

nsresult nsDOMDocument::SetDocumentCharacterSet(const nsACString& aCharSetID) {
  mCharacterSet.Assign(aCharSetID);
  return NS_OK;
}

nsresult nsDOMDocument::GetDocumentCharacterSet(nsACString& aCharSetID) {
  aCharSetID.Assign(mCharacterSet);
  return NS_OK;
}

nsresult nsDOMDocument::SetDocumentURI(const nsACString& aURI) {
  mDocumentURI.Assign(aURI);
  return NS_OK;
}

nsresult nsDOMDocument::GetDocumentURISpec(nsACString& aURI) {
  aURI.Assign(mDocumentURI);
  return NS_OK;
}

already_AddRefed<nsILoadGroup> nsDOMDocument::GetDocumentLoadGroup() {
  nsCOMPtr<nsILoadGroup> group;
  if (mDocumentLoadGroup) group = do_QueryReferent(mDocumentLoadGroup);
  return group.forget();
}

nsresult nsDOMDocument::SetDocumentLoadGroup(nsILoadGroup* aLoadGroup) {
  if (!aLoadGroup) {
    mDocumentLoadGroup = nullptr;
    return NS_OK;
  }
  nsCOMPtr<nsIWeakReference> weak = do_GetWeakReference(aLoadGroup);
  if (!weak) return NS_ERROR_INVALID_ARG;
  mDocumentLoadGroup = weak;
  return NS_OK;
}

already_AddRefed<nsIURI> nsDOMDocument::GetDocBaseURI() {
  nsCOMPtr<nsIURI> base = mBaseURI;
  if (!base && !mDocumentURI.IsEmpty() && NS_FAILED(NS_NewURI(getter_AddRefs(base), mDocumentURI))) base = nullptr;
  return base.forget();
}

nsresult nsDOMDocument::SetBaseURI(nsIURI* aURI) {
  mBaseURI = aURI;
  return NS_OK;
}

// ---- nsDOMImplementation ------------------------------------------------------------------------

NS_IMPL_ISUPPORTS(nsDOMImplementation, nsIDOMDOMImplementation)

nsresult nsDOMImplementation::HasFeature(const nsAString& aFeature, const nsAString& aVersion, bool* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = aFeature.LowerCaseEqualsLiteral("core") || aFeature.LowerCaseEqualsLiteral("xml");
  return NS_OK;
}

nsresult nsDOMImplementation::CreateDocumentType(const nsAString& aQualifiedName, const nsAString& aPublicId,
                                                 const nsAString& aSystemId, nsIDOMDocumentType** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  nsresult rv = NS_CheckXMLName(aQualifiedName);
  if (NS_FAILED(rv)) return rv;
  RefPtr<nsDOMDocumentType> doctype = new nsDOMDocumentType(nullptr, aQualifiedName, aPublicId, aSystemId);
  doctype.forget(aResult);
  return NS_OK;
}

nsresult nsDOMImplementation::CreateDocument(const nsAString& aNamespaceURI, const nsAString& aQualifiedName,
                                             nsIDOMDocumentType* aDoctype, nsIDOMDocument** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  nsNode* doctype = nsNode::FromDOM(aDoctype);
  if (aDoctype && (!doctype || doctype->NodeType() != nsIDOMNode::DOCUMENT_TYPE_NODE))
    return NS_ERROR_DOM_NOT_SUPPORTED_ERR;
  if (doctype && (doctype->OwnerDoc() || doctype->GetParent())) return NS_ERROR_DOM_WRONG_DOCUMENT_ERR;
  RefPtr<nsNodeInfo> info;
  if (!aQualifiedName.IsEmpty()) {
    nsresult rv = NS_MakeNodeInfoNS(aNamespaceURI, aQualifiedName, getter_AddRefs(info));
    if (NS_FAILED(rv)) return rv;
  } else if (!aNamespaceURI.IsEmpty()) {
    return NS_ERROR_DOM_NAMESPACE_ERR;
  }
  RefPtr<nsDOMDocument> doc = new nsDOMDocument();
  if (doctype) {
    nsresult rv = doc->InsertChild(doctype, nullptr);
    if (NS_FAILED(rv)) return rv;
  }
  if (info) {
    RefPtr<nsDOMElement> root = new nsDOMElement(doc, info);
    doc->AppendChildUnchecked(root);
  }
  doc.forget(aResult);
  return NS_OK;
}
