/*
 * Reads named arguments out of a command's JSON and words the failure when one is absent or of the
 * wrong type. The getters share one path: `find` looks the key up, then `missing` or `error`
 * builds a sentence naming the key and the command. Failures come back as the unexpected value.
 */
#include <hub/args.h>

namespace fenra::hub {

namespace {

// A short rendering of the offending value, enough to recognise it without echoing a
// whole document back.
std::string sample(const nlohmann::json& value) {
    constexpr std::size_t kLimit = 40;
    switch (value.type()) {
        case nlohmann::json::value_t::null:
            return "null";
        case nlohmann::json::value_t::boolean:
            return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
        case nlohmann::json::value_t::number_float:
            return "number `" + value.dump() + "`";
        case nlohmann::json::value_t::string: {
            // The replace handler matters: by default `dump` throws on a string that is not valid
            // UTF-8. Its output is already quoted and escaped.
            std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            // The limit counts bytes of the quoted text. Fifty plain letters dump to 52 bytes, so
            // the opening quote and 39 letters remain, followed by the ellipsis.
            if (text.size() > kLimit) {
                text = text.substr(0, kLimit) + "…";
            }
            return "string " + text;
        }
        case nlohmann::json::value_t::array:
            return "array";
        case nlohmann::json::value_t::object:
            return "object";
        default:
            return "value";
    }
}

}  // namespace

// For 3 where a string is due: "invalid type: number `3`, expected a string".
std::string describe_mismatch(const nlohmann::json& value, std::string_view expected) {
    return "invalid type: " + sample(value) + ", expected " + std::string(expected);
}

// Arguments that are not an object at all read as having no keys, so the getters report the key as
// missing. A key present with JSON null is found, and `string` then reports a type mismatch
// instead. The pointer refers into `object_`.
const nlohmann::json* Args::find(std::string_view key) const {
    if (!object_.is_object()) {
        return nullptr;
    }
    auto it = object_.find(key);
    return it == object_.end() ? nullptr : &*it;
}

std::string Args::error(std::string_view key, std::string_view reason) const {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command_) +
           "`: " + std::string(reason);
}

std::string Args::missing(std::string_view key) const {
    return error(key,
                 "command " + std::string(command_) + " missing required key " + std::string(key));
}

std::expected<std::string, std::string> Args::string(std::string_view key) const {
    const nlohmann::json* value = find(key);
    if (value == nullptr) {
        return std::unexpected(missing(key));
    }
    if (!value->is_string()) {
        return std::unexpected(error(key, describe_mismatch(*value, "a string")));
    }
    return value->get<std::string>();
}

// Accepts integers and fractions alike, both answered as double; the string "3" is refused.
// Integers beyond 2^53 may be rounded.
std::expected<double, std::string> Args::number(std::string_view key) const {
    const nlohmann::json* value = find(key);
    if (value == nullptr) {
        return std::unexpected(missing(key));
    }
    if (!value->is_number()) {
        return std::unexpected(error(key, describe_mismatch(*value, "a number")));
    }
    return value->get<double>();
}

// Checks presence only, so an explicit null passes; the caller checks the type.
std::expected<nlohmann::json, std::string> Args::value(std::string_view key) const {
    const nlohmann::json* value = find(key);
    if (value == nullptr) {
        return std::unexpected(missing(key));
    }
    return *value;
}

}  // namespace fenra::hub
