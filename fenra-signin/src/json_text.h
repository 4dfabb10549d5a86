#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace fenra::signin::detail {

// Parses one JSON text, or nothing when it is not JSON. Nesting deeper than 128 levels
// counts as not JSON: writing such a value back out recurses once per level, and the
// text may come from a hostile site or a damaged file.
std::optional<nlohmann::json> parse_json(std::string_view text);

}  // namespace fenra::signin::detail
