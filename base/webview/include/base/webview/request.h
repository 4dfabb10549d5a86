#pragma once

// The page's request as it arrives over the bridge: one JSON text {"cmd": name, "args": …}.
// Decoding it needs no engine, so it is kept apart from the bridge's wiring, tested as a
// table and fuzzed: it is the first code to see whatever a page script sends.

#include <cstddef>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace fenra::webview {

// Far above anything the page sends (its largest request is a settings value of a few
// kilobytes); a bigger one is refused before it is parsed, copied or written anywhere.
inline constexpr std::size_t kMaxRequestBytes = 1 << 20;

struct DecodedRequest {
    std::string name;
    // The request's "args", or an empty object when it has none.
    nlohmann::json args;
};

// Decodes the bytes of one request. The failures are the sentences the page gets back:
// "the request is larger than 1 MiB", "the request is nested more than 128 levels deep",
// "the request is not a JSON text" and "the request has no command name".
std::expected<DecodedRequest, std::string> decode_request(std::string_view text);

}  // namespace fenra::webview
