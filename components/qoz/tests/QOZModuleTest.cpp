// The qoz module through the component manager: creation by contract ID, class information,
// category entries, and the document's checks of what it is given.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CompoundFixture.h"
#include "QOZTestSupport.h"
#include "QmTestSupport.h"
#include "nsComponentManagerUtils.h"
#include "nsICategoryManager.h"
#include "nsIClassInfo.h"
#include "nsIFileOutputStream.h"
#include "nsIQOZDocument.h"
#include "nsISeekableStream.h"
#include "nsISupportsPrimitives.h"
#include "nsIXPCScriptable.h"
#include "nsLogCapture.h"
#include "nsMemory.h"
#include "nsQOZCID.h"
#include "nsServiceManagerUtils.h"

using namespace qoztest;

namespace {

constexpr nsCID kDocumentCID = NS_QOZDOCUMENT_CID;
constexpr nsCID kFileSystemCID = NS_QOZFILESYSTEM_CID;
constexpr nsCID kInputStreamCID = NS_QOZDOCUMENTINPUTSTREAM_CID;
constexpr nsCID kOutputStreamCID = NS_QOZDOCUMENTOUTPUTSTREAM_CID;

struct ExpectedClassInfo {
  nsCID classID;
  std::string helperName;
  std::vector<nsIID> interfaces;
};

void ExpectClassInfo(nsISupports* aObject, const ExpectedClassInfo& aExpected) {
  nsCOMPtr<nsIClassInfo> info = do_QueryInterface(aObject);
  ASSERT_TRUE(info);
  uint32_t flags = 0;
  EXPECT_EQ(info->GetFlags(&flags), NS_OK);
  EXPECT_EQ(flags, 0x2Au);
  EXPECT_EQ(flags, uint32_t(NS_CLASSINFO_THREADSAFE | NS_CLASSINFO_DOM_OBJECT | NS_CLASSINFO_SINGLETON_CLASSINFO));
  nsCID classID;
  EXPECT_EQ(info->GetClassIDNoAlloc(&classID), NS_OK);
  EXPECT_TRUE(classID.Equals(aExpected.classID));
  char* text = reinterpret_cast<char*>(1);
  EXPECT_EQ(info->GetContractID(&text), NS_OK);
  EXPECT_EQ(text, nullptr);
  text = reinterpret_cast<char*>(1);
  EXPECT_EQ(info->GetClassDescription(&text), NS_OK);
  EXPECT_EQ(text, nullptr);

  uint32_t count = 0;
  nsIID** array = nullptr;
  ASSERT_EQ(info->GetInterfaces(&count, &array), NS_OK);
  ASSERT_EQ(count, aExpected.interfaces.size());
  for (uint32_t i = 0; i < count; ++i) {
    EXPECT_TRUE(array[i]->Equals(aExpected.interfaces[i])) << "interface " << i;
    NS_Free(array[i]);
  }
  NS_Free(array);

  // The out pointer may hold garbage: the helper must not release it.
  nsIXPCScriptable* helper = reinterpret_cast<nsIXPCScriptable*>(0x10);
  ASSERT_EQ(info->GetScriptableHelper(&helper), NS_OK);
  ASSERT_TRUE(helper);
  char* name = nullptr;
  EXPECT_EQ(helper->GetClassName(&name), NS_OK);
  EXPECT_EQ(std::string(name ? name : ""), aExpected.helperName);
  NS_Free(name);
  uint32_t scriptableFlags = 1;
  EXPECT_EQ(helper->GetScriptableFlags(&scriptableFlags), NS_OK);
  EXPECT_EQ(scriptableFlags, 0u);
  helper->Release();

  // One class-information object per class.
  nsCOMPtr<nsIClassInfo> again = do_QueryInterface(aObject);
  EXPECT_EQ(again.get(), info.get());
}

TEST(QOZModule, ClassesAreMadeAnewByContractIDWithTheirClassInformation) {
  struct {
    const char* contractID;
    nsIID iid;
    ExpectedClassInfo info;
  } const classes[] = {
      {NS_QOZDOCUMENT_CONTRACTID, NS_GET_IID(nsIQOZDocument), {kDocumentCID, "QOZDocument", {NS_GET_IID(nsIQOZDocument)}}},
      {NS_QOZFILESYSTEM_CONTRACTID, NS_GET_IID(nsIQOZFileSystem),
       {kFileSystemCID, "QOZDocument", {NS_GET_IID(nsIQOZFileSystem)}}},
  };
  for (const auto& c : classes) {
    SCOPED_TRACE(c.contractID);
    nsCOMPtr<nsIComponentManager> manager;
    ASSERT_EQ(NS_GetComponentManager(getter_AddRefs(manager)), NS_OK);
    nsISupports* first = nullptr;
    nsISupports* second = nullptr;
    ASSERT_EQ(manager->CreateInstanceByContractID(c.contractID, nullptr, c.iid, reinterpret_cast<void**>(&first)), NS_OK);
    ASSERT_EQ(manager->CreateInstance(c.info.classID, nullptr, c.iid, reinterpret_cast<void**>(&second)), NS_OK);
    EXPECT_NE(first, second);
    ExpectClassInfo(first, c.info);

    // An outer object is refused, and so is an interface the class does not have; the result
    // is null both times.
    void* result = reinterpret_cast<void*>(1);
    EXPECT_EQ(manager->CreateInstanceByContractID(c.contractID, first, c.iid, &result), NS_ERROR_NO_AGGREGATION);
    EXPECT_EQ(result, nullptr);
    result = reinterpret_cast<void*>(1);
    EXPECT_EQ(manager->CreateInstanceByContractID(c.contractID, nullptr, NS_GET_IID(nsISeekableStream), &result),
              NS_ERROR_NO_INTERFACE);
    EXPECT_EQ(result, nullptr);
    first->Release();
    second->Release();
  }
}

TEST(QOZModule, DocumentStreamsAnswerTheirInterfacesAndClassInformation) {
  qmtest::TempDir dir;
  ASSERT_TRUE(WriteCompoundFile(dir / "f.cfb", {FixtureEntry{u"Data", 2, -1, "data"}}));
  nsresult rv;
  nsCOMPtr<nsIQOZFileSystem> fileSystem = OpenFileSystem(dir / "f.cfb", true, &rv);
  ASSERT_EQ(rv, NS_OK);
  nsCOMPtr<nsIQOZDocumentInputStream> input = InputStream(fileSystem, "Data");
  nsCOMPtr<nsIQOZDocumentOutputStream> output = OutputStream(fileSystem, "Data");
  ExpectClassInfo(input, {kInputStreamCID,
                          "QOZDocumentInputStream",
                          {NS_GET_IID(nsIQOZDocumentInputStream), NS_GET_IID(nsIInputStream),
                           NS_GET_IID(nsIBinaryInputStream)}});
  ExpectClassInfo(output, {kOutputStreamCID,
                           "QOZDocumentOutputStream",
                           {NS_GET_IID(nsIQOZDocumentOutputStream), NS_GET_IID(nsIFileOutputStream)}});

  // Every interface, and the same object for nsISupports whichever face it is asked through.
  nsCOMPtr<nsISupports> inputIdentity = do_QueryInterface(input);
  for (const nsIID& iid : {NS_GET_IID(nsIInputStream), NS_GET_IID(nsIBinaryInputStream), NS_GET_IID(nsISeekableStream)}) {
    nsISupports* face = nullptr;
    ASSERT_EQ(input->QueryInterface(iid, reinterpret_cast<void**>(&face)), NS_OK);
    nsCOMPtr<nsISupports> identity = do_QueryInterface(face);
    EXPECT_EQ(identity.get(), inputIdentity.get());
    face->Release();
  }
  nsCOMPtr<nsISupports> outputIdentity = do_QueryInterface(output);
  for (const nsIID& iid : {NS_GET_IID(nsIOutputStream), NS_GET_IID(nsIFileOutputStream), NS_GET_IID(nsISeekableStream)}) {
    nsISupports* face = nullptr;
    ASSERT_EQ(output->QueryInterface(iid, reinterpret_cast<void**>(&face)), NS_OK);
    nsCOMPtr<nsISupports> identity = do_QueryInterface(face);
    EXPECT_EQ(identity.get(), outputIdentity.get());
    face->Release();
  }
  // The file-stream face writes into the same stream.
  nsCOMPtr<nsIFileOutputStream> fileFace = do_QueryInterface(output);
  uint32_t written = 0;
  EXPECT_EQ(fileFace->Write("D", 1, &written), NS_OK);
  EXPECT_EQ(fileFace->Init(nullptr, -1, -1, 0), NS_ERROR_NOT_IMPLEMENTED);
  nsresult readRv;
  EXPECT_EQ(ReadToEnd(input, 8, &readRv), "Data");
}

TEST(QOZModule, PublishesTheDocumentInterfacesToTheScript) {
  nsCOMPtr<nsICategoryManager> categories = do_GetService("@talvo/categorymanager;1");
  ASSERT_TRUE(categories);
  char* value = nullptr;
  ASSERT_EQ(categories->GetCategoryEntry("JavaScript-DOM-interface", "QOZDocument", &value), NS_OK);
  std::string text(value ? value : "");
  NS_Free(value);
  EXPECT_TRUE(text == "538a45b3-b8d2-4d24-8f7d-28dd9c34964d" || text == "1f77c0a2-2b66-4955-a4b9-15a52ea50bf7")
      << text;
  ASSERT_EQ(categories->GetCategoryEntry("JavaScript-DOM-interface", "HSLFSlideShow", &value), NS_OK);
  EXPECT_EQ(std::string(value ? value : ""), "fcf190e3-458e-46ee-82fb-6d0ad2342164");
  NS_Free(value);
  // The slide show is a document too, and a new object per creation.
  nsCOMPtr<nsIQOZDocument> first = do_CreateInstance(NS_HSLFSLIDESHOW_CONTRACTID);
  nsCOMPtr<nsIQOZDocument> second = do_CreateInstance(NS_HSLFSLIDESHOW_CONTRACTID);
  ASSERT_TRUE(first && second);
  EXPECT_NE(first.get(), second.get());
}

TEST(QOZModule, DocumentTakesOnlyAFileSystemAndNamesItsPropertySets) {
  nsCOMPtr<nsIQOZDocument> document = do_CreateInstance(NS_QOZDOCUMENT_CONTRACTID);
  ASSERT_TRUE(document);
  // The property-set type is only declared here; nothing is handed out in these cases.
  nsIHPSFPropertySet* set = nullptr;
  EXPECT_EQ(document->GetPropertySet(0, &set), NS_ERROR_UNEXPECTED);

  nsCOMPtr<nsISupportsCString> notAFileSystem = do_CreateInstance("@talvo/supports-cstring;1");
  ASSERT_TRUE(notAFileSystem);
  EXPECT_EQ(document->Init(notAFileSystem), NS_ERROR_INVALID_ARG);
  EXPECT_EQ(document->GetPropertySet(0, &set), NS_ERROR_UNEXPECTED);

  nsCOMPtr<nsIQOZFileSystem> fileSystem = do_CreateInstance(NS_QOZFILESYSTEM_CONTRACTID);
  ASSERT_EQ(document->Init(fileSystem), NS_OK);
  for (int16_t index : {int16_t(-1), int16_t(2), int16_t(0x7FFF)})
    EXPECT_EQ(document->GetPropertySet(index, &set), NS_ERROR_INVALID_ARG) << index;
  // A file system that was never opened has no streams to give.
  EXPECT_EQ(document->GetPropertySet(1, &set), NS_ERROR_UNEXPECTED);
  EXPECT_FALSE(set);

  // Opened, the file system gives the stream; three bytes hold no property-set header, and the
  // set's failure is answered after the stream was opened.
  qmtest::TempDir dir;
  ASSERT_TRUE(WriteCompoundFile(dir / "f.cfb", {FixtureEntry{u"\x05SummaryInformation", 2, -1, "set"}}));
  ASSERT_EQ(fileSystem->InitFromFile(LocalFile(dir / "f.cfb")), NS_OK);
  {
    nsLogCapture capture;
    EXPECT_EQ(document->GetPropertySet(0, &set), NS_ERROR_FAILURE);
    EXPECT_FALSE(set);
    EXPECT_EQ(capture.Count("NS_ENSURE_SUCCESS(rv, rv) failed"), 1u);
  }

  // Null lets go of the file system: the document is as it was made, not refused.
  EXPECT_EQ(document->Init(nullptr), NS_OK);
  EXPECT_EQ(document->GetPropertySet(0, &set), NS_ERROR_UNEXPECTED);
}

}  // namespace
