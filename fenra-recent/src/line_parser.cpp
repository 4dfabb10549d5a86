#include "line_parser.h"

#include <simdjson.h>

#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "line_reader.h"

namespace fenra::recent::detail {
namespace {

static_assert(kLinePadding >= simdjson::SIMDJSON_PADDING);

constexpr std::array<std::string_view, 4> kRecentNames = {"app", "path", "title", "opened"};
constexpr std::array<std::string_view, 2> kForgetNames = {"path", "forget"};

template <std::size_t N>
constexpr bool lengths_differ(const std::array<std::string_view, N>& names) {
    for (std::size_t i = 0; i < N; ++i) {
        for (std::size_t j = i + 1; j < N; ++j) {
            if (names[i].size() == names[j].size()) {
                return false;
            }
        }
    }
    return true;
}
// index_of tells the names apart by length.
static_assert(lengths_differ(kRecentNames) && lengths_differ(kForgetNames));

// True when the bytes of two texts of `size` bytes are equal; for the few sizes of the names,
// with comparisons of fixed size that need no call.
inline bool same_bytes(const char* a, const char* b, std::size_t size) {
    switch (size) {
        case 3:
            return std::memcmp(a, b, 3) == 0;
        case 4:
            return std::memcmp(a, b, 4) == 0;
        case 5:
            return std::memcmp(a, b, 5) == 0;
        case 6:
            return std::memcmp(a, b, 6) == 0;
        default:
            return std::memcmp(a, b, size) == 0;
    }
}

// The names of one kind of line differ in length, so the length alone picks the one name a
// key can be.
int index_of(std::span<const std::string_view> names, std::string_view key) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i].size() == key.size()) {
            // Both are key.size() bytes long; neither needs a terminator.
            // NOLINTNEXTLINE(bugprone-suspicious-stringview-data-usage)
            return same_bytes(names[i].data(), key.data(), key.size()) ? static_cast<int>(i) : -1;
        }
    }
    return -1;
}

// index_of for names known when compiling: the loop unrolls, and each comparison is of a
// fixed size.
template <const auto& kNames, std::size_t kAt = 0>
int index_of(std::string_view key) {
    if constexpr (kAt == kNames.size()) {
        return -1;
    } else {
        if (key.size() == kNames[kAt].size()) {
            // The sizes are equal, checked above; neither needs a terminator.
            // NOLINTNEXTLINE(bugprone-suspicious-stringview-data-usage)
            return std::memcmp(kNames[kAt].data(), key.data(), kNames[kAt].size()) == 0
                       ? static_cast<int>(kAt)
                       : -1;
        }
        return index_of<kNames, kAt + 1>(key);
    }
}

// Collects the named top-level strings through nlohmann's SAX interface. Used only for
// lines that simdjson refuses over a number it cannot hold (an integer past 64 bits in an
// unknown member is still valid JSON; nlohmann reads such numbers as doubles) or over
// nesting deeper than its limit (nlohmann's parser keeps no such limit).
class NamedStrings {
  public:
    using json = nlohmann::json;

    NamedStrings(std::span<const std::string_view> names, std::span<std::string> values)
        : names_(names), values_(values) {}

    // True when the line had the right shape; parsing already stopped at the first fault.
    [[nodiscard]] bool complete() const {
        if (kind_ == Kind::object) {
            for (std::size_t i = 0; i < names_.size(); ++i) {
                if (!seen_[i]) {
                    return false;
                }
            }
            return true;
        }
        return kind_ == Kind::array && next_element_ == names_.size();
    }

