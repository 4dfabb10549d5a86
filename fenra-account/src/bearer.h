#pragma once

#include <algorithm>
#include <string_view>

namespace fenra::account::detail {

// A token goes into an HTTP header; one with control characters (a line break above all)
// could add headers of its own, so it is never sent and never kept.
inline bool fits_in_header(std::string_view token) {
    return std::ranges::none_of(token, [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

}  // namespace fenra::account::detail
