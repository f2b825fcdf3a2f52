// The tree under every DOM node class: parent and children, owner document, checked mutation.
#ifndef nsNode_h
#define nsNode_h

#include <atomic>
#include <vector>

#include "RefPtr.h"
#include "nsCOMPtr.h"
#include "nsIDOMDocument.h"
#include "nsIDOMNode.h"
#include "nsNodeInfo.h"

class nsBlockArena;
class nsDOMDocument;
class nsDOMElement;

// Answered by QueryInterface of every node of this area (without being a COM interface), so
// that an nsIDOMNode argument can be turned back into its tree node.
#define NS_NODE_PRIVATE_IID \
  {0x2d410afc, 0x7db2, 0x447d, {0xb3, 0x1e, 0x33, 0x77, 0xd0, 0x34, 0x54, 0xa8}}

// The tree data and behaviour shared by every node class; each concrete class is an
// nsNodeT<its interface>, which forwards the nsIDOMNode methods here.
//
// Ownership: a parent holds its children (mChildren), a child knows its parent by a plain
// pointer that the parent clears when it lets the child go. A node out of any tree (made and
// not yet inserted, or removed) holds its document strongly, so that a kept subtree can still be
// inserted back; nodes inside a tree do not, which keeps the graph free of cycles. The document
// clears every node's owner pointer when it dies, so a node that outlives its document answers
// a null owner document. Main thread only, no locks; the count is atomic only because the
// platform's counts all are.
class nsNode {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_NODE_PRIVATE_IID)

  NS_IMETHOD_(MozExternalRefCountType) AddRef() = 0;
  NS_IMETHOD_(MozExternalRefCountType) Release() = 0;
  virtual nsIDOMNode* AsDOMNode() = 0;

  // The tree node behind a DOM node of this area (borrowed: valid while the caller holds
  // aNode), or null for null and for objects of any other kind.
  static nsNode* FromDOM(nsISupports* aNode);

  uint16_t NodeType() const { return mNodeType; }
  nsNode* GetParent() const { return mParent; }
  uint32_t ChildCount() const { return uint32_t(mChildren.size()); }
  nsNode* ChildAt(uint32_t aIndex) const {
    return aIndex < mChildren.size() ? mChildren[aIndex].get() : nullptr;
  }
  nsNode* NextSibling() const { return mParent ? mParent->ChildAt(mIndexInParent + 1) : nullptr; }
  nsNode* PreviousSibling() const {
    return mParent && mIndexInParent > 0 ? mParent->ChildAt(mIndexInParent - 1) : nullptr;
  }
  // The document the node belongs to (the document itself for a document), or null once that
  // document is gone.
  nsDOMDocument* OwnerDoc() const { return mOwnerDoc; }
  bool IsElement() const { return mNodeType == nsIDOMNode::ELEMENT_NODE; }
  bool IsCharacterData() const {
    return mNodeType == nsIDOMNode::TEXT_NODE || mNodeType == nsIDOMNode::CDATA_SECTION_NODE ||
           mNodeType == nsIDOMNode::COMMENT_NODE;
  }
  // The next node in document order within aRoot's subtree (attributes are not visited).
  nsNode* NextInTree(const nsNode* aRoot) const;

  // Per-kind parts.
  virtual void GetNodeNameImpl(nsAString& aName) const = 0;
  // The names of elements and attributes; null for the other kinds.
  virtual nsNodeInfo* GetNodeInfo() const { return nullptr; }
  // Whether the kind has a value (and copies it when so).
  virtual bool GetValueImpl(nsAString& aValue) const { return false; }
  virtual void SetValueImpl(const nsAString& aValue) {}
  // A copy of this node alone (an element with its attributes) owned by aOwner.
  virtual already_AddRefed<nsNode> CloneSelf(nsDOMDocument* aOwner) const = 0;
  // The characters of text, CDATA and comment nodes; null for the other kinds.
  virtual const nsString* CharacterData() const { return nullptr; }
  // Whether the node hangs in a structure that owns it (a parent; for attributes an element).
  virtual bool IsOwned() const { return mParent != nullptr; }

  // Checked mutation, as nsIDOMNode describes it. aRef may be null (append).
  nsresult InsertChild(nsNode* aNew, nsNode* aRef);
  nsresult ReplaceChildNode(nsNode* aNew, nsNode* aOld);
  nsresult RemoveChildNode(nsNode* aOld);
  // Appends a node known to be valid here and in no tree (parser and clone paths).
  void AppendChildUnchecked(nsNode* aChild);
  // The same for a list of nodes, which is left empty.
  void AppendChildrenUnchecked(std::vector<RefPtr<nsNode>>& aChildren);
  // Lets every child go.
  void RemoveAllChildren();

  // Moves the subtree (attributes included) to aDoc, adjusting the document hold.
  void SetOwnerDocDeep(nsDOMDocument* aDoc);
  // Takes or drops the document hold as the node's situation asks (see the class comment).
  void UpdateDocumentHold();
  // Called by the dying document: forgets it in the whole subtree without taking holds.
  void ForgetOwnerDocDeep();

  // Text and CDATA of the subtree, in document order.
  void AppendSubtreeText(nsAString& aResult) const;

  // nsIDOMNode behaviour, forwarded to by nsNodeT.
  nsresult DoGetNodeName(nsAString& aNodeName);
  nsresult DoGetNodeValue(nsAString& aNodeValue);
  nsresult DoSetNodeValue(const nsAString& aNodeValue);
  nsresult DoGetNodeType(uint16_t* aNodeType);
  nsresult DoGetParentNode(nsIDOMNode** aParentNode);
  nsresult DoGetChildNodes(nsIDOMNodeList** aChildNodes);
  nsresult DoGetFirstChild(nsIDOMNode** aFirstChild);
  nsresult DoGetLastChild(nsIDOMNode** aLastChild);
  nsresult DoGetPreviousSibling(nsIDOMNode** aPreviousSibling);
  nsresult DoGetNextSibling(nsIDOMNode** aNextSibling);
  nsresult DoGetAttributes(nsIDOMNamedNodeMap** aAttributes);
  nsresult DoGetOwnerDocument(nsIDOMDocument** aOwnerDocument);
  nsresult DoInsertBefore(nsIDOMNode* aNewChild, nsIDOMNode* aRefChild, nsIDOMNode** aReturn);
  nsresult DoReplaceChild(nsIDOMNode* aNewChild, nsIDOMNode* aOldChild, nsIDOMNode** aReturn);
  nsresult DoRemoveChild(nsIDOMNode* aOldChild, nsIDOMNode** aReturn);
  nsresult DoAppendChild(nsIDOMNode* aNewChild, nsIDOMNode** aReturn);
  nsresult DoHasChildNodes(bool* aResult);
  nsresult DoCloneNode(bool aDeep, nsIDOMNode** aResult);
  nsresult DoGetNamespaceURI(nsAString& aNamespaceURI);
  nsresult DoGetPrefix(nsAString& aPrefix);
  nsresult DoGetLocalName(nsAString& aLocalName);
  nsresult DoHasAttributes(bool* aResult);
  nsresult DoGetTextContent(nsAString& aTextContent);
  nsresult DoSetTextContent(const nsAString& aTextContent);
  nsresult DoIsSameNode(nsIDOMNode* aOther, bool* aResult);
  nsresult DoIsEqualNode(nsIDOMNode* aOther, bool* aResult);
  nsresult DoLookupNamespaceURI(const nsAString& aPrefix, nsAString& aResult);

  // A deep or shallow copy owned by aOwner, in no tree.
  already_AddRefed<nsNode> Clone(nsDOMDocument* aOwner, bool aDeep) const;

  // Gives a node made without a document (so holding none) its document, for a caller that
  // inserts it into that document's tree next: the insertion would drop a hold at once.
  void SetOwnerDocForInsertion(nsDOMDocument* aDoc) { mOwnerDoc = aDoc; }
  // Records that the node was made in aArena (by nsBlockArena::Make), and holds it.
  void SetArena(nsBlockArena* aArena);
  // Ends a node whose count fell to zero, giving its memory back where it came from.
  static void Destroy(nsNode* aNode);

 protected:
  nsNode(uint16_t aNodeType, nsDOMDocument* aOwnerDoc);
  virtual ~nsNode();

  // The checks of InsertChild and ReplaceChildNode; aChild is the reference or replaced node.
  nsresult CheckInsertion(nsNode* aNew, nsNode* aChild, bool aReplacing) const;
  // Inserts a node (not a fragment) that passed the checks before aRef (null: at the end).
  void InsertChecked(nsNode* aNew, nsNode* aRef);
  // Takes aChild (a child of this node) out.
  void DetachChild(nsNode* aChild);
  void Renumber(uint32_t aFrom);
  // Called after a child was inserted into this node.
  virtual void ChildInserted(nsNode* aChild) {}

  uint16_t mNodeType;
  uint32_t mIndexInParent = 0;
  nsNode* mParent = nullptr;           // weak: the parent holds this node
  nsDOMDocument* mOwnerDoc;            // weak: the document clears it when it dies
  nsCOMPtr<nsIDOMDocument> mDocHold;   // strong while the node is out of any tree
  nsBlockArena* mArena = nullptr;        // counted: where the node was made, or null for the heap
  std::vector<RefPtr<nsNode>> mChildren;

  friend class nsDOMDocument;
  friend class nsDOMElement;
};

