// The first line a browser (or anything else on the machine) sends to the sign-in listener.
#include <fenra/account/listener.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const auto callback = fenra::account::parse_request_line(line);
    // The answer must always be presentable to the page.
    (void)fenra::account::to_json(callback).dump(-1, ' ', false,
                                                 nlohmann::json::error_handler_t::strict);
    // A line the listener takes as the redirect carries exactly what the line parser finds.
    if (const auto redirect = fenra::account::redirect_callback(line)) {
        if (!(*redirect == callback)) {
            __builtin_trap();
        }
    }
    return 0;
}
