// The settings file as it may be found on disk: any bytes at all.
#include <fenra/settings/settings.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto settings = fenra::settings::parse_settings(text);
    if (settings) {
        if (!settings->is_object()) {
            std::abort();
        }
        // What was read can be written back and read again to the same settings.
        const auto again = fenra::settings::parse_settings(settings->dump(2));
        if (!again || *again != *settings) {
            std::abort();
        }
    }
    return 0;
}
