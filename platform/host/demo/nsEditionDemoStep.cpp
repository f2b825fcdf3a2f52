// The main job's edition step: a title added to the copy's image.svg and read back, a blob added
// by path to clock.wgt and listed after reopening, and a rollback that leaves image.svg alone.
#include <fstream>
#include <iterator>
#include <string>

#include "RefPtr.h"
#include "nsCOMPtr.h"
#include "nsHostDemoSupport.h"
#include "nsHostVerbs.h"
#include "nsIQuillmarkFilesEdition.h"
#include "nsIQuillmarkFilesEditionManager.h"
#include "nsIQuillmarkService.h"
#include "nsMemory.h"
#include "nsThreadUtils.h"

namespace {

int Fail(FILE* aErr, const std::string& aWhat, nsresult aRv) { return NS_HostFail(aErr, "edition", aWhat, aRv); }

// The edition callbacks, forwarded to the shared listener so that the shared wait applies.
class EditionAnswer final : public nsIQuillmarkFilesEditionCB, public nsIQuillmarkFilesEditionManagerCB {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnComplete(nsresult aStatus) override { return mListener->OnComplete(aStatus); }
  NS_IMETHOD OnComplete(nsresult aStatus, nsIQuillmarkFilesEdition* aEdition) override {
    mEdition = aEdition;
    return mListener->OnComplete(aStatus);
  }
  nsresult Wait() { return NS_HostWaitFor(mListener); }

  RefPtr<nsHostVoidListener> mListener = new nsHostVoidListener();
  nsCOMPtr<nsIQuillmarkFilesEdition> mEdition;

 private:
  ~EditionAnswer() = default;
};
NS_IMPL_ISUPPORTS(EditionAnswer, nsIQuillmarkFilesEditionCB, nsIQuillmarkFilesEditionManagerCB)

nsresult OpenEdition(nsIQuillmarkFilesEditionManager* aManager, const std::string& aPath,
                     nsCOMPtr<nsIQuillmarkFilesEdition>* aEdition) {
  RefPtr<EditionAnswer> answer = new EditionAnswer();
  nsresult rv = aManager->Open(NS_ConvertUTF8toUTF16(aPath.c_str()), EmptyString(), answer);
  if (NS_SUCCEEDED(rv)) rv = answer->Wait();
  *aEdition = answer->mEdition;
  return rv;
}

nsresult EndEdition(nsIQuillmarkFilesEdition* aEdition, bool aCommit) {
  RefPtr<EditionAnswer> answer = new EditionAnswer();
  nsresult rv = aCommit ? aEdition->Commit(answer) : aEdition->Rollback(answer);
  return NS_SUCCEEDED(rv) ? answer->Wait() : rv;
}

std::string ReadAll(const std::string& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The default-language title of a compact packet.
std::string TitleOf(const std::string& aPacket) {
  const std::string open = "<dc:title>";
  size_t at = aPacket.find(open);
  if (at == std::string::npos) return "";
  at = aPacket.find("x-default\">", at);
  if (at == std::string::npos) return "";
  at += 11;
  return aPacket.substr(at, aPacket.find('<', at) - at);
}

const char kTitlePacket[] =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title><rdf:Alt>"
    "<rdf:li xml:lang=\"x-default\">Edited by the demo</rdf:li></rdf:Alt></dc:title></rdf:Description></rdf:RDF>"
    "</x:xmpmeta>";

int RunEditionStep(const nsHostDemoContext& aContext) {
  nsCOMPtr<nsIQuillmarkFilesEditionManager> manager;
  nsresult rv = aContext.mService->GetFilesEditionManager(getter_AddRefs(manager));
  if (NS_FAILED(rv)) return Fail(aContext.mErr, "getting the edition manager", rv);
  const std::string image = aContext.mWorkspaceIOPath + ".medias/image.svg";
  const std::string widget = aContext.mWorkspaceIOPath + ".medias/clock.wgt";

  nsCOMPtr<nsIQuillmarkFilesEdition> edition;
  rv = OpenEdition(manager, image, &edition);
  if (NS_FAILED(rv)) return Fail(aContext.mErr, "opening " + image, rv);
  rv = edition->AddProperties(nsDependentCString(kTitlePacket));
  if (NS_FAILED(rv)) return Fail(aContext.mErr, "adding a dc:title", rv);
  rv = EndEdition(edition, true);
  if (NS_FAILED(rv)) return Fail(aContext.mErr, "committing " + image, rv);
  rv = OpenEdition(manager, image, &edition);
  if (NS_FAILED(rv)) return Fail(aContext.mErr, "reopening " + image, rv);
  nsCString packet;
  rv = edition->GetXmp(packet);
  if (NS_FAILED(rv)) return Fail(aContext.mErr, "reading the XMP of " + image, rv);
  std::fprintf(aContext.mOut, "edition: %s title after commit: %s\n", image.c_str(),
               TitleOf(std::string(packet.get(), packet.Length())).c_str());
  (void)EndEdition(edition, false);

  rv = OpenEdition(manager, widget, &edition);
  if (NS_FAILED(rv)) return Fail(aContext.mErr, "opening " + widget, rv);
  RefPtr<EditionAnswer> added = new EditionAnswer();
  rv = edition->AddBlobByPath(NS_LITERAL_STRING("face"),
                              NS_ConvertUTF8toUTF16((aContext.mWorkspaceIOPath + ".medias/logo.svg").c_str()), added);
  if (NS_SUCCEEDED(rv)) rv = added->Wait();
  if (NS_FAILED(rv)) return Fail(aContext.mErr, "adding .medias/logo.svg as a blob", rv);
  rv = EndEdition(edition, true);
  if (NS_FAILED(rv)) return Fail(aContext.mErr, "committing " + widget, rv);
  rv = OpenEdition(manager, widget, &edition);
  if (NS_FAILED(rv)) return Fail(aContext.mErr, "reopening " + widget, rv);
  uint32_t count = 0;
  char16_t** ids = nullptr;
  rv = edition->GetBlobIds(&count, &ids);
  if (NS_FAILED(rv)) return Fail(aContext.mErr, "listing the blobs of " + widget, rv);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t length = 0;
    uint8_t* bytes = nullptr;
    nsresult blobRv = edition->GetNativeBlob(nsDependentString(ids[i]), &length, &bytes);
    std::fprintf(aContext.mOut, "edition: %s blob \"%s\": %u bytes\n", widget.c_str(),
                 NS_ConvertUTF16toUTF8(nsDependentString(ids[i])).get(), NS_SUCCEEDED(blobRv) ? length : 0);
    if (bytes) NS_Free(bytes);
    NS_Free(ids[i]);
  }
  if (ids) NS_Free(ids);
  (void)EndEdition(edition, false);

  const std::string imageFile = aContext.mWorkspaceDir + "/.medias/image.svg";
  const std::string before = ReadAll(imageFile);
  rv = OpenEdition(manager, image, &edition);
  if (NS_FAILED(rv)) return Fail(aContext.mErr, "opening " + image + " again", rv);
  (void)edition->SetContent(NS_LITERAL_CSTRING("<svg xmlns=\"http://www.w3.org/2000/svg\"/>"));
  rv = EndEdition(edition, false);
  if (NS_FAILED(rv)) return Fail(aContext.mErr, "rolling back " + image, rv);
  std::fprintf(aContext.mOut, "edition: %s after a rollback: %s\n", image.c_str(),
               ReadAll(imageFile) == before ? "unchanged" : "CHANGED");
  return ReadAll(imageFile) == before ? 0 : 1;
}

}  // namespace

NS_HOST_DEMO_STEP(400, "edition", RunEditionStep);
