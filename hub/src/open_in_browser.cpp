#include <base/process/open_in_browser.h>
#include <base/url/as_written.h>
#include <base/url/url.h>
#include <hub/context.h>
#include <hub/open_in_browser.h>

namespace fenra::hub {

bool hub_accepts_address(std::string_view address, std::string_view default_host) {
    const auto url = url::parse(address);
    if (!url || url->has_credentials()) {
        return false;
    }
    if (url->scheme() == "https") {
        return url->hostname() == default_host;
    }
    // The sign-in's loopback listener; the parser drops a port that is the scheme's
    // default, so "http://127.0.0.1:80/" names no port and is refused too.
    if (url->scheme() == "http") {
        return url::is_loopback_name(url->hostname()) && url->port_number().has_value();
    }
    return false;
}

std::expected<void, std::string> open_in_browser(std::string_view address,
                                                 std::string_view default_host) {
    if (!hub_accepts_address(address, default_host)) {
        return std::unexpected("FenraOffice refused to open a link outside its own site");
    }
    // The opener checks the text as the page sent it, not the parsed form.
    return process::open_in_browser(address);
}

Result commands::open_in_browser(Call& call) {
    return answer(call.args.string("url"), [](const std::string& address) {
        return hub::open_in_browser(address, deployment().account_host);
    });
}

}  // namespace fenra::hub
