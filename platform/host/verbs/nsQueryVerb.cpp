// `quillmark-host query DB TEXT`: runs one query of the metadata vocabulary on a database file
// and prints its answer.
#include <filesystem>
#include <string>

#include "nsCOMPtr.h"
#include "nsHostVerbs.h"
#include "nsIFile.h"
#include "nsIXQueryService.h"
#include "nsServiceManagerUtils.h"

namespace {

int RunQuery(const nsHostVerbContext& aContext) {
  if (aContext.mArgs.size() != 2) {
    std::fprintf(aContext.mErr, "query: give a database file and one query text (query DB TEXT)\n");
    return 2;
  }
  std::error_code ec;
  std::string db = std::filesystem::absolute(aContext.mArgs[0], ec).lexically_normal().string();
  nsCOMPtr<nsIFile> file;
  nsresult rv = NS_NewNativeLocalFile(nsDependentCString(db.c_str()), true, getter_AddRefs(file));
  if (NS_FAILED(rv)) {
    std::fprintf(aContext.mErr, "query: %s is no file path (%s)\n", db.c_str(), NS_ErrorName(rv));
    return 2;
  }
  nsCOMPtr<nsIXQueryService> service = do_GetService(NS_XQUERYSERVICE_CONTRACTID, &rv);
  nsCOMPtr<nsIXQuery> query;
  if (service) rv = service->CreateQuery(getter_AddRefs(query));
  if (!query) {
    std::fprintf(aContext.mErr, "query: the XQuery service is not available (%s)\n", NS_ErrorName(rv));
    return 1;
  }
  nsCString error, result;
  const std::string& text = aContext.mArgs[1];
  rv = query->Compile(nsDependentCString(text.c_str(), uint32_t(text.size())), error);
  if (NS_FAILED(rv)) {
    std::fprintf(aContext.mErr, "query: the query does not compile: %s\n", error.get());
    return 2;
  }
  rv = query->Execute(file, error, result);
  service->CloseDatabase(file);
  if (NS_FAILED(rv)) {
    std::fprintf(aContext.mErr, "query: %s (%s)\n", error.get(), NS_ErrorName(rv));
    return 1;
  }
  std::fprintf(aContext.mOut, "%s\n", result.IsEmpty() ? "(done; the query answers no text)" : result.get());
  return 0;
}

}  // namespace

NS_HOST_VERB("query", "query DB TEXT", "runs one query of the metadata vocabulary on a database and prints its answer",
             RunQuery);
