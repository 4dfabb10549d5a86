#pragma once

#include <fenra/recent/apps.h>

#include <array>
#include <string_view>

namespace fenra::templates::testing {

// A few of the suite's apps, shaped like the hub's catalogue: oppi's documents are folders.
inline constexpr std::string_view kLumoTypes[] = {"fnlu", "docx"};
inline constexpr std::string_view kKaddoTypes[] = {"fnka", "xlsx"};
inline constexpr std::string_view kOppiTypes[] = {"fnop"};

inline constexpr std::array<recent::AppFiles, 3> kApps = {{
    {"lumo", "lumo.jsonl", kLumoTypes},
    {"kaddo", "kaddo.jsonl", kKaddoTypes},
    {"oppi", "oppi.jsonl", kOppiTypes, true},
}};

}  // namespace fenra::templates::testing
