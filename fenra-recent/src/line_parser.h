#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string_view>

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

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace fenra::recent::detail
