#pragma once

#include <base/os/environment.h>
#include <base/rfc3339/rfc3339.h>
#include <fenra/recent/apps.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The suite's shared store of recently opened documents. Every app appends one line per
// opened document to its own log under <state root>/recent/; the hub reads them all and
// hides a document only by appending a forget line to recent/hub.jsonl. Nothing here ever
// rewrites, truncates or compacts a log.
namespace fenra::recent {

// One line of an app log.
struct RecentEntry {
    std::string app;     // slug of the app that logged it; equals the log's own slug
    std::string path;    // the document, compared as an exact string
    std::string title;   // as the app knows it; may be empty or blank
    std::string opened;  // RFC 3339 with an offset, any precision

    friend bool operator==(const RecentEntry&, const RecentEntry&) = default;
};

// One line of recent/hub.jsonl.
struct ForgetEntry {
    std::string path;    // canonical path of the forgotten document
    std::string forget;  // RFC 3339; the hub writes whole UTC seconds with Z

    friend bool operator==(const ForgetEntry&, const ForgetEntry&) = default;
};

inline constexpr std::string_view kForgetLogName = "hub.jsonl";

// <XDG_STATE_HOME>/fenraoffice when XDG_STATE_HOME is set, even to "" (which gives the
// relative "fenraoffice"); else <HOME>/.local/state/fenraoffice; else nothing. Creates nothing.
std::optional<std::filesystem::path> state_root(const os::EnvLookup& env);
std::optional<std::filesystem::path> state_root();  // from the process environment

// The merged entries of the logs of `apps` under the state root, newest first, forgotten ones
// left out. Never fails: no state root or no logs give an empty list.
//
// Repeated calls reuse what earlier calls parsed (see RecentLogs), though the whole list
// reads its entries' texts again from the logs; the hub asks for the first few entries
// only (recent_candidates). Thread-safe; meant for the thread that answers the page.
std::vector<RecentEntry> read(std::span<const AppFiles> apps);

// The same for a given state root, read afresh with nothing kept between calls.
//
// The logs are those of `apps` that keep one (at most kMaxLogs), read in that order. Lines
// are merged by `path`: the later `opened` instant wins, and on equal instants the line read
// later (later log, or later line of the same log). A line that is not valid UTF-8, not a
// well-formed entry, has an unreadable time or names another app than its log is skipped,
// and the rest of the log is still read. An entry is hidden when a forget line dated at or
// after its `opened` instant names its path, either as logged or in its canonical form
// (`canonical_string`).
std::vector<RecentEntry> read_in(const std::filesystem::path& root, std::span<const AppFiles> apps);

// The lines of a file, split at line feeds, one carriage return before a line feed (or at
// the very end) removed, no extra empty line after a final line feed. Lines are returned
// as bytes whatever their encoding: a log line that is not UTF-8 is judged on its own by
// the line parsers. Empty when the file is missing, unreadable or not a regular file.
std::vector<std::string> lines(const std::filesystem::path& file);

// The canonical absolute form of `path` (symbolic links, "." and ".." resolved; this needs
// the file to exist), or `path` as given when that fails; bytes that are not UTF-8 become
// U+FFFD.
std::string canonical_string(const std::filesystem::path& path);

// Appends one forget line for the document to <state root>/recent/hub.jsonl, creating the
// folder and file when missing. On failure returns the sentence to show the person; a
// failed forget writes nothing (a folder it created stays).
std::expected<void, std::string> forget(std::string_view document_path);

// `forget` with the state root and the clock given; `root` empty means there is none.
std::expected<void, std::string> forget_in(const std::optional<std::filesystem::path>& root,
                                           std::string_view document_path, rfc3339::Instant now);

}  // namespace fenra::recent
