/*
 * Turns the command line into Options and settles the exit status: 2 for a usage error, 0 once
 * help or version is printed, and otherwise whatever run returns.
 */
#include <hub/context.h>
#include <hub/desktop_actions.h>
#include <hub/options.h>
#include <hub/run.h>

#include <iostream>
#include <optional>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    using namespace fenra::hub;
    const std::string program = argc > 0 ? argv[0] : "fenraoffice-hub";
    // With argc at 0 there is no program name to skip, and both ends of the range are argv, which
    // gives an empty list.
    auto options = parse_options(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
    if (!options) {
        std::cerr << program << ": " << options.error() << "\n"
                  << "Try '" << program << " --help' for the options.\n";
        return 2;
    }
    // Checked ahead of help and version, so a wrong action ends with status 2 even beside --help.
    if (const std::optional<Options::Action>& action = options->action; action) {
        if (!is_desktop_action(action->name, action->target.has_value())) {
            std::cerr << program << ": there is no action " << action->name
                      << (action->target ? " that takes a target" : " without a target") << "\n"
                      << "Try '" << program << " --help' for the actions.\n";
            return 2;
        }
    }
    if (options->show_help) {
        std::cout << help_text(program);
        return 0;
    }
    if (options->show_version) {
        std::cout << kProductName << ' ' << kVersion << '\n';
        return 0;
    }
    return run(*options);
}