// The concrete base of every node class: the count and the nsIDOMNode methods over nsNode.
template <class Iface>
class nsNodeT : public Iface, public nsNode {
 public:
  NS_IMETHOD_(MozExternalRefCountType) AddRef() override { return ++mRefCnt; }
  NS_IMETHOD_(MozExternalRefCountType) Release() override {
    nsrefcnt count = --mRefCnt;
    if (count == 0) {
      mRefCnt = 1;
      nsNode::Destroy(this);
      return 0;
    }
    return count;
  }
  nsIDOMNode* AsDOMNode() override { return static_cast<Iface*>(this); }

  NS_IMETHOD GetNodeName(nsAString& a) override { return DoGetNodeName(a); }
  NS_IMETHOD GetNodeValue(nsAString& a) override { return DoGetNodeValue(a); }
  NS_IMETHOD SetNodeValue(const nsAString& a) override { return DoSetNodeValue(a); }
  NS_IMETHOD GetNodeType(uint16_t* a) override { return DoGetNodeType(a); }
  NS_IMETHOD GetParentNode(nsIDOMNode** a) override { return DoGetParentNode(a); }
  NS_IMETHOD GetChildNodes(nsIDOMNodeList** a) override { return DoGetChildNodes(a); }
  NS_IMETHOD GetFirstChild(nsIDOMNode** a) override { return DoGetFirstChild(a); }
  NS_IMETHOD GetLastChild(nsIDOMNode** a) override { return DoGetLastChild(a); }
  NS_IMETHOD GetPreviousSibling(nsIDOMNode** a) override { return DoGetPreviousSibling(a); }
  NS_IMETHOD GetNextSibling(nsIDOMNode** a) override { return DoGetNextSibling(a); }
  NS_IMETHOD GetAttributes(nsIDOMNamedNodeMap** a) override { return DoGetAttributes(a); }
  NS_IMETHOD GetOwnerDocument(nsIDOMDocument** a) override { return DoGetOwnerDocument(a); }
  NS_IMETHOD InsertBefore(nsIDOMNode* aNew, nsIDOMNode* aRef, nsIDOMNode** aRet) override {
    return DoInsertBefore(aNew, aRef, aRet);
  }
  NS_IMETHOD ReplaceChild(nsIDOMNode* aNew, nsIDOMNode* aOld, nsIDOMNode** aRet) override {
    return DoReplaceChild(aNew, aOld, aRet);
  }
  NS_IMETHOD RemoveChild(nsIDOMNode* aOld, nsIDOMNode** aRet) override { return DoRemoveChild(aOld, aRet); }
  NS_IMETHOD AppendChild(nsIDOMNode* aNew, nsIDOMNode** aRet) override { return DoAppendChild(aNew, aRet); }
  NS_IMETHOD HasChildNodes(bool* a) override { return DoHasChildNodes(a); }
  NS_IMETHOD CloneNode(bool aDeep, nsIDOMNode** a) override { return DoCloneNode(aDeep, a); }
  NS_IMETHOD GetNamespaceURI(nsAString& a) override { return DoGetNamespaceURI(a); }
  NS_IMETHOD GetPrefix(nsAString& a) override { return DoGetPrefix(a); }
  NS_IMETHOD GetLocalName(nsAString& a) override { return DoGetLocalName(a); }
  NS_IMETHOD HasAttributes(bool* a) override { return DoHasAttributes(a); }
  NS_IMETHOD GetTextContent(nsAString& a) override { return DoGetTextContent(a); }
  NS_IMETHOD SetTextContent(const nsAString& a) override { return DoSetTextContent(a); }
  NS_IMETHOD IsSameNode(nsIDOMNode* aOther, bool* a) override { return DoIsSameNode(aOther, a); }
  NS_IMETHOD IsEqualNode(nsIDOMNode* aOther, bool* a) override { return DoIsEqualNode(aOther, a); }
  NS_IMETHOD LookupNamespaceURI(const nsAString& aPrefix, nsAString& a) override {
    return DoLookupNamespaceURI(aPrefix, a);
  }

