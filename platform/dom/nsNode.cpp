// The tree shared by every DOM node: navigation, checked mutation, copies and comparisons.
#include "nsNode.h"

#include <utility>

#include "nsBlockArena.h"
#include "nsDOMAttr.h"
#include "nsDOMCharacterData.h"
#include "nsDOMDocument.h"
#include "nsDOMDocumentType.h"
#include "nsDOMElement.h"
#include "nsDOMNodeList.h"
#include "nsIDOMNamedNodeMap.h"

namespace {

bool CanHaveChildren(uint16_t aType) {
  return aType == nsIDOMNode::ELEMENT_NODE || aType == nsIDOMNode::DOCUMENT_NODE ||
         aType == nsIDOMNode::DOCUMENT_FRAGMENT_NODE;
}

// Destroying a node releases its children; nested releases would recurse once per tree level
// (and once per sibling for some shapes), so a deep tree built through the DOM could exhaust
// the stack. The outermost destruction instead collects the children of every node destroyed
// while it runs and releases them one after another.
thread_local std::vector<RefPtr<nsNode>>* sPendingRelease = nullptr;

}  // namespace

nsNode::nsNode(uint16_t aNodeType, nsDOMDocument* aOwnerDoc)
    : mNodeType(aNodeType), mOwnerDoc(aOwnerDoc) {
  UpdateDocumentHold();
}

nsNode::~nsNode() {
  if (mChildren.empty()) return;
  for (auto& child : mChildren) {
    child->mParent = nullptr;
    child->UpdateDocumentHold();
  }
  if (sPendingRelease) {
    for (auto& child : mChildren) sPendingRelease->push_back(std::move(child));
    mChildren.clear();
    return;
  }
  std::vector<RefPtr<nsNode>> pending(std::make_move_iterator(mChildren.begin()),
                                      std::make_move_iterator(mChildren.end()));
  mChildren.clear();
  sPendingRelease = &pending;
  while (!pending.empty()) {
    RefPtr<nsNode> node = std::move(pending.back());
    pending.pop_back();
    node = nullptr;
  }
  sPendingRelease = nullptr;
}

void nsNode::SetArena(nsBlockArena* aArena) {
  mArena = aArena;
  aArena->AddRef();
}

void nsNode::Destroy(nsNode* aNode) {
  nsBlockArena* arena = aNode->mArena;
  if (!arena) {
    delete aNode;
    return;
  }
  // The arena's blocks are given back whole, when the last node made in them is gone.
  aNode->~nsNode();
  arena->Release();
}

nsNode* nsNode::FromDOM(nsISupports* aNode) {
  if (!aNode) return nullptr;
  void* raw = nullptr;
  if (NS_FAILED(aNode->QueryInterface(NS_GET_IID(nsNode), &raw)) || !raw) return nullptr;
  nsNode* node = static_cast<nsNode*>(raw);
  // The caller's reference keeps the node alive for the call.
  node->Release();
  return node;
}

nsNode* nsNode::NextInTree(const nsNode* aRoot) const {
  if (!mChildren.empty()) return mChildren.front().get();
  const nsNode* node = this;
  while (node && node != aRoot) {
    if (nsNode* next = node->NextSibling()) return next;
    node = node->mParent;
  }
  return nullptr;
}

void nsNode::UpdateDocumentHold() {
  nsIDOMDocument* want = nullptr;
  if (mNodeType != nsIDOMNode::DOCUMENT_NODE && mOwnerDoc && !IsOwned()) want = mOwnerDoc;
  if (mDocHold.get() != want) mDocHold = want;
}

void nsNode::SetOwnerDocDeep(nsDOMDocument* aDoc) {
  for (nsNode* node = this; node; node = node->NextInTree(this)) {
    node->mOwnerDoc = aDoc;
    if (node->IsElement()) static_cast<nsDOMElement*>(node)->SetAttributesOwnerDoc(aDoc);
  }
  UpdateDocumentHold();
}

void nsNode::ForgetOwnerDocDeep() {
  for (nsNode* node = this; node; node = node->NextInTree(this)) {
    node->mOwnerDoc = nullptr;
    node->mDocHold = nullptr;
    if (node->IsElement()) static_cast<nsDOMElement*>(node)->SetAttributesOwnerDoc(nullptr);
  }
}

