#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

namespace fenra::about {

// The About record: the three given values copied in, every other member a constant of the
// build (suite version, release batch, version control facts, build time, target, profile).
// Members in the order bug reports quote them.
nlohmann::ordered_json about(std::string_view app, std::string_view version,
                             std::string_view webview_shell);

}  // namespace fenra::about
