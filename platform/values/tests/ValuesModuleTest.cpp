// The values area's registration: contract IDs, class IDs and constructors.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "QmTestSupport.h"
#include "nsArray.h"
#include "nsComponentManagerUtils.h"
#include "nsHashPropertyBag.h"
#include "nsValuesModule.h"
#include "nsVariant.h"

namespace {

const nsCID kVariantCID = NS_VARIANT_CID;
const nsCID kBagCID = NS_HASH_PROPERTY_BAG_CID;
const nsCID kArrayCID = NS_ARRAY_CID;

// The interface each class must answer, by contract.
struct Expected {
  const char* contract;
  const nsCID* cid;
  nsIID iid;
};
const Expected kExpected[] = {
    {"@talvo/variant;1", &kVariantCID, NS_GET_IID(nsIWritableVariant)},
    {"@talvo/hash-property-bag;1", &kBagCID, NS_GET_IID(nsIWritablePropertyBag2)},
    {"@talvo/array;1", &kArrayCID, NS_GET_IID(nsIMutableArray)},
};

const nsModule::CIDEntry* FindClass(const nsCID& aCID) {
  for (const nsModule::CIDEntry* entry = kValuesModule.mCIDs; entry->cid; ++entry)
    if (entry->cid->Equals(aCID)) return entry;
  return nullptr;
}

TEST(ValuesModule, DescriptorMapsEachContractToAConstructibleClass) {
  EXPECT_EQ(kValuesModule.mVersion, nsModule::kVersion);
  for (const Expected& expected : kExpected) {
    const nsModule::ContractIDEntry* contract = kValuesModule.mContractIDs;
    while (contract->contractid && std::strcmp(contract->contractid, expected.contract) != 0) ++contract;
    ASSERT_NE(contract->contractid, nullptr) << expected.contract;
    EXPECT_TRUE(contract->cid->Equals(*expected.cid)) << expected.contract;
    const nsModule::CIDEntry* entry = FindClass(*expected.cid);
    ASSERT_NE(entry, nullptr) << expected.contract;
    EXPECT_FALSE(entry->service) << expected.contract << " makes a new object per request";

    void* instance = nullptr;
    ASSERT_EQ(entry->constructorProc(nullptr, expected.iid, &instance), NS_OK) << expected.contract;
    ASSERT_NE(instance, nullptr);
    static_cast<nsISupports*>(instance)->Release();

    nsISupports* outer = static_cast<nsISupports*>(instance);  // any non-null pointer
    EXPECT_EQ(entry->constructorProc(outer, expected.iid, &instance), NS_ERROR_NO_AGGREGATION);
    EXPECT_EQ(instance, nullptr);
    EXPECT_EQ(entry->constructorProc(nullptr, NS_GET_IID(nsIDataType), &instance), NS_NOINTERFACE)
        << expected.contract << " answers no interface it does not have";
    EXPECT_EQ(instance, nullptr);
  }
}

TEST(ValuesModule, ComponentManagerCreatesEachContract) {
  QM_REQUIRE(NS_GetComponentManagerRaw(), "the component manager is not running");
  for (const Expected& expected : kExpected) {
    nsresult rv = NS_ERROR_FAILURE;
    nsCOMPtr<nsISupports> first = do_CreateInstance(expected.contract, &rv);
    ASSERT_EQ(rv, NS_OK) << expected.contract;
    nsCOMPtr<nsISupports> second = do_CreateInstance(*expected.cid, &rv);
    ASSERT_EQ(rv, NS_OK) << expected.contract;
    EXPECT_NE(first.get(), second.get()) << expected.contract;
    void* typed = nullptr;
    ASSERT_EQ(first->QueryInterface(expected.iid, &typed), NS_OK) << expected.contract;
    static_cast<nsISupports*>(typed)->Release();
  }
}

}  // namespace
