#pragma once

#include <base/rfc3339/rfc3339.h>

#include <optional>
#include <string_view>

namespace fenra::recent::detail {

// rfc3339::parse, made fast for the one shape nearly every log line has:
// "YYYY-MM-DDTHH:MM:SS", an optional fraction, then "Z" or "+HH:MM"/"-HH:MM". Every other
// text, and every text this shortcut would refuse or is unsure of (second 60 among them), is
// left to rfc3339::parse, so the answer is always the same as its. A cold read of large logs
// parses one time per line, and the general parser was a tenth of that read.
std::optional<rfc3339::Instant> parse_log_time(std::string_view text);

}  // namespace fenra::recent::detail
