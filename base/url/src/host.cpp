// The host parser: domains (ASCII only, see the public header), IPv4, IPv6 and opaque
// hosts, with the host serialiser for each.

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

#include "internal.h"

namespace fenra::url::detail {

namespace {

// Numbers beyond this are as good as infinite: no IPv4 part may exceed 2^32 - 1.
constexpr std::uint64_t kSaturated = std::uint64_t{1} << 40U;

bool is_forbidden_host_code_point(char32_t c) {
    // The explicit length keeps the leading NUL in the set; a view built from the pointer alone
    // would end there and be empty.
    static constexpr std::u32string_view kForbidden(U"\0\t\n\r #/:<>?@[\\]^|", 17);
    return kForbidden.find(c) != std::u32string_view::npos;
}

bool is_forbidden_domain_code_point(char32_t c) {
    return is_forbidden_host_code_point(c) || c <= 0x1F || c == U'%' || c == 0x7F;
}

// The result has at least one part, even for empty text, so callers may use back() unchecked.
// Empty parts are kept: "1.2." gives "1", "2" and "". The parts are views into the argument.
std::vector<std::string_view> split_on_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = text.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, dot - start));
        start = dot + 1;
    }
}

// The IPv4 number parser; saturates at kSaturated instead of growing without bound.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
    if (input.empty()) {
        return std::nullopt;
    }
    unsigned radix = 10;
    // The prefix picks the radix: "0x7f" is 127, "010" is 8 and "10" is 10. A lone "0" is too
    // short for either prefix and stays decimal.
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        input.remove_prefix(2);
        radix = 16;
    } else if (input.size() >= 2 && input[0] == '0') {
        input.remove_prefix(1);
        radix = 8;
    }
    std::uint64_t value = 0;
    for (char c : input) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (radix == 16 && (c | 0x20) >= 'a' && (c | 0x20) <= 'f') {
            digit = static_cast<unsigned>((c | 0x20) - 'a' + 10);
        } else {
            return std::nullopt;
        }
        // Catches 8 and 9 in an octal number, so "08" is no number at all.
        if (digit >= radix) {
            return std::nullopt;
        }
        value = value * radix + digit;
        // Capping after each digit keeps the next multiplication within 64 bits, and as the radix
        // is at least 8, a capped value stays capped. It is still above every limit that
        // parse_ipv4 checks.
        value = std::min(value, kSaturated);
    }
    return value;  // "0x" and "0" alone are zero
}

// Decides whether parse_host must read the host as IPv4. One trailing dot is ignored, so
// "1.2.3.4." still counts as ending in a number.
bool ends_in_a_number(std::string_view input) {
    std::vector<std::string_view> parts = split_on_dots(input);
    if (parts.back().empty()) {
        if (parts.size() == 1) {
            return false;
        }
        parts.pop_back();
    }
    const std::string_view last = parts.back();
    if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) {
        return true;
    }
    return parse_ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view input) {
    std::vector<std::string_view> parts = split_on_dots(input);
    if (parts.back().empty() && parts.size() > 1) {
        parts.pop_back();
    }
    if (parts.size() > 4) {
        return std::nullopt;
    }
    std::vector<std::uint64_t> numbers;
    for (std::string_view part : parts) {
        const auto number = parse_ipv4_number(part);
        if (!number) {
            return std::nullopt;
        }
        numbers.push_back(*number);
    }
    // Each number but the last stands for exactly one byte.
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) {
            return std::nullopt;
        }
    }
    // For "127.1" there are two numbers, so the last one fills 5 - 2 = 3 bytes and must be below
    // 2^24. The sum is 1 + (127 << 24), which is 127.0.0.1.
    const std::size_t free_bytes = 5 - numbers.size();  // the last number fills these
    if (numbers.back() >= (std::uint64_t{1} << (8 * free_bytes))) {
        return std::nullopt;
    }
    std::uint64_t ipv4 = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        ipv4 += numbers[i] << (8 * (3 - i));
    }
    return static_cast<std::uint32_t>(ipv4);
}

