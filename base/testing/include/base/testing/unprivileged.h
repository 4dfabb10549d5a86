#pragma once

// Runs a piece of a test the way an ordinary user would: permission bits do not stop root,
// so a test of what happens when a file or folder may not be touched runs its body as
// `nobody` instead.

#include <expected>
#include <functional>
#include <string>

namespace base::testing {

// Runs `body` in a forked child that has dropped root for the user `nobody` (user, group and
// supplementary groups); a caller that is not root runs it in the child as it is. Returns
// what the body returned, or why the child could not run it to the end.
//
// The child never returns into the test: it leaves with _exit, so no fixture is torn down
// twice. GoogleTest checks made inside `body` are not seen by the parent: the body returns
// what it saw, and the caller checks that. Everything the child must reach has to be open
// to `nobody` (for example a folder under /tmp with mode 0755).
std::expected<std::string, std::string> run_unprivileged(const std::function<std::string()>& body);

}  // namespace base::testing
