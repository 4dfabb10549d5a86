// The basic URL parser's file, path, query and fragment states, with path shortening
// and the Windows drive letter rules of file URLs.

#include "parser.h"

namespace fenra::url::detail {

namespace {

// Two code points, an ASCII alpha and ":" or "|".
bool is_windows_drive_letter(std::u32string_view s) {
    return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == U':' || s[1] == U'|');
}
// Looks at a stored path segment, so only ":" counts here: path_state has already turned "C|" into
// "C:" by the time a file URL's first segment is pushed.
bool is_normalized_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) && s[1] == ':';
}
// The letter must end the text or be followed by a delimiter: "C:/x" and "c|" qualify, while "C:x"
// is an ordinary segment.
bool starts_with_windows_drive_letter(std::u32string_view s) {
    if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) {
        return false;
    }
    return s.size() == 2 || s[2] == U'/' || s[2] == U'\\' || s[2] == U'?' || s[2] == U'#';
}

bool equals_ignore_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(static_cast<unsigned char>(a[i])) !=
            ascii_lower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}
// Segments arrive already percent-encoded, but the path set leaves "%" and "." alone, so a dot
// typed as "%2e" or "%2E" is still spelled that way here.
bool is_single_dot_segment(std::string_view s) {
    return s == "." || equals_ignore_case(s, "%2e");
}
bool is_double_dot_segment(std::string_view s) {
    return s == ".." || equals_ignore_case(s, ".%2e") || equals_ignore_case(s, "%2e.") ||
           equals_ignore_case(s, "%2e%2e");
}

}  // namespace

// A file URL never climbs above its drive: with the path holding just "C:", a ".." changes
// nothing. On an empty path it also does nothing, since pop_back needs an element.
void UrlParser::shorten_path() {
    if (url_.scheme_ == "file" && url_.path_.size() == 1 &&
        is_normalized_windows_drive_letter(url_.path_[0])) {
        return;
    }
    if (!url_.path_.empty()) {
        url_.path_.pop_back();
    }
}

void UrlParser::file_state(char32_t c) {
    url_.scheme_ = "file";
    set_empty_host();
    if (c == U'/' || c == U'\\') {
        state_ = State::file_slash;
        return;
    }
    // The host, path and query come from the base, then the input overrides part of them: "?"
    // replaces the query, "#" or the end of input keeps it, and other text drops it. The base's
    // fragment is not taken over.
    if (base_ != nullptr && base_->scheme_ == "file") {
        copy_host_from_base();
        url_.path_ = base_->path_;
        url_.query_ = base_->query_;
        if (c == U'?') {
            url_.query_ = std::string();
            state_ = State::query;
        } else if (c == U'#') {
            url_.fragment_ = std::string();
            state_ = State::fragment;
        } else if (c != kEof) {
            url_.query_.reset();
            if (!starts_with_windows_drive_letter(rest_from(pointer_))) {
                shorten_path();
            } else {
                url_.path_.clear();
            }
            state_ = State::path;
            // Stepping back lets the path state read this same code point as the start of its
            // segment.
            --pointer_;
        }
        return;
    }
    state_ = State::path;
    --pointer_;
}

void UrlParser::file_slash_state(char32_t c) {
    if (c == U'/' || c == U'\\') {
        state_ = State::file_host;
        return;
    }
    if (base_ != nullptr && base_->scheme_ == "file") {
        copy_host_from_base();
        if (!starts_with_windows_drive_letter(rest_from(pointer_)) && !base_->path_.empty() &&
            is_normalized_windows_drive_letter(base_->path_[0])) {
            url_.path_.push_back(base_->path_[0]);
        }
    }
    state_ = State::path;
    --pointer_;
}

