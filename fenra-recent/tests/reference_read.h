/*
 * Computes the list of recent entries straight from the files under a root, as an answer to
 * compare another reader with. Each path keeps its line with the greatest pair of opening time and
 * running number. The latest forget time of a path then removes entries, and the rest are sorted
 * newest first.
 */
#pragma once

#include <fenra/recent/line.h>
#include <fenra/recent/recent.h>

#include <algorithm>
#include <map>
#include <tuple>

#include "suite_apps.h"

namespace fenra::recent::testing {

// The reading rules written out plainly, with nothing kept and nothing clever: every line
// of every log numbered by one running count, one map by path, the forget map, one sort.
// The library's reader must always give the same answer.
inline std::vector<RecentEntry> reference_read_in(const std::filesystem::path& root) {
    struct Timed {
        RecentEntry entry;
        rfc3339::Instant at;
        std::uint64_t sequence;
    };
    std::map<std::string, Timed> merged;
    std::uint64_t sequence = 0;
    for (const AppFiles& app : kSuiteApps) {
        const std::string_view slug = app.slug;
        if (app.log.empty()) {
            continue;
        }
        for (const std::string& line : lines(root / "recent" / app.log)) {
            // Counted before parsing, so rejected lines use up numbers too; only the order
            // matters, and gaps do not change it.
            ++sequence;
            const auto entry = parse_recent_line(line);
            const auto at = entry ? rfc3339::parse(entry->opened) : std::nullopt;
            // `at` is empty whenever `entry` is, so `entry->app` is read only from a parsed line.
            // A line naming another app than its log's is skipped.
            if (!at || entry->app != slug) {
                continue;
            }
            const auto held = merged.find(entry->path);
            // On equal times the higher number wins: (5, 2) replaces (5, 1).
            if (held == merged.end() ||
                std::tie(*at, sequence) > std::tie(held->second.at, held->second.sequence)) {
                merged[entry->path] = Timed{*entry, *at, sequence};
            }
        }
    }

    std::map<std::string, rfc3339::Instant> forgotten;
    for (const std::string& line : lines(root / "recent" / kForgetLogName)) {
        const auto forget = parse_forget_line(line);
        const auto at = forget ? rfc3339::parse(forget->forget) : std::nullopt;
        // `contains` comes first because `operator[]` would insert a default time for an unknown
        // path.
        if (at && (!forgotten.contains(forget->path) || forgotten[forget->path] < *at)) {
            forgotten[forget->path] = *at;
        }
    }
    const auto forgotten_as = [&](const std::string& path, rfc3339::Instant opened) {
        const auto found = forgotten.find(path);
        // An entry opened at the very moment of the forgetting is hidden too.
        return found != forgotten.end() && found->second >= opened;
    };

    std::vector<Timed> kept;
    for (const auto& [path, timed] : merged) {
        if (!forgotten_as(path, timed.at) && !forgotten_as(canonical_string(path), timed.at)) {
            kept.push_back(timed);
        }
    }
    std::sort(kept.begin(), kept.end(), [](const Timed& a, const Timed& b) {
        return std::tie(a.at, a.sequence) > std::tie(b.at, b.sequence);
    });
    std::vector<RecentEntry> entries;
    for (const Timed& timed : kept) {
        entries.push_back(timed.entry);
    }
    return entries;
}

}  // namespace fenra::recent::testing