std::string serialize_ipv4(std::uint32_t address) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string((address >> static_cast<unsigned>(shift)) & 0xFFU);
        if (shift != 0) {
            out.push_back('.');
        }
    }
    return out;
}

// The URL standard's IPv6 parser step by step, in its order, so that it can be checked
// against the text line by line.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::u32string_view input) {
    std::array<std::uint16_t, 8> address{};
    std::size_t piece = 0;
    std::optional<std::size_t> compress;
    std::size_t p = 0;
    // Reading past the end gives 0, so looking ahead needs no bounds check. A real NUL in the
    // input gives 0 too, which is why the end is tested with eof().
    const auto at = [&](std::size_t i) -> char32_t { return i < input.size() ? input[i] : 0; };
    const auto eof = [&] { return p >= input.size(); };

    if (at(p) == U':') {
        if (at(p + 1) != U':') {
            return std::nullopt;
        }
        p += 2;
        // compress holds the index of the first piece after the "::". The piece stepped over stays
        // zero, so a "::" stands for at least one zero piece.
        compress = ++piece;
    }
    while (!eof()) {
        if (piece == 8) {
            return std::nullopt;
        }
        // The colon that ends a piece is consumed with that piece, so a colon here is the second
        // one of a "::". Only one "::" is allowed, as two would leave the lengths of the gaps
        // open.
        if (at(p) == U':') {
            if (compress) {
                return std::nullopt;
            }
            ++p;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        while (length < 4 && !eof() && is_ascii_hex_digit(at(p))) {
            const char32_t c = ascii_lower(at(p));
            value = value * 16 + (is_ascii_digit(c) ? c - U'0' : c - U'a' + 10);
            ++p;
            ++length;
        }
        if (at(p) == U'.' && !eof()) {
            // An embedded IPv4 address fills the last two pieces.
            if (length == 0 || piece > 6) {
                return std::nullopt;
            }
            // The digits just read as hex are really the first decimal number of the IPv4 address,
            // so go back and read them again.
            p -= length;
            int numbers_seen = 0;
            while (!eof()) {
                if (numbers_seen > 0) {
                    if (at(p) == U'.' && numbers_seen < 4) {
                        ++p;
                    } else {
                        return std::nullopt;
                    }
                }
                if (eof() || !is_ascii_digit(at(p))) {
                    return std::nullopt;
                }
                std::optional<unsigned> ipv4_piece;
                while (!eof() && is_ascii_digit(at(p))) {
                    const unsigned number = at(p) - U'0';
                    if (!ipv4_piece) {
                        ipv4_piece = number;
                    } else if (*ipv4_piece == 0) {
                        return std::nullopt;
                    } else {
                        ipv4_piece = (*ipv4_piece * 10) + number;
                    }
                    if (*ipv4_piece > 255) {
                        return std::nullopt;
                    }
                    ++p;
                }
                // Two numbers share a piece, the first in the high byte: 192 and 168 give 192 *
                // 256 + 168 = 0xc0a8. The piece index therefore moves on after the second and the
                // fourth number.
                address[piece] = static_cast<std::uint16_t>((address[piece] * 0x100) + *ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) {
                    ++piece;
                }
            }
            if (numbers_seen != 4) {
                return std::nullopt;
            }
            break;
        }
        if (!eof() && at(p) == U':') {
            ++p;
            // A single colon at the end, as in "1:", has no piece after it. In "1::" the second
            // colon is still to come, so this doesn't trigger.
            if (eof()) {
                return std::nullopt;
            }
        } else if (!eof()) {
            return std::nullopt;
        }
        address[piece] = static_cast<std::uint16_t>(value);
        ++piece;
    }
    if (compress) {
        // Moves the pieces read after the "::" to the end of the address, last one first, which
        // leaves the zeros in the gap. For "1::2" compress is 2 and piece is 3, so one swap moves
        // the 2 from index 2 to index 7.
        std::size_t swaps = piece - *compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[*compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return std::nullopt;
    }
    return address;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
    // Find the first longest run of zero pieces longer than one piece.
    std::optional<std::size_t> compress;
    // Starting at 1 leaves a lone zero piece uncompressed, and the strict comparison below keeps
    // the first of equally long runs: 1:0:0:2:0:0:3:4 is written as "1::2:0:0:3:4".
    std::size_t best = 1;
    for (std::size_t i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < 8 && address[end] == 0) {
            ++end;
        }
        if (end - i > best) {
            best = end - i;
            compress = i;
        }
        i = end;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "[";
    bool ignore_zero = false;
    for (std::size_t i = 0; i < 8; ++i) {
        if (ignore_zero && address[i] == 0) {
            continue;
        }
        ignore_zero = false;
        if (compress == i) {
            // After a non-zero piece its own colon is already written, so one more completes the
            // "::". At the start both are needed.
            out += i == 0 ? "::" : ":";
            ignore_zero = true;
            continue;
        }
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const unsigned digit = (address[i] >> static_cast<unsigned>(shift)) & 0xFU;
            // Skips leading zeros but writes the last digit in any case, so 0x0a00 becomes "a00"
            // and 0 becomes "0".
            if (digit != 0 || started || shift == 0) {
                out.push_back(kHex[digit]);
                started = true;
            }
        }
        if (i != 7) {
            out.push_back(':');
        }
    }
    out.push_back(']');
    return out;
}

