#pragma once

#include <fenra/recent/documents.h>

#include <nlohmann/json.hpp>

namespace fenra::recent {

// {"id", "title", "name", "app", "openedMs"} in that order, as the page expects; then
// "unavailable": true for a row listed while its folder did not answer, and "source":
// "desktop" for a row that only the desktop's recent list names.
void to_json(nlohmann::ordered_json& json, const RecentDocument& row);

}  // namespace fenra::recent