void nsNode::Renumber(uint32_t aFrom) {
  for (uint32_t i = aFrom; i < mChildren.size(); ++i) mChildren[i]->mIndexInParent = i;
}

void nsNode::AppendChildUnchecked(nsNode* aChild) {
  aChild->mParent = this;
  aChild->mIndexInParent = uint32_t(mChildren.size());
  mChildren.emplace_back(aChild);
  aChild->UpdateDocumentHold();
  ChildInserted(aChild);
}

void nsNode::AppendChildrenUnchecked(std::vector<RefPtr<nsNode>>& aChildren) {
  mChildren.reserve(mChildren.size() + aChildren.size());
  for (auto& child : aChildren) {
    nsNode* node = child.get();
    node->mParent = this;
    node->mIndexInParent = uint32_t(mChildren.size());
    mChildren.push_back(std::move(child));
    node->UpdateDocumentHold();
    ChildInserted(node);
  }
  aChildren.clear();
}

void nsNode::DetachChild(nsNode* aChild) {
  RefPtr<nsNode> keep(aChild);
  uint32_t index = aChild->mIndexInParent;
  mChildren.erase(mChildren.begin() + index);
  Renumber(index);
  aChild->mParent = nullptr;
  aChild->mIndexInParent = 0;
  aChild->UpdateDocumentHold();
}

void nsNode::RemoveAllChildren() {
  nsCOMPtr<nsIDOMDocument> keepDoc(mOwnerDoc);
  std::vector<RefPtr<nsNode>> old;
  old.swap(mChildren);
  for (auto& child : old) {
    child->mParent = nullptr;
    child->mIndexInParent = 0;
    child->UpdateDocumentHold();
  }
}

nsresult nsNode::CheckInsertion(nsNode* aNew, nsNode* aChild, bool aReplacing) const {
  if (!CanHaveChildren(mNodeType)) return NS_ERROR_DOM_HIERARCHY_REQUEST_ERR;
  // Only a node with children can be an ancestor; skipping the walk for leaves keeps building a
  // deep tree from the bottom linear.
  if (aNew == this) return NS_ERROR_DOM_HIERARCHY_REQUEST_ERR;
  if (!aNew->mChildren.empty()) {
    for (const nsNode* ancestor = mParent; ancestor; ancestor = ancestor->mParent)
      if (ancestor == aNew) return NS_ERROR_DOM_HIERARCHY_REQUEST_ERR;
  }
  if (aChild && aChild->mParent != this) return NS_ERROR_DOM_NOT_FOUND_ERR;

  const uint16_t type = aNew->mNodeType;
  switch (type) {
    case nsIDOMNode::DOCUMENT_FRAGMENT_NODE:
    case nsIDOMNode::DOCUMENT_TYPE_NODE:
    case nsIDOMNode::ELEMENT_NODE:
    case nsIDOMNode::TEXT_NODE:
    case nsIDOMNode::CDATA_SECTION_NODE:
    case nsIDOMNode::PROCESSING_INSTRUCTION_NODE:
    case nsIDOMNode::COMMENT_NODE:
      break;
    default:
      return NS_ERROR_DOM_HIERARCHY_REQUEST_ERR;
  }
  const bool intoDocument = mNodeType == nsIDOMNode::DOCUMENT_NODE;
  if (type == nsIDOMNode::DOCUMENT_TYPE_NODE && !intoDocument) return NS_ERROR_DOM_HIERARCHY_REQUEST_ERR;

  // The node must belong to this node's document; a doctype made by the implementation belongs
  // to none yet and is taken in.
  const nsDOMDocument* doc = intoDocument ? static_cast<const nsDOMDocument*>(this) : mOwnerDoc;
  if (aNew->mOwnerDoc != doc && !(type == nsIDOMNode::DOCUMENT_TYPE_NODE && !aNew->mOwnerDoc))
    return NS_ERROR_DOM_WRONG_DOCUMENT_ERR;

  if (intoDocument) {
    auto countOthers = [&](uint16_t aType) {
      uint32_t n = 0;
      for (const auto& child : mChildren)
        if (child->mNodeType == aType && !(aReplacing && child.get() == aChild)) ++n;
      return n;
    };
    if (type == nsIDOMNode::TEXT_NODE || type == nsIDOMNode::CDATA_SECTION_NODE)
      return NS_ERROR_DOM_HIERARCHY_REQUEST_ERR;
    if (type == nsIDOMNode::ELEMENT_NODE && countOthers(nsIDOMNode::ELEMENT_NODE) > 0)
      return NS_ERROR_DOM_HIERARCHY_REQUEST_ERR;
    if (type == nsIDOMNode::DOCUMENT_TYPE_NODE && countOthers(nsIDOMNode::DOCUMENT_TYPE_NODE) > 0)
      return NS_ERROR_DOM_HIERARCHY_REQUEST_ERR;
    if (type == nsIDOMNode::DOCUMENT_FRAGMENT_NODE) {
      uint32_t elements = 0;
      for (const auto& child : aNew->mChildren) {
        if (child->mNodeType == nsIDOMNode::ELEMENT_NODE) ++elements;
        if (child->mNodeType == nsIDOMNode::TEXT_NODE ||
            child->mNodeType == nsIDOMNode::CDATA_SECTION_NODE)
          return NS_ERROR_DOM_HIERARCHY_REQUEST_ERR;
      }
      if (elements > 1 || (elements == 1 && countOthers(nsIDOMNode::ELEMENT_NODE) > 0))
        return NS_ERROR_DOM_HIERARCHY_REQUEST_ERR;
    }
  }
  return NS_OK;
}

