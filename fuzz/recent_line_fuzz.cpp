// One line of a recent log as found on disk: any bytes at all, read both as an app's entry
// and as a forget line.
//
// The fast reader (simdjson, with nlohmann for numbers simdjson cannot hold) is checked
// against the rules of fenra/recent/line.h written out plainly over nlohmann's DOM, so any
// line the two judge differently stops the run.
#include <fenra/recent/line.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace {

using nlohmann::json;

template <std::size_t N>
using Names = std::array<std::string_view, N>;
constexpr Names<4> kRecentNames = {"app", "path", "title", "opened"};
constexpr Names<2> kForgetNames = {"path", "forget"};

// The named strings of the line, in table order, or nothing when the line is not of that
// kind: one JSON value with white space around it (a byte order mark is no white space),
// either an object with each name exactly once and holding a string, or an array of
// exactly those strings.
template <std::size_t N>
std::optional<std::array<std::string, N>> expected_fields(std::string_view line,
                                                          const Names<N>& names) {
    // nlohmann skips a byte order mark and stops at a NUL byte as at the end of the text;
    // in a line, neither may stand outside a string, nor can a NUL stand inside one.
    if (line.starts_with("\xEF\xBB\xBF") || line.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    // The DOM keeps the last of repeated members, so the top-level keys are counted as read.
    std::map<std::string, int> top_level_keys;
    const auto count_keys = [&](int depth, json::parse_event_t event, json& parsed) {
        if (event == json::parse_event_t::key && depth == 1) {
            ++top_level_keys[parsed.get<std::string>()];
        }
        return true;
    };
    const json value = json::parse(line.begin(), line.end(), count_keys, false);
    if (value.is_discarded()) {
        return std::nullopt;
    }
    std::array<std::string, N> fields;
    if (value.is_object()) {
        for (std::size_t i = 0; i < N; ++i) {
            const std::string name(names[i]);
            if (top_level_keys[name] != 1 || !value.at(name).is_string()) {
                return std::nullopt;
            }
            fields[i] = value.at(name).get<std::string>();
        }
        return fields;
    }
    if (!value.is_array() || value.size() != N) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < N; ++i) {
        if (!value[i].is_string()) {
            return std::nullopt;
        }
        fields[i] = value[i].get<std::string>();
    }
    return fields;
}

// The same, and only where its path is absolute: a relative path is no document's.
template <std::size_t N>
std::optional<std::array<std::string, N>> expected_entry(std::string_view line,
                                                         const Names<N>& names) {
    auto fields = expected_fields(line, names);
    const std::size_t path = std::ranges::find(names, std::string_view("path")) - names.begin();
    if (fields && !(*fields)[path].starts_with('/')) {
        return std::nullopt;
    }
    return fields;
}

// Throws (and so aborts the run) when a text is not UTF-8.
void require_utf8(const std::string& text) {
    (void)json(text).dump(-1, ' ', false, json::error_handler_t::strict);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);

    const auto entry = fenra::recent::parse_recent_line(line);
    const auto expected_recent = expected_entry(line, kRecentNames);
    if (entry.has_value() != expected_recent.has_value()) {
        std::abort();
    }
    if (entry) {
        const std::array<std::string, 4> got = {entry->app, entry->path, entry->title,
                                                entry->opened};
        if (got != *expected_recent) {
            std::abort();
        }
        for (const std::string& text : got) {
            require_utf8(text);
        }
    }

    const auto forget = fenra::recent::parse_forget_line(line);
    const auto expected_forget = expected_entry(line, kForgetNames);
    if (forget.has_value() != expected_forget.has_value()) {
        std::abort();
    }
    if (forget) {
        if (std::array<std::string, 2>{forget->path, forget->forget} != *expected_forget) {
            std::abort();
        }
        require_utf8(forget->path);
        require_utf8(forget->forget);
        // The line the hub would append for it reads back as the same entry.
        std::string written = fenra::recent::forget_line(*forget);
        if (!written.ends_with('\n')) {
            std::abort();
        }
        written.pop_back();
        if (written.find('\n') != std::string::npos ||
            fenra::recent::parse_forget_line(written) != forget) {
            std::abort();
        }
    }
    return 0;
}