    bool null() { return value(nullptr); }
    bool boolean(bool /*unused*/) { return value(nullptr); }
    bool number_integer(json::number_integer_t /*unused*/) { return value(nullptr); }
    bool number_unsigned(json::number_unsigned_t /*unused*/) { return value(nullptr); }
    bool number_float(json::number_float_t /*unused*/, const json::string_t& /*unused*/) {
        return value(nullptr);
    }
    bool string(json::string_t& text) { return value(&text); }
    bool binary(json::binary_t& /*unused*/) { return value(nullptr); }
    bool start_object(std::size_t /*unused*/) { return open(Kind::object); }
    bool start_array(std::size_t /*unused*/) { return open(Kind::array); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(json::string_t& name) {
        if (depth_ != 1) {
            return true;
        }
        current_ = index_of(names_, name);
        if (current_ >= 0) {
            if (seen_[static_cast<std::size_t>(current_)]) {
                return false;
            }
            seen_[static_cast<std::size_t>(current_)] = true;
        }
        return true;
    }
    static bool parse_error(std::size_t /*unused*/, const std::string& /*unused*/,
                            const nlohmann::detail::exception& /*unused*/) {
        return false;
    }

  private:
    enum class Kind { none, object, array };

    bool open(Kind kind) {
        if (depth_ == 0) {
            kind_ = kind;
        } else if (!value(nullptr)) {
            return false;
        }
        ++depth_;
        return true;
    }

    bool close() {
        --depth_;
        return true;
    }

    // A value directly inside the top-level object or array must be a string when it is
    // one of the named ones; deeper values and unknown members are not looked at.
    bool value(const std::string* text) {
        if (depth_ == 0) {
            return false;
        }
        if (depth_ > 1) {
            return true;
        }
        std::size_t slot = 0;
        if (kind_ == Kind::object) {
            if (current_ < 0) {
                return true;
            }
            slot = static_cast<std::size_t>(current_);
        } else {
            if (next_element_ == names_.size()) {
                return false;
            }
            slot = next_element_++;
        }
        if (text == nullptr) {
            return false;
        }
        values_[slot] = *text;
        return true;
    }

    std::span<const std::string_view> names_;
    std::span<std::string> values_;
    std::array<bool, 4> seen_{};
    Kind kind_ = Kind::none;
    int depth_ = 0;
    int current_ = -1;
    std::size_t next_element_ = 0;
};

// A line of a run, from where the run starts: [start, end) is the line without its line
// feed and a carriage return before it.
struct LineSpan {
    std::uint32_t start;
    std::uint32_t end;
};

// Only an empty line, or one that starts as an object or array does and ends as one does,
// is parsed with others. A line torn by a crash nearly always ends otherwise, so it seldom
// spoils a run; a line with white space around its document is parsed alone.
bool may_stream(const char* text, std::size_t size) {
    return size == 0 ||
           ((text[0] == '{' || text[0] == '[') && (text[size - 1] == '}' || text[size - 1] == ']'));
}

}  // namespace

struct LineParser::Impl {
    // Whole lines are handed to simdjson's document stream at most this many bytes at a time:
    // its first stage then runs once over many lines instead of once per line. A run fits in
    // one batch of the stream.
    static constexpr std::size_t kRunBytes = std::size_t{64} << 10;
    // After this many new starts of the stream within one run, its other lines are parsed
    // one by one: a run full of lines the stream cannot take costs at most this many more
    // first stages over it.
    static constexpr int kMostStreamStarts = 8;

    simdjson::dom::parser parser;
    std::array<std::string, 4> fallback_values;
    std::vector<LineSpan> run;  // the lines to be parsed together next
    std::size_t run_from = 0;   // where in the block they start

    Impl() {
#ifdef SIMDJSON_THREADS_ENABLED
        // A run fits in one batch, so a thread for the stream's first stage would only cost.
        parser.threaded = false;
#endif
    }

    // Fills `values` (one per name) from the line, or says the line is not an entry;
    // `error` is what simdjson made of the line.
    template <const auto& kNames>
    bool take(std::string_view line, std::span<std::string_view> values,
              simdjson::error_code& error) {
        const std::span<const std::string_view> names = kNames;
        simdjson::dom::element root;
        error = parser.parse(line.data(), line.size(), false).get(root);
        // Unknown members may hold anything, also nesting past simdjson's depth limit.
        if (error == simdjson::NUMBER_ERROR || error == simdjson::DEPTH_ERROR) {
            return take_with_nlohmann(line, names, values) && names_full_path<kNames>(values);
        }
        if (error) {
            return false;
        }
        return fields_of<kNames>(root, values);
    }

    template <const auto& kNames>
    bool take(std::string_view line, std::span<std::string_view> values) {
        simdjson::error_code error = simdjson::SUCCESS;
        return take<kNames>(line, values, error);
    }

    // A line's path must be absolute to name a document: a relative one would be taken in
    // whatever folder its reader runs, and one starting with "-" would reach a program as an
    // option. Such a line is skipped like a malformed one.
    template <const auto& kNames>
    static bool names_full_path(std::span<const std::string_view> values) {
        constexpr std::size_t kPath =
            std::ranges::find(kNames, std::string_view("path")) - kNames.begin();
        static_assert(kPath < kNames.size());
        return values[kPath].starts_with('/');
    }

