// The attribute node.
#ifndef nsDOMAttr_h
#define nsDOMAttr_h

#include "nsIDOMAttr.h"
#include "nsNode.h"

class nsDOMElement;

// An attribute: names and a value, held by at most one element (which owns it; the attribute
// points back weakly). A free attribute holds its document like any node out of a tree. Main
// thread.
class nsDOMAttr final : public nsNodeT<nsIDOMAttr> {
 public:
  nsDOMAttr(nsDOMDocument* aOwnerDoc, nsNodeInfo* aNodeInfo, const nsAString& aValue)
      : nsNodeT(nsIDOMNode::ATTRIBUTE_NODE, aOwnerDoc), mNodeInfo(aNodeInfo) {
    mValue.Assign(aValue);
  }

  NS_IMETHOD QueryInterface(REFNSIID aIID, void** aInstancePtr) override;
  NS_DECL_NSIDOMATTR

  void GetNodeNameImpl(nsAString& aName) const override { aName.Assign(mNodeInfo->QualifiedName()); }
  nsNodeInfo* GetNodeInfo() const override { return mNodeInfo; }
  bool GetValueImpl(nsAString& aValue) const override {
    aValue.Assign(mValue);
    return true;
  }
  void SetValueImpl(const nsAString& aValue) override { mValue.Assign(aValue); }
  already_AddRefed<nsNode> CloneSelf(nsDOMDocument* aOwner) const override;
  bool IsOwned() const override { return mOwnerElement != nullptr; }

  const nsString& Value() const { return mValue; }
  nsString& MutableValue() { return mValue; }
  // Points the value at characters that last as long as this node (those of the arena it was
  // made in); the value takes its own copy when it is next changed.
  void AdoptValue(const char16_t* aChars, uint32_t aLength) { mValue.Rebind(aChars, aLength); }
  nsDOMElement* OwnerElement() const { return mOwnerElement; }
  // Called by the element that takes or lets go of this attribute.
  void SetOwnerElement(nsDOMElement* aElement) {
    mOwnerElement = aElement;
    UpdateDocumentHold();
  }

 private:
  RefPtr<nsNodeInfo> mNodeInfo;
  nsDependentString mValue;
  nsDOMElement* mOwnerElement = nullptr;  // weak: the element holds this attribute
};

#endif