std::optional<Host> parse_opaque_host(std::u32string_view input) {
    for (char32_t c : input) {
        if (is_forbidden_host_code_point(c)) {
            return std::nullopt;
        }
    }
    Host host{HostKind::opaque, {}};
    percent_encode(host.serialized, input, EncodeSet::c0_control);
    // An empty host is accepted here, unlike in domain_to_ascii, and is marked with its own kind.
    if (host.serialized.empty()) {
        host.kind = HostKind::empty;
    }
    return host;
}

// "Domain to ASCII" for what this parser accepts: ASCII only, no "xn--" labels.
std::optional<std::string> domain_to_ascii(std::string domain) {
    for (char& c : domain) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return std::nullopt;  // needs IDNA: refused
        }
        c = static_cast<char>(ascii_lower(static_cast<unsigned char>(c)));
    }
    if (domain.empty()) {
        return std::nullopt;
    }
    // Runs after the lower-casing above, so "XN--" is caught as well, in whichever label it
    // stands.
    for (std::string_view label : split_on_dots(domain)) {
        if (label.starts_with("xn--")) {
            return std::nullopt;  // Punycode needs IDNA validation: refused
        }
    }
    return domain;
}

}  // namespace

std::optional<Host> parse_host(std::u32string_view input, bool is_opaque) {
    // Brackets are handled before the opaque case, so an IPv6 address is parsed and serialised the
    // same way for all schemes.
    if (!input.empty() && input.front() == U'[') {
        if (input.size() < 2 || input.back() != U']') {
            return std::nullopt;
        }
        const auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address) {
            return std::nullopt;
        }
        return Host{HostKind::ipv6, serialize_ipv6(*address)};
    }
    if (is_opaque) {
        return parse_opaque_host(input);
    }
    // Decoding comes before every other check, so an escaped host is judged by what it decodes to:
    // "%3127.1" becomes "127.1" and then 127.0.0.1.
    auto ascii = domain_to_ascii(percent_decode(encode_utf8(input)));
    if (!ascii) {
        return std::nullopt;
    }
    for (char c : *ascii) {
        // Finds delimiters that were hidden by escapes, such as the "/" from "a%2Fb", and any "%"
        // still there after the single round of decoding.
        if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) {
            return std::nullopt;
        }
    }
    if (ends_in_a_number(*ascii)) {
        const auto ipv4 = parse_ipv4(*ascii);
        if (!ipv4) {
            return std::nullopt;
        }
        return Host{HostKind::ipv4, serialize_ipv4(*ipv4)};
    }
    return Host{HostKind::domain, std::move(*ascii)};
}

}  // namespace fenra::url::detail