    // The named members of a parsed line, or false when it is not an entry.
    template <const auto& kNames>
    static bool fields_of(simdjson::dom::element root, std::span<std::string_view> values) {
        return members_of<kNames>(root, values) && names_full_path<kNames>(values);
    }

    template <const auto& kNames>
    static bool members_of(simdjson::dom::element root, std::span<std::string_view> values) {
        constexpr std::size_t kCount = kNames.size();
        simdjson::dom::object object;
        if (root.get_object().get(object) == simdjson::SUCCESS) {
            std::array<bool, 4> seen{};
            for (const auto field : object) {
                const int slot = index_of<kNames>(field.key);
                if (slot < 0) {
                    continue;
                }
                if (seen[static_cast<std::size_t>(slot)] ||
                    field.value.get_string().get(values[static_cast<std::size_t>(slot)])) {
                    return false;
                }
                seen[static_cast<std::size_t>(slot)] = true;
            }
            for (std::size_t i = 0; i < kCount; ++i) {
                if (!seen[i]) {
                    return false;
                }
            }
            return true;
        }
        simdjson::dom::array array;
        if (root.get_array().get(array) != simdjson::SUCCESS) {
            return false;
        }
        std::size_t count = 0;
        for (const auto element : array) {
            if (count == kCount || element.get_string().get(values[count])) {
                return false;
            }
            ++count;
        }
        return count == kCount;
    }

    static void hand_out(LineSink& sink, std::size_t start, bool entry,
                         const std::array<std::string_view, 4>& values) {
        const RecentFields fields{values[0], values[1], values[2], values[3]};
        sink.take(start, entry ? &fields : nullptr);
    }

    // Parses the line [start, end) of the block alone and hands it out; true when simdjson
    // refused it.
    bool recent_alone(const char* block, std::size_t start, std::size_t end, LineSink& sink) {
        std::array<std::string_view, 4> values;
        simdjson::error_code error = simdjson::SUCCESS;
        const bool entry =
            take<kRecentNames>(std::string_view(block + start, end - start), values, error);
        hand_out(sink, start, entry, values);
        return error != simdjson::SUCCESS;
    }

    void recent_lines(std::string_view lines, LineSink& sink) {
        const char* const block = lines.data();
        run.clear();
        std::size_t at = 0;
        while (at < lines.size()) {
            const void* found = std::memchr(block + at, '\n', lines.size() - at);
            const std::size_t feed =
                found != nullptr ? static_cast<std::size_t>(static_cast<const char*>(found) - block)
                                 : lines.size();
            const std::size_t next = feed + 1;
            std::size_t end = feed;
            if (end > at && block[end - 1] == '\r') {
                --end;
            }
            if (may_stream(block + at, end - at)) {
                if (!run.empty() && next - run_from > kRunBytes) {
                    recent_run(block, at, sink);
                }
                if (run.empty()) {
                    run_from = at;
                }
                if (next - run_from <= kRunBytes) {
                    run.push_back({static_cast<std::uint32_t>(at - run_from),
                                   static_cast<std::uint32_t>(end - run_from)});
                    at = next;
                    continue;
                }
            }
            if (!run.empty()) {
                recent_run(block, at, sink);
            }
            recent_alone(block, at, end, sink);
            at = next;
        }
        if (!run.empty()) {
            recent_run(block, std::min(at, lines.size()), sink);
        }
    }

    // Parses the lines of `run`, which end at `to` in the block, with document streams, and
    // hands them out. A stream that stops short of the run's end is started again after the
    // line it stopped at, which is parsed alone.
    void recent_run(const char* block, std::size_t to, LineSink& sink) {
        std::size_t next = 0;
        for (int starts = 1; next < run.size(); ++starts) {
            if (starts > kMostStreamStarts) {
                for (; next < run.size(); ++next) {
                    recent_alone(block, run[next], sink);
                }
                break;
            }
            const StreamEnd end = recent_stream(block, to, next, sink);
            next = end.next;
            if (next == run.size()) {
                break;
            }
            if (end.took_any) {
                recent_alone(block, run[next], sink);
                ++next;
                continue;
            }
            // The stream took nothing: its first stage may have refused a line further on
            // (a string left open, bytes that are not UTF-8), which fails the whole run. The
            // lines are parsed alone up to the first that simdjson refuses, and the stream
            // starts again after it.
            while (next < run.size()) {
                const bool refused = recent_alone(block, run[next], sink);
                ++next;
                if (refused) {
                    break;
                }
            }
        }
        run.clear();
    }

