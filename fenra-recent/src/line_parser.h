#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>

namespace fenra::recent::detail {

// Member values of one line. The views point into the parser and stay valid until its
// next parse.
struct RecentFields {
    std::string_view app;
    std::string_view path;
    std::string_view title;
    std::string_view opened;
};

struct ForgetFields {
    std::string_view path;
    std::string_view forget;
};

// Checks and takes apart log lines with simdjson, keeping its buffers between lines.
// Every line passed in must be followed by kLinePadding readable bytes.
class LineParser {
  public:
    LineParser();
    ~LineParser();
    LineParser(const LineParser&) = delete;
    LineParser& operator=(const LineParser&) = delete;

    std::optional<RecentFields> recent(std::string_view padded_line);
    std::optional<ForgetFields> forget(std::string_view padded_line);

    // Calls on_line(start, fields) for each line of `lines` in order: where the line starts
    // in `lines`, and its members as recent() gives them for the line without its line feed
    // and one carriage return before it (null when it is not an entry). `lines` holds whole
    // lines, each ended by a line feed, and is followed by kLinePadding readable bytes. The
    // views in `fields` live until on_line returns.
    template <class OnLine>
    void recent_lines(std::string_view lines, OnLine&& on_line) {
        using Callable = std::remove_reference_t<OnLine>;
        recent_lines(lines, const_cast<void*>(static_cast<const void*>(&on_line)),
                     [](void* callable, std::size_t start, const RecentFields* fields) {
                         (*static_cast<Callable*>(callable))(start, fields);
                     });
    }

  private:
    using LineSink = void (*)(void* callable, std::size_t start, const RecentFields* fields);
    void recent_lines(std::string_view lines, void* callable, LineSink sink);

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace fenra::recent::detail
