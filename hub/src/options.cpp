/*
 * Parses the hub's command line and holds its help text. parse_options walks the arguments once,
 * and an option that takes a separate value moves the shared index past it. read_action accepts
 * both spellings of --action and leaves splitting the name from the target to parse_action. The
 * first bad argument ends parsing with an error; whether an action exists is left to the caller.
 */
#include <hub/context.h>
#include <hub/options.h>

namespace fenra::hub {

namespace {

// NAME or NAME:TARGET.
std::expected<Options::Action, std::string> parse_action(std::string_view text) {
    if (text.empty()) {
        return std::unexpected("--action needs an action name");
    }
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) {
        // No colon means no target at all, which callers can tell apart from the empty target that
        // "NAME:" gives.
        return Options::Action{std::string(text), std::nullopt};
    }
    if (colon == 0) {
        return std::unexpected("--action needs an action name");
    }
    // Only the first colon splits: "show-view:recent" gives "show-view" and "recent", and any
    // further colon stays in the target.
    return Options::Action{std::string(text.substr(0, colon)), std::string(text.substr(colon + 1))};
}

// --action NAME[:TARGET] or --action=NAME[:TARGET] at args[i]; i moves past what it read.
std::expected<Options::Action, std::string> read_action(const std::vector<std::string>& args,
                                                        std::size_t& i) {
    // The caller must pass an i whose argument is "--action" or begins with "--action=". The
    // substr below relies on that to start within the text.
    const std::string& arg = args[i];
    if (arg != "--action") {
        return parse_action(std::string_view(arg).substr(std::string_view("--action=").size()));
    }
    if (i + 1 >= args.size()) {
        return std::unexpected("--action needs an action name");
    }
    // The next argument is taken as the action whatever it begins with. Moving i here keeps
    // parse_options from reading it again as an option.
    return parse_action(args[++i]);
}

}  // namespace

// Expects the arguments without the program name, which would be refused as an unknown option.
// When --action or --screenshot is repeated, the last one wins.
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
            // The bounds test must come first, since args[i + 1] does not exist when --screenshot
            // is the last argument.
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                return std::unexpected("--screenshot needs a file name");
            }
            // Leaves i on the file name, and the loop's own step then moves on to the next option.
            options.screenshot = args[++i];
        } else if (arg.starts_with("--screenshot=")) {
            options.screenshot = arg.substr(std::string_view("--screenshot=").size());
            if (options.screenshot->empty()) {
                return std::unexpected("--screenshot needs a file name");
            }
        } else if (arg == "--gapplication-service") {
            // The flag GApplication programs are given when started as a service; help_text does
            // not list it.
            options.service = true;
        } else if (arg == "--action" || arg.starts_with("--action=")) {
            auto action = read_action(args, i);
            if (!action) {
                return std::unexpected(action.error());
            }
            options.action = std::move(*action);
        } else {
            // Plain words land here too, so a bare file name is refused rather than opened.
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
           "      --action NAME[:TARGET]\n"
           "                          Run an action in the running hub (or start one):\n"
           "                          open-document, recent-documents, show-view:VIEW\n"
           "                          (home, recent, starred), launch-app:APP\n"
           "      --screenshot FILE   Write a PNG of the window once the page has rendered,\n"
           "                          then quit\n"
           "      --automation        Allow WebKitWebDriver to control the window (testing)\n";
}

}  // namespace fenra::hub
