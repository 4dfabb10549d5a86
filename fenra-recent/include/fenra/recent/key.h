#pragma once

#include <string>
#include <string_view>

namespace fenra::recent {

// The row id of a recent document: "r" and 16 lower-case hex digits of a SipHash-1-3 (zero
// key) over the slug, a 0xFF byte, the path's components and a running length count. Empty
// components and "." after a separator do not count, so "a/b", "a//b" and "a/./b" share an
// id; ".." and a leading "." do count. Depends on nothing but the two strings, so it stays
// the same across calls and runs.
std::string recent_key(std::string_view slug, std::string_view path);

}  // namespace fenra::recent
