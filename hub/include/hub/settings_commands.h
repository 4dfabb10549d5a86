#pragma once

#include <fenra/settings/settings.h>
#include <hub/command_table.h>

namespace fenra::hub {

// Where the settings store finds this application's file.
settings::App settings_app(const webview::Application& app);

}  // namespace fenra::hub

// The page's view of the settings file, through the allow-list.
namespace fenra::hub::commands {

Result get_setting(Call& call);
Result set_setting(Call& call);

}  // namespace fenra::hub::commands
