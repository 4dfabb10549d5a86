// The bytes a page script sends over the bridge, before anything else looks at them.
#include <base/webview/request.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

constexpr std::array<std::string_view, 4> kRefusals = {
    "the request is larger than 1 MiB",
    "the request is nested more than 128 levels deep",
    "the request is not a JSON text",
    "the request has no command name",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto request = fenra::webview::decode_request(text);
    if (!request) {
        bool known = false;
        for (std::string_view refusal : kRefusals) {
            known = known || request.error() == refusal;
        }
        if (!known) {
            std::abort();  // every refusal is one of the page's sentences
        }
        return 0;
    }
    // What was accepted can be written back out as valid UTF-8 (the answer path does so) and
    // decodes again to the same request.
    nlohmann::json again = {{"cmd", request->name}, {"args", request->args}};
    const std::string written = again.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    auto reread = fenra::webview::decode_request(written);
    if (written.size() <= fenra::webview::kMaxRequestBytes &&
        (!reread || reread->name != request->name || reread->args != request->args)) {
        std::abort();
    }
    return 0;
}
