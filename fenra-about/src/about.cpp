/*
 * Builds the record afresh on each call from the arguments and compile-time constants, without
 * running git or reading the clock.
 */
#include <fenra/about/about.h>

#include "build_facts.h"

namespace fenra::about {

nlohmann::ordered_json about(std::string_view app, std::string_view version,
                             std::string_view webview_shell) {
    // Keeps insertion order, so moving an assignment below reorders the output and fails the
    // key-order test.
    nlohmann::ordered_json record;
    record["app"] = app;
    record["version"] = version;
    record["suiteVersion"] = FENRA_SUITE_VERSION;
    record["release"] = FENRA_RELEASE;
    record["build"] = facts::kBuild;
    record["commit"] = facts::kCommit;
    record["commitDate"] = facts::kCommitDate;
    // Also false when git failed, so it means unchanged only if gitState is "clean".
    record["modified"] = facts::kModified;
    record["gitState"] = facts::kGitState;
    record["built"] = facts::kBuilt;
    record["target"] = FENRA_TARGET;
    record["profile"] = FENRA_PROFILE;
    record["webviewShell"] = webview_shell;
    return record;
}

}  // namespace fenra::about
