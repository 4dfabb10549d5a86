/*
 * Turns the text of one page request into a command name and its arguments, or into a sentence
 * saying why it was refused. The size is checked before any parsing, then the syntax and depth,
 * then the shape.
 */
#include <base/json/parse.h>
#include <base/webview/request.h>

namespace fenra::webview {

static_assert(json::kMaxDepth == 128, "the refusal below names the limit");
static_assert(kMaxRequestBytes == std::size_t{1024} * 1024, "the refusal below names the limit");

std::expected<DecodedRequest, std::string> decode_request(std::string_view text) {
    if (text.size() > kMaxRequestBytes) {
        return std::unexpected("the request is larger than 1 MiB");
    }
    auto parsed = json::parse(text);
    if (!parsed) {
        return std::unexpected(parsed.error() == json::ParseError::TooDeep
                                   ? "the request is nested more than 128 levels deep"
                                   : "the request is not a JSON text");
    }
    nlohmann::json& request = *parsed;
    if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
        return std::unexpected("the request has no command name");
    }
    DecodedRequest decoded{request["cmd"].get<std::string>(), nlohmann::json::object()};
    // Without "args" the arguments stay an empty object. A value that is there is moved over
    // whatever its JSON type, so an array or a null reaches the handler too.
    if (request.contains("args")) {
        decoded.args = std::move(request["args"]);
    }
    return decoded;
}

}  // namespace fenra::webview