void nsNode::InsertChecked(nsNode* aNew, nsNode* aRef) {
  RefPtr<nsNode> keep(aNew);
  if (aNew->mParent) aNew->mParent->DetachChild(aNew);
  if (aNew->mNodeType == nsIDOMNode::DOCUMENT_TYPE_NODE && !aNew->mOwnerDoc)
    aNew->SetOwnerDocDeep(mOwnerDoc);
  uint32_t index = aRef ? aRef->mIndexInParent : uint32_t(mChildren.size());
  mChildren.emplace(mChildren.begin() + index, aNew);
  aNew->mParent = this;
  Renumber(index);
  aNew->UpdateDocumentHold();
  ChildInserted(aNew);
}

nsresult nsNode::InsertChild(nsNode* aNew, nsNode* aRef) {
  if (!aNew) return NS_ERROR_NULL_POINTER;
  nsresult rv = CheckInsertion(aNew, aRef, false);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIDOMDocument> keepDoc(mOwnerDoc);
  RefPtr<nsNode> keep(aNew);
  if (aNew->mNodeType == nsIDOMNode::DOCUMENT_FRAGMENT_NODE) {
    std::vector<RefPtr<nsNode>> moved(aNew->mChildren.begin(), aNew->mChildren.end());
    aNew->RemoveAllChildren();
    for (auto& child : moved) InsertChecked(child, aRef);
    return NS_OK;
  }
  if (aRef == aNew) aRef = aNew->NextSibling();
  InsertChecked(aNew, aRef);
  return NS_OK;
}

nsresult nsNode::ReplaceChildNode(nsNode* aNew, nsNode* aOld) {
  if (!aNew || !aOld) return NS_ERROR_NULL_POINTER;
  nsresult rv = CheckInsertion(aNew, aOld, true);
  if (NS_FAILED(rv)) return rv;
  if (aNew == aOld) return NS_OK;
  nsCOMPtr<nsIDOMDocument> keepDoc(mOwnerDoc);
  RefPtr<nsNode> keepNew(aNew);
  RefPtr<nsNode> keepOld(aOld);
  nsNode* ref = aOld->NextSibling();
  if (ref == aNew) ref = aNew->NextSibling();
  DetachChild(aOld);
  if (aNew->mNodeType == nsIDOMNode::DOCUMENT_FRAGMENT_NODE) {
    std::vector<RefPtr<nsNode>> moved(aNew->mChildren.begin(), aNew->mChildren.end());
    aNew->RemoveAllChildren();
    for (auto& child : moved) InsertChecked(child, ref);
  } else {
    InsertChecked(aNew, ref);
  }
  return NS_OK;
}

nsresult nsNode::RemoveChildNode(nsNode* aOld) {
  if (!aOld) return NS_ERROR_NULL_POINTER;
  if (aOld->mParent != this) return NS_ERROR_DOM_NOT_FOUND_ERR;
  nsCOMPtr<nsIDOMDocument> keepDoc(mOwnerDoc);
  DetachChild(aOld);
  return NS_OK;
}

