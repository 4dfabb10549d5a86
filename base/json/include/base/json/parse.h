#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <string_view>

namespace fenra::json {

// Arrays and objects may nest this deep, counting the outermost as one.
inline constexpr int kMaxDepth = 128;

enum class ParseError {
    NotJson,  // not one complete JSON text in valid UTF-8
    TooDeep,  // nested deeper than the limit
};

// Parses one JSON text from outside the program (the page, a file, a web site).
// Parsing itself never recurses, but copying, converting and writing out a value all recurse
// once per level, so a text nested deeper than `max_depth` is refused before any of that
// can run out of stack.
std::expected<nlohmann::json, ParseError> parse(std::string_view text, int max_depth = kMaxDepth);

}  // namespace fenra::json
