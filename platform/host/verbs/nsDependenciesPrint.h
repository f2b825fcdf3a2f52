// What the dependencies step of the main job and the `deps` verb share: descriptions written for
// the files the index has not described yet, one dependency request waited for, and its tree
// printed.
#ifndef nsDependenciesPrint_h
#define nsDependenciesPrint_h

#include <cstdio>
#include <string>
#include <vector>

#include "nsError.h"

class nsIQuillmarkService;

// Writes into the workspace's database (aWorkspaceDir/.db/metadatadb, prepared when missing) a
// description of each file below .medias, .models and .fonts that a metadata handler reads and
// the database does not describe yet, as the index actions would; files already described are
// left as the index wrote them. Answers the count written in *aWritten.
nsresult NS_HostDescribeMissing(const std::string& aWorkspaceDir, unsigned* aWritten, FILE* aErr);

// Asks the application service's dependencies object for the tree of aPaths in the open
// workspace aWorkspace, waits for the answer (a minute at most) and prints it on aOut, each
// line led by aLead: the tree (per node: name, exists, size, short identifier, required by,
// requires), then jsload, externals, fontsFound and fontsNotFound.
nsresult NS_HostPrintDependencies(nsIQuillmarkService* aService, const std::string& aWorkspace,
                                  const std::vector<std::string>& aPaths, const std::string& aLead, FILE* aOut);

#endif