void nsNode::AppendSubtreeText(nsAString& aResult) const {
  for (const nsNode* node = this; node; node = node->NextInTree(this)) {
    if (node->mNodeType == nsIDOMNode::TEXT_NODE || node->mNodeType == nsIDOMNode::CDATA_SECTION_NODE)
      aResult.Append(*node->CharacterData());
  }
}

already_AddRefed<nsNode> nsNode::Clone(nsDOMDocument* aOwner, bool aDeep) const {
  RefPtr<nsNode> root = CloneSelf(aOwner);
  if (!aDeep || !root) return root.forget();
  // A copied document owns the copies of its children.
  nsDOMDocument* owner =
      mNodeType == nsIDOMNode::DOCUMENT_NODE ? static_cast<nsDOMDocument*>(root.get()) : aOwner;
  std::vector<std::pair<const nsNode*, nsNode*>> stack{{this, root.get()}};
  while (!stack.empty()) {
    auto [source, copy] = stack.back();
    stack.pop_back();
    for (const auto& child : source->mChildren) {
      RefPtr<nsNode> childCopy = child->CloneSelf(owner);
      copy->AppendChildUnchecked(childCopy);
      if (!child->mChildren.empty()) stack.emplace_back(child.get(), childCopy.get());
    }
  }
  return root.forget();
}

// ---- nsIDOMNode --------------------------------------------------------------------------------

nsresult nsNode::DoGetNodeName(nsAString& aNodeName) {
  GetNodeNameImpl(aNodeName);
  return NS_OK;
}

nsresult nsNode::DoGetNodeValue(nsAString& aNodeValue) {
  if (!GetValueImpl(aNodeValue)) aNodeValue.SetIsVoid(true);
  return NS_OK;
}

nsresult nsNode::DoSetNodeValue(const nsAString& aNodeValue) {
  SetValueImpl(aNodeValue);
  return NS_OK;
}

nsresult nsNode::DoGetNodeType(uint16_t* aNodeType) {
  if (!aNodeType) return NS_ERROR_NULL_POINTER;
  *aNodeType = mNodeType;
  return NS_OK;
}

nsresult nsNode::DoGetParentNode(nsIDOMNode** aParentNode) { return NS_HandOutNode(mParent, aParentNode); }

nsresult nsNode::DoGetChildNodes(nsIDOMNodeList** aChildNodes) {
  if (!aChildNodes) return NS_ERROR_NULL_POINTER;
  RefPtr<nsDOMChildList> list = new nsDOMChildList(this);
  list.forget(aChildNodes);
  return NS_OK;
}

nsresult nsNode::DoGetFirstChild(nsIDOMNode** aFirstChild) { return NS_HandOutNode(ChildAt(0), aFirstChild); }

nsresult nsNode::DoGetLastChild(nsIDOMNode** aLastChild) {
  return NS_HandOutNode(mChildren.empty() ? nullptr : mChildren.back().get(), aLastChild);
}

nsresult nsNode::DoGetPreviousSibling(nsIDOMNode** aPreviousSibling) {
  return NS_HandOutNode(PreviousSibling(), aPreviousSibling);
}

nsresult nsNode::DoGetNextSibling(nsIDOMNode** aNextSibling) { return NS_HandOutNode(NextSibling(), aNextSibling); }

nsresult nsNode::DoGetAttributes(nsIDOMNamedNodeMap** aAttributes) {
  if (!aAttributes) return NS_ERROR_NULL_POINTER;
  *aAttributes = nullptr;
  if (IsElement()) static_cast<nsDOMElement*>(this)->GetAttributeMap(aAttributes);
  return NS_OK;
}

nsresult nsNode::DoGetOwnerDocument(nsIDOMDocument** aOwnerDocument) {
  if (!aOwnerDocument) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsIDOMDocument> doc;
  if (mNodeType != nsIDOMNode::DOCUMENT_NODE) doc = mOwnerDoc;
  doc.forget(aOwnerDocument);
  return NS_OK;
}

