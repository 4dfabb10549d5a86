#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// UTF-8 for text that arrives as raw bytes (request lines, settings, log lines, paths,
// environment variables). A NUL byte is well-formed UTF-8 here, unlike in GLib's validator.
namespace fenra::text {

struct DecodedChar {
    char32_t code_point;  // meaningless when !valid
    std::size_t length;   // bytes consumed, at least 1 for non-empty input
    bool valid;
};

// Decodes the character at the front of `bytes`, which must not be empty. An ill-formed
// front is consumed up to its maximal ill-formed subpart: no overlongs, no surrogates,
// nothing above U+10FFFF.
DecodedChar decode_front(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// Two repair rules are in use, and each caller is held to its own by its tests:

// `bytes` with every maximal ill-formed subpart replaced by one U+FFFD, as Unicode
// recommends. The sign-in's request lines and the account site's answers read this way.
std::string replace_ill_formed_subparts(std::string_view bytes);

// `bytes` with every byte that is not part of a well-formed character replaced by its own
// U+FFFD, as GLib's g_utf8_make_valid does (but with NUL kept). Recent documents' paths and
// names read this way, as the suite's other apps show them.
std::string replace_ill_formed_bytes(std::string_view bytes);

}  // namespace fenra::text
