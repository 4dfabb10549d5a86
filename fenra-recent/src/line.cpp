#include <fenra/recent/line.h>

#include <nlohmann/json.hpp>

#include "line_parser.h"
#include "line_reader.h"

namespace fenra::recent {
namespace {

// The parser wants readable bytes after the line; a copy with room after it gives them.
std::string padded_copy(std::string_view line) {
    std::string copy;
    copy.reserve(line.size() + detail::kLinePadding);
    copy.assign(line);
    return copy;
}

}  // namespace

std::optional<RecentEntry> parse_recent_line(std::string_view line) {
    const std::string copy = padded_copy(line);
    detail::LineParser parser;
    const auto fields = parser.recent(copy);
    if (!fields) {
        return std::nullopt;
    }
    return RecentEntry{std::string(fields->app), std::string(fields->path),
                       std::string(fields->title), std::string(fields->opened)};
}

std::optional<ForgetEntry> parse_forget_line(std::string_view line) {
    const std::string copy = padded_copy(line);
    detail::LineParser parser;
    const auto fields = parser.forget(copy);
    if (!fields) {
        return std::nullopt;
    }
    return ForgetEntry{std::string(fields->path), std::string(fields->forget)};
}

std::string forget_line(const ForgetEntry& entry) {
    nlohmann::ordered_json line;
    line["path"] = entry.path;
    line["forget"] = entry.forget;
    // Paths come through canonical_string and are UTF-8; replacing keeps a stray byte from
    // throwing all the same.
    return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace fenra::recent