nsresult nsNode::DoInsertBefore(nsIDOMNode* aNewChild, nsIDOMNode* aRefChild, nsIDOMNode** aReturn) {
  nsNode* newChild = FromDOM(aNewChild);
  if (!newChild) return aNewChild ? NS_ERROR_DOM_WRONG_DOCUMENT_ERR : NS_ERROR_NULL_POINTER;
  nsNode* ref = FromDOM(aRefChild);
  if (aRefChild && !ref) return NS_ERROR_DOM_NOT_FOUND_ERR;
  nsresult rv = InsertChild(newChild, ref);
  if (NS_FAILED(rv)) return rv;
  if (aReturn) NS_ADDREF(*aReturn = aNewChild);
  return NS_OK;
}

nsresult nsNode::DoReplaceChild(nsIDOMNode* aNewChild, nsIDOMNode* aOldChild, nsIDOMNode** aReturn) {
  nsNode* newChild = FromDOM(aNewChild);
  if (!newChild) return aNewChild ? NS_ERROR_DOM_WRONG_DOCUMENT_ERR : NS_ERROR_NULL_POINTER;
  nsNode* oldChild = FromDOM(aOldChild);
  if (!oldChild) return aOldChild ? NS_ERROR_DOM_NOT_FOUND_ERR : NS_ERROR_NULL_POINTER;
  nsresult rv = ReplaceChildNode(newChild, oldChild);
  if (NS_FAILED(rv)) return rv;
  if (aReturn) NS_ADDREF(*aReturn = aOldChild);
  return NS_OK;
}

nsresult nsNode::DoRemoveChild(nsIDOMNode* aOldChild, nsIDOMNode** aReturn) {
  nsNode* oldChild = FromDOM(aOldChild);
  if (!oldChild) return aOldChild ? NS_ERROR_DOM_NOT_FOUND_ERR : NS_ERROR_NULL_POINTER;
  nsresult rv = RemoveChildNode(oldChild);
  if (NS_FAILED(rv)) return rv;
  if (aReturn) NS_ADDREF(*aReturn = aOldChild);
  return NS_OK;
}

nsresult nsNode::DoAppendChild(nsIDOMNode* aNewChild, nsIDOMNode** aReturn) {
  return DoInsertBefore(aNewChild, nullptr, aReturn);
}

nsresult nsNode::DoHasChildNodes(bool* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = !mChildren.empty();
  return NS_OK;
}

nsresult nsNode::DoCloneNode(bool aDeep, nsIDOMNode** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  RefPtr<nsNode> copy = Clone(mOwnerDoc, aDeep);
  if (!copy) return NS_ERROR_DOM_NOT_SUPPORTED_ERR;
  return NS_HandOutNode(copy.get(), aResult);
}

nsresult nsNode::DoGetNamespaceURI(nsAString& aNamespaceURI) {
  if (nsNodeInfo* info = GetNodeInfo())
    aNamespaceURI.Assign(info->NamespaceURI());
  else
    aNamespaceURI.Truncate();
  return NS_OK;
}

nsresult nsNode::DoGetPrefix(nsAString& aPrefix) {
  if (nsNodeInfo* info = GetNodeInfo())
    aPrefix.Assign(info->Prefix());
  else
    aPrefix.Truncate();
  return NS_OK;
}

nsresult nsNode::DoGetLocalName(nsAString& aLocalName) {
  if (nsNodeInfo* info = GetNodeInfo())
    aLocalName.Assign(info->LocalName());
  else
    aLocalName.Truncate();
  return NS_OK;
}

nsresult nsNode::DoHasAttributes(bool* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = IsElement() && static_cast<nsDOMElement*>(this)->AttributeCount() > 0;
  return NS_OK;
}

nsresult nsNode::DoGetTextContent(nsAString& aTextContent) {
  aTextContent.Truncate();
  switch (mNodeType) {
    case nsIDOMNode::ELEMENT_NODE:
    case nsIDOMNode::DOCUMENT_FRAGMENT_NODE:
      AppendSubtreeText(aTextContent);
      break;
    case nsIDOMNode::DOCUMENT_NODE:
    case nsIDOMNode::DOCUMENT_TYPE_NODE:
      aTextContent.SetIsVoid(true);
      break;
    default:
      GetValueImpl(aTextContent);
      break;
  }
  return NS_OK;
}