    // Where a stream stopped in the run, and whether it took a document before.
    struct StreamEnd {
        std::size_t next;
        bool took_any;
    };

    // Hands out the lines of the run from `next` on with one document stream, up to the first
    // line it cannot take, and the empty lines after them. A document is taken for a line only when
    // it covers exactly the line's text: from where the stream started, every byte before it then
    // belongs to lines whose documents were taken, so simdjson's first stage saw the line as it
    // sees it alone. Anything else (two documents on a line, a document over two lines, any error)
    // ends the stream.
    StreamEnd recent_stream(const char* block, std::size_t to, std::size_t next, LineSink& sink) {
        const std::size_t stream_from = run[next].start;
        bool took_any = false;
        simdjson::dom::document_stream documents;
        if (parser
                .parse_many(reinterpret_cast<const std::uint8_t*>(block + run_from + stream_from),
                            to - run_from - stream_from, kRunBytes)
                .get(documents) == simdjson::SUCCESS) {
            for (auto document = documents.begin(); document != documents.end(); ++document) {
                next = pass_empty_lines(next, sink);
                if (next == run.size()) {
                    break;
                }
                simdjson::dom::element root;
                if ((*document).get(root) != simdjson::SUCCESS) {
                    break;
                }
                const std::size_t begins = stream_from + document.current_index();
                if (begins != run[next].start ||
                    begins + document.source().size() != run[next].end) {
                    break;
                }
                std::array<std::string_view, 4> values;
                const bool entry = fields_of<kRecentNames>(root, values);
                hand_out(sink, run_from + run[next].start, entry, values);
                ++next;
                took_any = true;
            }
        }
        return {pass_empty_lines(next, sink), took_any};
    }

    // Hands out the empty lines of the run from `next` on; answers the first line after them.
    std::size_t pass_empty_lines(std::size_t next, LineSink& sink) {
        while (next < run.size() && run[next].start == run[next].end) {
            hand_out(sink, run_from + run[next].start, false, {});
            ++next;
        }
        return next;
    }

    // recent_alone for a line of the run.
    bool recent_alone(const char* block, const LineSpan& line, LineSink& sink) {
        return recent_alone(block, run_from + line.start, run_from + line.end, sink);
    }

    bool take_with_nlohmann(std::string_view line, std::span<const std::string_view> names,
                            std::span<std::string_view> values) {
        // nlohmann skips a byte order mark that simdjson refuses; both must judge alike.
        if (line.starts_with("\xEF\xBB\xBF")) {
            return false;
        }
        const std::span<std::string> storage(fallback_values.data(), names.size());
        NamedStrings collector(names, storage);
        bool parsed = false;
        try {
            parsed = nlohmann::json::sax_parse(line.begin(), line.end(), &collector);
        } catch (const nlohmann::json::exception&) {
            parsed = false;
        }
        if (!parsed || !collector.complete()) {
            return false;
        }
        for (std::size_t i = 0; i < names.size(); ++i) {
            values[i] = storage[i];
        }
        return true;
    }
};

void LineParser::recent_lines_to(std::string_view lines, LineSink& sink) {
    impl_->recent_lines(lines, sink);
}

LineParser::LineParser() : impl_(std::make_unique<Impl>()) {}
LineParser::~LineParser() = default;

std::optional<RecentFields> LineParser::recent(std::string_view padded_line) {
    std::array<std::string_view, 4> values;
    if (!impl_->take<kRecentNames>(padded_line, values)) {
        return std::nullopt;
    }
    return RecentFields{values[0], values[1], values[2], values[3]};
}

std::optional<ForgetFields> LineParser::forget(std::string_view padded_line) {
    std::array<std::string_view, 2> values;
    if (!impl_->take<kForgetNames>(padded_line, values)) {
        return std::nullopt;
    }
    return ForgetFields{values[0], values[1]};
}

}  // namespace fenra::recent::detail
