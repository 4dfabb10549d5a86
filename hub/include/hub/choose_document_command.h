#pragma once

#include <hub/catalogue.h>
#include <hub/command_table.h>

#include <span>
#include <string>
#include <string_view>

namespace fenra::hub {

// A file-name pattern that matches the extension in any case ("pdf" gives "*.[pP][dD][fF]"):
// the chooser's filters compare names as they are, and the portal takes plain globs.
std::string any_case_pattern(std::string_view extension);

}  // namespace fenra::hub

namespace fenra::hub::commands {

// Command choose_document (GUI, answered later): shows the desktop's file chooser
// (GtkFileChooserNative: the portal's where there is one) over the window, filtered to the
// file types of the installed apps, "All supported files" first and then one filter per app.
// Answers the chosen file's path, or null when the person cancels. Apps whose documents are
// folders are not offered: the chooser opens files. The chooser closes with the page that
// asked (see webview::Page): a choice is never answered to a page that is gone.
Result choose_document(Call& call);

}  // namespace fenra::hub::commands
