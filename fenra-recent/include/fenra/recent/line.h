#pragma once

#include <fenra/recent/recent.h>

#include <optional>
#include <string>
#include <string_view>

namespace fenra::recent {

// One log line (without its line feed) read as an entry. The line is one JSON value with
// optional white space around it: an object holding each named member exactly once as a
// string (other members are ignored, whatever they hold), or an array of exactly those
// strings in table order (app, path, title, opened / path, forget). Anything else,
// including text that is not UTF-8, gives nothing. Times are not checked here.
std::optional<RecentEntry> parse_recent_line(std::string_view line);
std::optional<ForgetEntry> parse_forget_line(std::string_view line);

// The line the hub appends: compact JSON, `path` then `forget`, non-ASCII written as UTF-8,
// followed by one line feed.
std::string forget_line(const ForgetEntry& entry);

}  // namespace fenra::recent
