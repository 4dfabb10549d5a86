#pragma once

#include <algorithm>
#include <cstdint>

namespace fenra::webview {

// A length in GTK's logical pixels as physical pixels at `scale`; a negative length is none.
inline std::uint32_t to_physical(int logical, int scale) {
    return static_cast<std::uint32_t>(std::max(0, logical) * std::max(1, scale));
}

}  // namespace fenra::webview
