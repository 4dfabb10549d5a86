#pragma once

#include <fenra/recent/apps.h>

#include <array>
#include <string_view>

namespace fenra::recent::testing {

// A suite of apps for the tests, shaped like the hub's catalogue: seven keep a log, one
// (hollo) keeps none and opens nothing, and oppi's documents are folders.
inline constexpr std::string_view kLumoTypes[] = {"fnlu", "docx"};
inline constexpr std::string_view kKaddoTypes[] = {"fnka", "xlsx"};
inline constexpr std::string_view kRivoTypes[] = {"frsl", "fnri"};
inline constexpr std::string_view kZanduTypes[] = {"db", "fnza", "gpkg", "sqlite", "sqlite3"};
inline constexpr std::string_view kOppiTypes[] = {"fnop"};
inline constexpr std::string_view kYeltTypes[] = {"md", "markdown"};
inline constexpr std::string_view kGavroTypes[] = {"pdf"};

inline constexpr std::array<AppFiles, 8> kSuiteApps = {{
    {"lumo", "lumo.jsonl", kLumoTypes},
    {"kaddo", "kaddo.jsonl", kKaddoTypes},
    {"rivo", "rivo.jsonl", kRivoTypes},
    {"zandu", "zandu.jsonl", kZanduTypes},
    {"oppi", "oppi.jsonl", kOppiTypes, true},
    {"yelt", "yelt.jsonl", kYeltTypes},
    {"hollo", "", {}},
    {"gavro", "gavro.jsonl", kGavroTypes},
}};

}  // namespace fenra::recent::testing
