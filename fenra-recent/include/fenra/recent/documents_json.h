#pragma once

#include <fenra/recent/documents.h>

#include <nlohmann/json.hpp>

namespace fenra::recent {

// {"id", "title", "name", "app", "openedMs"} in that order, as the page expects.
void to_json(nlohmann::ordered_json& json, const RecentDocument& row);

}  // namespace fenra::recent
