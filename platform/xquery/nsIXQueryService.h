// The XQuery service and its query objects: queries of the metadata vocabulary on a workspace's
// metadata database file.
#ifndef nsIXQueryService_h
#define nsIXQueryService_h

#include "nsISupports.h"
#include "nsStringAPI.h"

class nsIFile;

#define NS_IXQUERY_IID \
  {0x6b95410b, 0xc8ee, 0x4591, {0x9c, 0x4e, 0xd4, 0x5a, 0x03, 0x8d, 0x3e, 0x8d}}

// One query: compiled once, then executed on a database file any number of times. One thread
// at a time uses an object (callers make one per request); any thread.
//
// The answered forms: namespace declarations, then one call of a function of the namespace
// "ns.talvo.metadata" (docs/metadata-vocabulary.md says what the answers hold):
//   im:init()                                   prepares the file (layout 2; upgrades layout 1
//                                               with its rows); the only call that makes a file
//   im:updateDescription(path, <rdf:Description ...>...</rdf:Description>)
//                                               stores the element (braces written "{{" "}}" or
//                                               as references) with its facts, links and faces
//   im:staleOrErrorDescription(path, xs:unsignedLong size, xs:dateTime date,
//                              xs:unsignedLong version, stale, error)
//                                               stale keeps the content, error empties it
//   im:moveDescription(source, destination)     NS_ERROR_FILE_NOT_FOUND for a missing source
//   im:removeDescription(path)                  a missing path is no error
//   im:listDescriptions()                       {"path": {"error", "stale", "indexerVersion",
//                                               "size", "modifyDate"}, ...}, {} when empty
//   im:getLinkedAssets((path, ...))             [{"uri", "requires", "jsload", "jsconstruct",
//                                               "base", "filedatamodel", "externals", "fonts"}]
//                                               in request order, described paths only
//   im:findFonts(({"fontFileName", "fontName", "fontFamily", "weight", "style", "index"}, ...))
//                                               {"found": [{"uri", "font", "index"}],
//                                               "notFound": [the requests not found]}
// Paths are workspace-relative; a path that is absolute, has an empty, "." or ".." segment, a
// backslash or NUL is never answered and cannot be written. Writers of one process follow one
// another; writers of other processes are waited for up to the busy timeout.
class nsIXQuery : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IXQUERY_IID)

  // Recognises the UTF-8 query text aQuery. A text outside the answered forms, or a call of a
  // function the engine does not answer, fails with NS_ERROR_FAILURE and a message in aError
  // that names the error code, the function or the text found, and its byte offset.
  NS_IMETHOD Compile(const nsACString& aQuery, nsACString& aError) = 0;
  // Runs the compiled query on the database file aDatabase and answers its result text (JSON;
  // the empty text for a query that only changes the database). Fails with a message in aError:
  // NS_ERROR_NOT_INITIALIZED before a successful Compile, NS_ERROR_FILE_NOT_FOUND for a missing
  // database that the query does not create, NS_ERROR_FILE_CORRUPTED for a file that is not a
  // database of this engine, NS_ERROR_FAILURE for other database failures. aResult is untouched
  // on failure and aError on success.
  NS_IMETHOD Execute(nsIFile* aDatabase, nsACString& aError, nsACString& aResult) = 0;
};

#define NS_DECL_NSIXQUERY \
  NS_IMETHOD Compile(const nsACString& aQuery, nsACString& aError) override; \
  NS_IMETHOD Execute(nsIFile* aDatabase, nsACString& aError, nsACString& aResult) override;

#define NS_IXQUERYSERVICE_IID \
  {0xa015246f, 0xb2b5, 0x427b, {0xaa, 0xa3, 0xaa, 0xe7, 0x2b, 0xa2, 0x33, 0x51}}

// "@talvo/xquery/xqueryservice;1". Any thread.
class nsIXQueryService : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IXQUERYSERVICE_IID)

  // A new query object.
  NS_IMETHOD CreateQuery(nsIXQuery** aResult) = 0;
  // Closes what the service holds open for the database file aFile or, when aFile is a folder,
  // for every database file below it. Queries running meanwhile finish on their connection,
  // which is closed when they end. NS_OK also when nothing was open.
  NS_IMETHOD CloseDatabase(nsIFile* aFile) = 0;
};

#define NS_DECL_NSIXQUERYSERVICE \
  NS_IMETHOD CreateQuery(nsIXQuery** aResult) override; \
  NS_IMETHOD CloseDatabase(nsIFile* aFile) override;

#define NS_IXQUERYEXECUTEOBSERVER_IID \
  {0xb275f7e9, 0x0892, 0x40ce, {0xaa, 0xe1, 0xe0, 0xa3, 0xe5, 0x9a, 0xbb, 0xb8}}

// Receives the outcome of a query run for someone else (the application's query bridge calls
// it on the main thread).
class nsIXQueryExecuteObserver : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IXQUERYEXECUTEOBSERVER_IID)

  // The query (may be null), its status, its result text and its error text.
  NS_IMETHOD OnComplete(nsIXQuery* aQuery, nsresult aStatus, const nsACString& aResult, const nsACString& aError) = 0;
};

#define NS_DECL_NSIXQUERYEXECUTEOBSERVER \
  NS_IMETHOD OnComplete(nsIXQuery* aQuery, nsresult aStatus, const nsACString& aResult, const nsACString& aError) override;

// {98906781-36cc-45ab-98f0-b24441d8c6c6}
#define NS_XQUERYSERVICE_CID \
  {0x98906781, 0x36cc, 0x45ab, {0x98, 0xf0, 0xb2, 0x44, 0x41, 0xd8, 0xc6, 0xc6}}
#define NS_XQUERYSERVICE_CONTRACTID "@talvo/xquery/xqueryservice;1"

#endif