bool UrlParser::file_host_state(char32_t c) {
    if (c != kEof && c != U'/' && c != U'\\' && c != U'?' && c != U'#') {
        buffer_.push_back(c);
        return true;
    }
    // The delimiter belongs to the path, query or fragment, so it is left for the next state to
    // read.
    --pointer_;
    if (is_windows_drive_letter(buffer_)) {
        // The drive letter quirk: the buffer becomes the first path segment.
        segment_ = narrow_ascii(buffer_);
        buffer_.clear();
        state_ = State::path;
    } else if (buffer_.empty()) {
        set_empty_host();
        state_ = State::path_start;
    } else {
        auto host = parse_host(buffer_, false);
        if (!host) {
            return false;
        }
        if (host->serialized == "localhost") {
            host = Host{HostKind::empty, {}};
        }
        set_host(*host);
        buffer_.clear();
        state_ = State::path_start;
    }
    return true;
}

void UrlParser::path_start_state(char32_t c) {
    if (special()) {
        state_ = State::path;
        if (c != U'/' && c != U'\\') {
            --pointer_;
        }
    } else if (c == U'?') {
        url_.query_ = std::string();
        state_ = State::query;
    } else if (c == U'#') {
        url_.fragment_ = std::string();
        state_ = State::fragment;
    } else if (c != kEof) {
        state_ = State::path;
        if (c != U'/') {
            --pointer_;
        }
    }
}

void UrlParser::path_state(char32_t c) {
    const bool slash = c == U'/' || special_backslash(c);
    if (c != kEof && !slash && c != U'?' && c != U'#') {
        percent_encode(segment_, c, EncodeSet::path);
        return;
    }
    // A closing ".." must leave a trailing slash, which an empty last segment stands for:
    // "/a/b/.." becomes "/a/", while in "/a/b/../c" the slash lets "c" follow directly.
    if (is_double_dot_segment(segment_)) {
        shorten_path();
        if (!slash) {
            url_.path_.emplace_back();
        }
    } else if (is_single_dot_segment(segment_)) {
        if (!slash) {
            url_.path_.emplace_back();
        }
    } else {
        // Only the first segment can be a drive; a later "C|" is kept as typed.
        if (url_.scheme_ == "file" && url_.path_.empty() && segment_.size() == 2 &&
            is_ascii_alpha(static_cast<unsigned char>(segment_[0])) &&
            (segment_[1] == ':' || segment_[1] == '|')) {
            segment_[1] = ':';
        }
        url_.path_.push_back(std::move(segment_));
    }
    // Needed after both branches: it drops dot segments, and it gives the string a known empty
    // value after the move.
    segment_.clear();
    // Setting an empty string, rather than leaving the optional unset, records that a "?" was
    // present and gives query_state a string to append to.
    if (c == U'?') {
        url_.query_ = std::string();
        state_ = State::query;
    } else if (c == U'#') {
        url_.fragment_ = std::string();
        state_ = State::fragment;
    }
}

void UrlParser::opaque_path_state(char32_t c) {
    // The path must already hold its single string when this state is entered.
    std::string& path = url_.path_.front();
    if (c == U'?') {
        url_.query_ = std::string();
        state_ = State::query;
    } else if (c == U'#') {
        url_.fragment_ = std::string();
        state_ = State::fragment;
    } else if (c == U' ') {
        // Only the space directly before "?" or "#" is encoded: "a  ?q" with two spaces gives "a
        // %20?q".
        const char32_t next = at(pointer_ + 1);
        path += next == U'?' || next == U'#' ? "%20" : " ";
    } else if (c != kEof) {
        percent_encode(path, c, EncodeSet::c0_control);
    }
}

void UrlParser::query_state(char32_t c) {
    // Encoding each code point as it comes equals encoding the buffer at the end.
    if (c == U'#') {
        url_.fragment_ = std::string();
        state_ = State::fragment;
    } else if (c != kEof) {
        // Every way into this state sets the query first.
        // NOLINTNEXTLINE(bugprone-unchecked-optional-access)
        percent_encode(*url_.query_, c, special() ? EncodeSet::special_query : EncodeSet::query);
    }
}

}  // namespace fenra::url::detail
