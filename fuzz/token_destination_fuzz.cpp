// Which addresses may receive the account token, and the site derived from a setting.
#include <fenra/account/account_site.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view address(reinterpret_cast<const char*>(data), size);
    const bool allowed = fenra::account::token_destination_allowed(address);
    const auto site = fenra::account::account_site_from(address);
    // Whatever site is chosen must itself be a place the token may go.
    if (site && !fenra::account::token_destination_allowed(*site)) {
        std::abort();
    }
    (void)allowed;
    return 0;
}
