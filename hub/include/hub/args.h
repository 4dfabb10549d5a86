#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace fenra::hub {

// Reads a command's page arguments by key, producing the bridge's argument errors.
// Commands read their keys in the order the command table lists them, so the first
// argument that cannot be had is the one reported.
class Args {
  public:
    Args(std::string_view command, const nlohmann::json& object)
        : command_(command), object_(object) {}

    [[nodiscard]] std::expected<std::string, std::string> string(std::string_view key) const;
    [[nodiscard]] std::expected<double, std::string> number(std::string_view key) const;
    // Any JSON value, null included; only a missing key fails.
    [[nodiscard]] std::expected<nlohmann::json, std::string> value(std::string_view key) const;

  private:
    [[nodiscard]] const nlohmann::json* find(std::string_view key) const;
    [[nodiscard]] std::string error(std::string_view key, std::string_view reason) const;
    [[nodiscard]] std::string missing(std::string_view key) const;

    std::string_view command_;
    const nlohmann::json& object_;
};

// How a JSON value differs from what was expected, as a person reads it:
// "invalid type: number 5, expected a string".
std::string describe_mismatch(const nlohmann::json& value, std::string_view expected);

}  // namespace fenra::hub