 protected:
  nsNodeT(uint16_t aNodeType, nsDOMDocument* aOwnerDoc) : nsNode(aNodeType, aOwnerDoc) {}
  ~nsNodeT() override = default;

  std::atomic<nsrefcnt> mRefCnt{0};
};

// QueryInterface of a node class: the private tree IID, then the listed interfaces (the first
// one answers nsISupports).
#define NS_IMPL_NODE_QUERY_INTERFACE(_class, ...)                                  \
  NS_IMETHODIMP _class::QueryInterface(REFNSIID aIID, void** aInstancePtr) {       \
    if (!aInstancePtr) return NS_ERROR_NULL_POINTER;                               \
    if (aIID.Equals(NS_GET_IID(nsNode))) {                                         \
      AddRef();                                                                    \
      *aInstancePtr = static_cast<nsNode*>(this);                                  \
      return NS_OK;                                                                \
    }                                                                              \
    return ns_detail::TableQI<_class, __VA_ARGS__>(this, aIID, aInstancePtr);      \
  }

// Hands a node out through an nsIDOMNode-like out-parameter with a reference.
template <class T>
inline nsresult NS_HandOutNode(nsNode* aNode, T** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  if (!aNode) {
    *aResult = nullptr;
    return NS_OK;
  }
  return aNode->AsDOMNode()->QueryInterface(NS_GET_IID(T), reinterpret_cast<void**>(aResult));
}

#endif
