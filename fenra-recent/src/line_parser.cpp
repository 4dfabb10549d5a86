#include "line_parser.h"

#include <simdjson.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <span>
#include <string>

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
bool same_bytes(const char* a, const char* b, std::size_t size) {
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
            return same_bytes(names[i].data(), key.data(), key.size()) ? static_cast<int>(i) : -1;
        }
    }
    return -1;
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
    bool complete() const {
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
    bool boolean(bool) { return value(nullptr); }
    bool number_integer(json::number_integer_t) { return value(nullptr); }
    bool number_unsigned(json::number_unsigned_t) { return value(nullptr); }
    bool number_float(json::number_float_t, const json::string_t&) { return value(nullptr); }
    bool string(json::string_t& text) { return value(&text); }
    bool binary(json::binary_t&) { return value(nullptr); }
    bool start_object(std::size_t) { return open(Kind::object); }
    bool start_array(std::size_t) { return open(Kind::array); }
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
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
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

}  // namespace

struct LineParser::Impl {
    simdjson::dom::parser parser;
    std::array<std::string, 4> fallback_values;

    // Fills `values` (one per name) from the line, or says the line is not an entry.
    bool take(std::string_view line, std::span<const std::string_view> names,
              std::span<std::string_view> values) {
        simdjson::dom::element root;
        const auto error = parser.parse(line.data(), line.size(), false).get(root);
        // Unknown members may hold anything, also nesting past simdjson's depth limit.
        if (error == simdjson::NUMBER_ERROR || error == simdjson::DEPTH_ERROR) {
            return take_with_nlohmann(line, names, values);
        }
        if (error) {
            return false;
        }
        simdjson::dom::object object;
        if (root.get_object().get(object) == simdjson::SUCCESS) {
            std::array<bool, 4> seen{};
            for (const auto field : object) {
                const int slot = index_of(names, field.key);
                if (slot < 0) {
                    continue;
                }
                if (seen[static_cast<std::size_t>(slot)] ||
                    field.value.get_string().get(values[static_cast<std::size_t>(slot)])) {
                    return false;
                }
                seen[static_cast<std::size_t>(slot)] = true;
            }
            for (std::size_t i = 0; i < names.size(); ++i) {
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
            if (count == names.size() || element.get_string().get(values[count])) {
                return false;
            }
            ++count;
        }
        return count == names.size();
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

LineParser::LineParser() : impl_(std::make_unique<Impl>()) {}
LineParser::~LineParser() = default;

std::optional<RecentFields> LineParser::recent(std::string_view padded_line) {
    std::array<std::string_view, 4> values;
    if (!impl_->take(padded_line, kRecentNames, values)) {
        return std::nullopt;
    }
    return RecentFields{values[0], values[1], values[2], values[3]};
}

std::optional<ForgetFields> LineParser::forget(std::string_view padded_line) {
    std::array<std::string_view, 2> values;
    if (!impl_->take(padded_line, kForgetNames, values)) {
        return std::nullopt;
    }
    return ForgetFields{values[0], values[1]};
}

}  // namespace fenra::recent::detail
