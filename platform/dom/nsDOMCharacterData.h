// Text, CDATA section and comment nodes.
#ifndef nsDOMCharacterData_h
#define nsDOMCharacterData_h

#include "nsIDOMCDATASection.h"
#include "nsIDOMComment.h"
#include "nsIDOMText.h"
#include "nsNode.h"

// The characters of a text-like node, reachable without knowing its interface (serializer,
// text content).
class nsDOMCharacterData {
 public:
  const nsString& Data() const { return mData; }
  nsString& MutableData() { return mData; }
  // Points the data at characters that last as long as this node (those of the arena it was
  // made in); the data takes its own copy when it is next changed.
  void AdoptData(const char16_t* aChars, uint32_t aLength) { mData.Rebind(aChars, aLength); }

 protected:
  explicit nsDOMCharacterData(const nsAString& aData) { mData.Assign(aData); }
  nsDependentString mData;
};

// The nsIDOMCharacterData methods over mData, for each of the three kinds. Main thread.
template <class Iface>
class nsCharacterDataT : public nsNodeT<Iface>, public nsDOMCharacterData {
 public:
  NS_IMETHOD GetData(nsAString& aData) override {
    aData.Assign(mData);
    return NS_OK;
  }
  NS_IMETHOD SetData(const nsAString& aData) override {
    mData.Assign(aData);
    return NS_OK;
  }
  NS_IMETHOD GetLength(uint32_t* aLength) override {
    if (!aLength) return NS_ERROR_NULL_POINTER;
    *aLength = mData.Length();
    return NS_OK;
  }
  NS_IMETHOD SubstringData(uint32_t aOffset, uint32_t aCount, nsAString& aResult) override;
  NS_IMETHOD AppendData(const nsAString& aArg) override {
    mData.Append(aArg);
    return NS_OK;
  }
  NS_IMETHOD InsertData(uint32_t aOffset, const nsAString& aArg) override {
    return ReplaceData(aOffset, 0, aArg);
  }
  NS_IMETHOD DeleteData(uint32_t aOffset, uint32_t aCount) override {
    return ReplaceData(aOffset, aCount, EmptyString());
  }
  NS_IMETHOD ReplaceData(uint32_t aOffset, uint32_t aCount, const nsAString& aArg) override;

  bool GetValueImpl(nsAString& aValue) const override {
    aValue.Assign(mData);
    return true;
  }
  void SetValueImpl(const nsAString& aValue) override { mData.Assign(aValue); }
  const nsString* CharacterData() const override { return &mData; }

 protected:
  nsCharacterDataT(uint16_t aType, nsDOMDocument* aOwnerDoc, const nsAString& aData)
      : nsNodeT<Iface>(aType, aOwnerDoc), nsDOMCharacterData(aData) {}
};

// A text node; main thread.
class nsDOMText final : public nsCharacterDataT<nsIDOMText> {
 public:
  nsDOMText(nsDOMDocument* aOwnerDoc, const nsAString& aData)
      : nsCharacterDataT(nsIDOMNode::TEXT_NODE, aOwnerDoc, aData) {}
  NS_IMETHOD QueryInterface(REFNSIID aIID, void** aInstancePtr) override;
  NS_DECL_NSIDOMTEXT

  void GetNodeNameImpl(nsAString& aName) const override { aName.AssignLiteral("#text"); }
  already_AddRefed<nsNode> CloneSelf(nsDOMDocument* aOwner) const override;
};

// A CDATA section; main thread.
class nsDOMCDATASection final : public nsCharacterDataT<nsIDOMCDATASection> {
 public:
  nsDOMCDATASection(nsDOMDocument* aOwnerDoc, const nsAString& aData)
      : nsCharacterDataT(nsIDOMNode::CDATA_SECTION_NODE, aOwnerDoc, aData) {}
  NS_IMETHOD QueryInterface(REFNSIID aIID, void** aInstancePtr) override;
  NS_DECL_NSIDOMTEXT

  void GetNodeNameImpl(nsAString& aName) const override { aName.AssignLiteral("#cdata-section"); }
  already_AddRefed<nsNode> CloneSelf(nsDOMDocument* aOwner) const override;
};

// A comment; main thread.
class nsDOMComment final : public nsCharacterDataT<nsIDOMComment> {
 public:
  nsDOMComment(nsDOMDocument* aOwnerDoc, const nsAString& aData)
      : nsCharacterDataT(nsIDOMNode::COMMENT_NODE, aOwnerDoc, aData) {}
  NS_IMETHOD QueryInterface(REFNSIID aIID, void** aInstancePtr) override;

  void GetNodeNameImpl(nsAString& aName) const override { aName.AssignLiteral("#comment"); }
  already_AddRefed<nsNode> CloneSelf(nsDOMDocument* aOwner) const override;
};

#endif
