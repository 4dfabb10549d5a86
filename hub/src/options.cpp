#include <hub/context.h>
#include <hub/options.h>

namespace fenra::hub {

std::expected<Options, std::string> parse_options(const std::vector<std::string>& args) {
    Options options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--version" || arg == "-V") {
            options.show_version = true;
        } else if (arg == "--help" || arg == "-h") {
            options.show_help = true;
        } else if (arg == "--automation") {
            options.automation = true;
        } else if (arg == "--screenshot") {
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                return std::unexpected("--screenshot needs a file name");
            }
            options.screenshot = args[++i];
        } else if (arg.starts_with("--screenshot=")) {
            options.screenshot = arg.substr(std::string_view("--screenshot=").size());
            if (options.screenshot->empty()) {
                return std::unexpected("--screenshot needs a file name");
            }
        } else {
            return std::unexpected("unknown option " + arg);
        }
    }
    return options;
}

std::string help_text(const std::string& program) {
    return "Usage: " + program + " [OPTION...]\n\n" + std::string(kProductName) +
           ": start the FenraOffice apps, reopen recent documents and connect your account.\n\n"
           "Options:\n"
           "  -h, --help              Show this help and exit\n"
           "  -V, --version           Show the version and exit\n"
           "      --screenshot FILE   Write a PNG of the window once the page has rendered,\n"
           "                          then quit\n"
           "      --automation        Allow WebKitWebDriver to control the window (testing)\n";
}

}  // namespace fenra::hub
