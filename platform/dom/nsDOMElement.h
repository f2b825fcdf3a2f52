// The element node and its attribute map.
#ifndef nsDOMElement_h
#define nsDOMElement_h

#include "nsDOMAttr.h"
#include "nsIDOMElement.h"
#include "nsIDOMNamedNodeMap.h"
#include "nsNode.h"

// An element: names, attributes in the order they were set, and children. The element owns its
// attributes. Main thread.
class nsDOMElement final : public nsNodeT<nsIDOMElement> {
 public:
  nsDOMElement(nsDOMDocument* aOwnerDoc, nsNodeInfo* aNodeInfo)
      : nsNodeT(nsIDOMNode::ELEMENT_NODE, aOwnerDoc), mNodeInfo(aNodeInfo) {}

  NS_IMETHOD QueryInterface(REFNSIID aIID, void** aInstancePtr) override;
  NS_DECL_NSIDOMELEMENT

  void GetNodeNameImpl(nsAString& aName) const override { aName.Assign(mNodeInfo->QualifiedName()); }
  nsNodeInfo* GetNodeInfo() const override { return mNodeInfo; }
  already_AddRefed<nsNode> CloneSelf(nsDOMDocument* aOwner) const override;

  uint32_t AttributeCount() const { return uint32_t(mAttributes.size()); }
  nsDOMAttr* AttributeAt(uint32_t aIndex) const {
    return aIndex < mAttributes.size() ? mAttributes[aIndex].get() : nullptr;
  }
  nsDOMAttr* FindAttribute(const nsAString& aQualifiedName) const;
  nsDOMAttr* FindAttributeNS(const nsAString& aNamespaceURI, const nsAString& aLocalName) const;
  void ReserveAttributes(uint32_t aCount) { mAttributes.reserve(aCount); }
  // Appends an attribute known not to be here yet (parser path).
  void AppendAttributeUnchecked(nsDOMAttr* aAttr);
  // Adds aAttr, replacing the one of the same namespace and local name (or, with aByName, the
  // same qualified name), which is handed back.
  nsresult SetAttributeNodeImpl(nsDOMAttr* aAttr, bool aByName, nsDOMAttr** aOld);
  nsresult RemoveAttributeNodeImpl(nsDOMAttr* aAttr);
  void SetAttributesOwnerDoc(nsDOMDocument* aDoc);
  // Whether both have equal attributes, in any order.
  bool AttributesEqual(const nsDOMElement& aOther) const;
  // The namespace declared for aPrefix (empty: the default namespace) by an attribute of this
  // element; false when it declares none.
  bool GetNamespaceDeclaration(const nsAString& aPrefix, nsAString& aURI) const;
  nsresult GetAttributeMap(nsIDOMNamedNodeMap** aResult);

 private:
  ~nsDOMElement() override;

  RefPtr<nsNodeInfo> mNodeInfo;
  std::vector<RefPtr<nsDOMAttr>> mAttributes;
};

// The live attribute map of one element (held strongly). Main thread.
class nsDOMAttributeMap final : public nsIDOMNamedNodeMap {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIDOMNAMEDNODEMAP

  explicit nsDOMAttributeMap(nsDOMElement* aElement) : mElement(aElement) {}

 private:
  ~nsDOMAttributeMap() = default;
  nsresult SetItem(nsIDOMNode* aArg, bool aByName, nsIDOMNode** aResult);

  RefPtr<nsDOMElement> mElement;
};

// Collects the elements below aRoot (not aRoot itself) that match, in document order. aByName:
// qualified name aName ("*" all); otherwise namespace aNamespace and local name aName, "*"
// matching any of either.
void NS_CollectElements(nsNode* aRoot, bool aByName, const nsAString& aNamespace,
                        const nsAString& aName, nsIDOMNodeList** aResult);

#endif
