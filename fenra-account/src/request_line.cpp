/*
 * Turns the request line of an HTTP request into the code, state and error values of a sign-in
 * redirect. redirect_callback is the strict way in: it checks the line's ending, method, version,
 * path and characters, then passes the trimmed line to parse_request_line, which checks none of
 * these and only reads the query. Whether the state belongs to the current attempt is left to the
 * listener.
 */
#include <base/text/utf8.h>
#include <base/text/white_space.h>
#include <base/url/percent_decode.h>
#include <fenra/account/listener.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

namespace fenra::account {
namespace {

// The second white-space-separated piece of the line: the request target. The method and
// the protocol version are never looked at.
std::string_view request_target(std::string_view line) {
    // `at` goes one step past the last byte so that the end of the line also closes a piece. In
    // "GET /a?b HTTP/1.1" the first piece closes at 3, the second starts at 4 and closes at 8,
    // which returns "/a?b". With fewer than two pieces the target is empty.
    int piece = 0;
    std::size_t start = 0;
    bool in_piece = false;
    std::size_t at = 0;
    while (at <= line.size()) {
        bool separator = at == line.size();
        std::size_t length = 1;
        if (!separator) {
            const text::DecodedChar decoded = text::decode_front(line.substr(at));
            separator = decoded.valid && text::is_white_space(decoded.code_point);
            // Steps over a whole character, so the later bytes of a multi-byte one are not decoded
            // on their own.
            length = decoded.length;
        }
        if (separator && in_piece) {
            if (++piece == 2) {
                return line.substr(start, at - start);
            }
            in_piece = false;
        } else if (!separator && !in_piece) {
            start = at;
            in_piece = true;
        }
        at += length;
    }
    return {};
}

// Form decoding: "+" is a space, then "%XX" a byte (a "%" without two hex digits after it
// stays as it is). Bytes that do not make UTF-8 become U+FFFD.
std::string decode_form_value(std::string_view value) {
    // The order matters: replacing "+" after decoding would also turn an escaped plus into a
    // space. "a+b%2Bc" becomes "a b+c".
    std::string spaced(value);
    std::ranges::replace(spaced, '+', ' ');
    return text::replace_ill_formed_subparts(url::percent_decode(spaced));
}

}  // namespace

// Does not fail; what the query lacks stays unset. "code=" sets an empty string, while "code"
// without an equals sign is skipped.
Callback parse_request_line(std::string_view line) {
    Callback callback;
    const std::string_view target = request_target(line);
    const std::size_t question = target.find('?');
    if (question == std::string_view::npos) {
        return callback;
    }
    std::string_view query = target.substr(question + 1);
    while (true) {
        const std::size_t amp = query.find('&');
        // With no "&" left, `amp` is npos and the piece is the whole rest, so the last pair takes
        // the same path as the others.
        const std::string_view piece = query.substr(0, amp);
        const std::size_t equals = piece.find('=');
        if (equals != std::string_view::npos) {
            const std::string_view name = piece.substr(0, equals);
            const std::string_view value = piece.substr(equals + 1);
            // Names are compared undecoded; a repeated name keeps its last value.
            if (name == "code") {
                callback.code = decode_form_value(value);
            } else if (name == "state") {
                callback.state = decode_form_value(value);
            } else if (name == "error") {
                callback.error = decode_form_value(value);
            }
        }
        if (amp == std::string_view::npos) {
            break;
        }
        query.remove_prefix(amp + 1);
    }
    return callback;
}

// An empty optional means the line is no acceptable redirect, and the listener answers it as a bad
// request. A Callback with nothing set means the line was well formed but its query held none of
// the three names.
std::optional<Callback> redirect_callback(std::string_view line) {
    if (line.ends_with("\r\n")) {
        line.remove_suffix(2);
    } else if (line.ends_with('\n')) {
        line.remove_suffix(1);
    } else {
        return std::nullopt;  // cut short, or longer than the cap
    }
    const std::size_t first = line.find(' ');
    if (first == std::string_view::npos || line.substr(0, first) != "GET") {
        return std::nullopt;
    }
    const std::size_t second = line.find(' ', first + 1);
    if (second == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view target = line.substr(first + 1, second - first - 1);
    // Everything after the second space has to equal the version, so a line with a third space is
    // refused: "GET /x y HTTP/1.1" leaves "y HTTP/1.1" here.
    const std::string_view version = line.substr(second + 1);
    if (version != "HTTP/1.1" && version != "HTTP/1.0") {
        return std::nullopt;
    }
    if (!target.starts_with(kRedirectPath)) {
        return std::nullopt;
    }
    const std::string_view after_path = target.substr(kRedirectPath.size());
    // Only a query may follow the path, so a longer path that merely begins with kRedirectPath
    // does not match.
    if (!after_path.empty() && after_path.front() != '?') {
        return std::nullopt;
    }
    // A browser sends the target percent-encoded: nothing outside visible ASCII.
    for (const char c : target) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7f) {
            return std::nullopt;
        }
    }
    // The target now holds no white space, so the looser split in request_target finds the same
    // one.
    return parse_request_line(line);
}

// All three keys are present in the result; null marks an absent value and differs from an empty
// string.
nlohmann::ordered_json to_json(const Callback& callback) {
    const auto member = [](const std::optional<std::string>& value) {
        return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
    };
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["code"] = member(callback.code);
    json["state"] = member(callback.state);
    json["error"] = member(callback.error);
    return json;
}

}  // namespace fenra::account
