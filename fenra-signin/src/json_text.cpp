/*
 * Turns JSON text into a value or nothing: a parser callback watches the nesting depth, and a
 * syntax error, a library exception or too deep a nesting all give the same empty result.
 */
#include "json_text.h"

namespace fenra::signin::detail {
namespace {

constexpr int kMaxDepth = 128;

}  // namespace

std::optional<nlohmann::json> parse_json(std::string_view text) {
    bool too_deep = false;
    const nlohmann::json::parser_callback_t limit_depth =
        [&too_deep](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
            if ((event == nlohmann::json::parse_event_t::object_start ||
                 event == nlohmann::json::parse_event_t::array_start) &&
                depth >= kMaxDepth) {
                // The outermost container has depth 0, so 128 levels pass and the 129th lands
                // here. Returning false only discards that container, hence the flag.
                too_deep = true;
                return false;
            }
            return true;
        };
    try {
        nlohmann::json value = nlohmann::json::parse(text.begin(), text.end(), limit_depth,
                                                     /*allow_exceptions=*/false);
        if (too_deep || value.is_discarded()) {
            return std::nullopt;
        }
        return value;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

}  // namespace fenra::signin::detail
