#include <base/json/parse.h>

namespace fenra::json {

std::expected<nlohmann::json, ParseError> parse(std::string_view text, int max_depth) {
    // A raw NUL is never part of a JSON text (inside a string it must be escaped), but the
    // library's reader takes one as the end of its input and would accept whatever came
    // before it.
    if (text.find('\0') != std::string_view::npos) {
        return std::unexpected(ParseError::NotJson);
    }
    bool too_deep = false;
    // The callback's depth counts the containers already open, so a container that starts at
    // depth `max_depth` would be level `max_depth + 1`. Discarding it keeps the tree built so
    // far shallow while the parser (which does not recurse) reads on to the end.
    const nlohmann::json::parser_callback_t limit_depth =
        [&too_deep, max_depth](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
            if ((event == nlohmann::json::parse_event_t::object_start ||
                 event == nlohmann::json::parse_event_t::array_start) &&
                depth >= max_depth) {
                too_deep = true;
                return false;
            }
            return true;
        };
    try {
        nlohmann::json value = nlohmann::json::parse(text.begin(), text.end(), limit_depth,
                                                     /*allow_exceptions=*/false);
        if (value.is_discarded()) {
            return std::unexpected(ParseError::NotJson);
        }
        if (too_deep) {
            return std::unexpected(ParseError::TooDeep);
        }
        return value;
    } catch (const nlohmann::json::exception&) {
        // allow_exceptions only covers syntax errors; anything else the library throws is
        // still a text we cannot use.
        return std::unexpected(ParseError::NotJson);
    }
}

}  // namespace fenra::json
