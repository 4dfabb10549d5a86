#pragma once

#include <expected>
#include <utility>

namespace fenra::expected_detail {

// The value of a checked std::expected. Not [[nodiscard]] like operator*, so that a
// FENRA_TRY whose value is not wanted needs no cast to void.
template <typename Expected>
decltype(auto) checked_value(Expected&& result) {
    return *std::forward<Expected>(result);
}

}  // namespace fenra::expected_detail

// Evaluates an expression that gives a std::expected. On failure the enclosing function
// returns that failure as it is; otherwise the whole FENRA_TRY(...) is the value (nothing, for
// std::expected<void, E>). The enclosing function's own expected type must take the error.
//
//     const std::string site = FENRA_TRY(account_site_from(configured));
//     FENRA_TRY(write_file(path, text));
//
// A statement expression, so it can stand inside a declaration; GCC and Clang both have
// them, and __extension__ keeps -Wpedantic quiet about it.
#define FENRA_TRY(...)                                                      \
    __extension__({                                                         \
        auto&& fenra_try_result = (__VA_ARGS__);                            \
        if (!fenra_try_result) {                                            \
            return std::unexpected(std::move(fenra_try_result).error());    \
        }                                                                   \
        fenra::expected_detail::checked_value(std::move(fenra_try_result)); \
    })
