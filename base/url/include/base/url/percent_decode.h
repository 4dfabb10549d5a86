#pragma once

#include <string>
#include <string_view>

namespace fenra::url {

// The URL Standard's percent-decode: "%XY" with two hex digits (either case) becomes the byte
// 0xXY; every other byte, a "%" without two hex digits after it included, is copied as it is.
// Takes any bytes.
std::string percent_decode(std::string_view bytes);

}  // namespace fenra::url
