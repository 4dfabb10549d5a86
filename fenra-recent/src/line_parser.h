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
        class Calls final : public LineSink {
          public:
            explicit Calls(std::remove_reference_t<OnLine>& call) : call_(call) {}
            void take(std::size_t start, const RecentFields* fields) override {
                call_(start, fields);
            }

          private:
            std::remove_reference_t<OnLine>& call_;
        };
        Calls sink(on_line);
        recent_lines_to(lines, sink);
    }

  private:
    // What recent_lines hands the lines to: the parsing stays out of line, the caller's code
    // is called through one virtual call per line.
    class LineSink {
      public:
        LineSink() = default;
        LineSink(const LineSink&) = delete;
        LineSink& operator=(const LineSink&) = delete;
        virtual ~LineSink() = default;

        virtual void take(std::size_t start, const RecentFields* fields) = 0;
    };

    void recent_lines_to(std::string_view lines, LineSink& sink);

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace fenra::recent::detail