nsresult nsNode::DoSetTextContent(const nsAString& aTextContent) {
  switch (mNodeType) {
    case nsIDOMNode::ELEMENT_NODE:
    case nsIDOMNode::DOCUMENT_FRAGMENT_NODE: {
      nsCOMPtr<nsIDOMDocument> keepDoc(mOwnerDoc);
      RemoveAllChildren();
      if (!aTextContent.IsEmpty()) {
        RefPtr<nsNode> text = new nsDOMText(mOwnerDoc, aTextContent);
        AppendChildUnchecked(text);
      }
      break;
    }
    case nsIDOMNode::DOCUMENT_NODE:
    case nsIDOMNode::DOCUMENT_TYPE_NODE:
      break;
    default:
      SetValueImpl(aTextContent);
      break;
  }
  return NS_OK;
}

nsresult nsNode::DoIsSameNode(nsIDOMNode* aOther, bool* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = FromDOM(aOther) == this;
  return NS_OK;
}

namespace {

bool ShallowEqual(const nsNode* aA, const nsNode* aB) {
  if (aA->NodeType() != aB->NodeType() || aA->ChildCount() != aB->ChildCount()) return false;
  nsString a, b;
  aA->GetNodeNameImpl(a);
  aB->GetNodeNameImpl(b);
  if (!a.Equals(b)) return false;
  nsNodeInfo* infoA = aA->GetNodeInfo();
  nsNodeInfo* infoB = aB->GetNodeInfo();
  if (infoA && infoB &&
      (!infoA->Equals(infoB->NamespaceURI(), infoB->LocalName()) || !infoA->Prefix().Equals(infoB->Prefix())))
    return false;
  a.Truncate();
  b.Truncate();
  bool hasA = aA->GetValueImpl(a);
  bool hasB = aB->GetValueImpl(b);
  if (hasA != hasB || !a.Equals(b)) return false;
  if (aA->IsElement()) {
    if (!static_cast<const nsDOMElement*>(aA)->AttributesEqual(*static_cast<const nsDOMElement*>(aB)))
      return false;
  }
  if (aA->NodeType() == nsIDOMNode::DOCUMENT_TYPE_NODE) {
    auto* dA = static_cast<const nsDOMDocumentType*>(aA);
    auto* dB = static_cast<const nsDOMDocumentType*>(aB);
    if (!dA->PublicId().Equals(dB->PublicId()) || !dA->SystemId().Equals(dB->SystemId())) return false;
  }
  return true;
}

}  // namespace

nsresult nsNode::DoIsEqualNode(nsIDOMNode* aOther, bool* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = false;
  nsNode* other = FromDOM(aOther);
  if (!other) return NS_OK;
  std::vector<std::pair<const nsNode*, const nsNode*>> stack{{this, other}};
  while (!stack.empty()) {
    auto [a, b] = stack.back();
    stack.pop_back();
    if (!ShallowEqual(a, b)) return NS_OK;
    for (uint32_t i = 0; i < a->ChildCount(); ++i) stack.emplace_back(a->ChildAt(i), b->ChildAt(i));
  }
  *aResult = true;
  return NS_OK;
}

nsresult nsNode::DoLookupNamespaceURI(const nsAString& aPrefix, nsAString& aResult) {
  aResult.SetIsVoid(true);
  if (aPrefix.EqualsLiteral("xml")) {
    aResult.AssignLiteral(NS_XML_NAMESPACE);
    return NS_OK;
  }
  if (aPrefix.EqualsLiteral("xmlns")) {
    aResult.AssignLiteral(NS_XMLNS_NAMESPACE);
    return NS_OK;
  }
  nsNode* start = this;
  if (mNodeType == nsIDOMNode::DOCUMENT_NODE)
    start = static_cast<nsDOMDocument*>(this)->GetRootElement();
  else if (mNodeType == nsIDOMNode::ATTRIBUTE_NODE)
    start = static_cast<nsDOMAttr*>(this)->OwnerElement();
  while (start && !start->IsElement()) start = start->mParent;
  for (nsNode* node = start; node; node = node->mParent) {
    if (!node->IsElement()) continue;
    auto* element = static_cast<nsDOMElement*>(node);
    nsNodeInfo* info = element->GetNodeInfo();
    if (!info->NamespaceURI().IsEmpty() && info->Prefix().Equals(aPrefix)) {
      aResult.Assign(info->NamespaceURI());
      return NS_OK;
    }
    nsString value;
    if (element->GetNamespaceDeclaration(aPrefix, value)) {
      if (!value.IsEmpty()) aResult.Assign(value);
      return NS_OK;
    }
  }
  return NS_OK;
}
