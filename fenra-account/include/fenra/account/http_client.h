#pragma once

// A small blocking HTTPS client over libcurl for the account site. Servers are verified
// against the system's trusted roots; there is no way to turn that off. Each client is
// used by one thread at a time; build a fresh one per operation.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace fenra::account {

inline constexpr std::string_view kUserAgent = "FenraOffice/0.1.0";
inline constexpr std::chrono::seconds kConnectTimeout{15};

struct ClientOptions {
    // The whole request, connect to last body byte.
    std::chrono::milliseconds total_limit{std::chrono::seconds(30)};
    // nullopt: no limit of its own (the total limit still holds).
    std::optional<std::chrono::milliseconds> connect_limit;
    // nullopt: no User-Agent header at all.
    std::optional<std::string> user_agent;
};

struct Request {
    enum class Method { get, post };
    Method method = Method::get;
    std::string url;
    // Sent as "Authorization: Bearer <token>".
    std::optional<std::string> bearer_token;
    // Sent with "Content-Type: application/json". A POST without it has an empty body.
    std::optional<std::string> json_body;
};

struct Response {
    std::uint16_t status = 0;
    std::string body;
};

struct RequestError {
    bool timed_out = false;
    // True when the status had arrived and the body then failed.
    bool in_body = false;
    // The client library's description; never holds the token.
    std::string text;
};

class Client {
  public:
    // Fails with "Could not start a connection: " + the library's error text.
    static std::expected<Client, std::string> create(const ClientOptions& options);

    Client(Client&&) noexcept;
    Client& operator=(Client&&) noexcept;
    ~Client();

    // Blocks until the answer is complete, the request fails, or the time limit passes.
    std::expected<Response, RequestError> send(const Request& request);

  private:
    struct Handle;
    explicit Client(std::unique_ptr<Handle> handle);
    std::unique_ptr<Handle> handle_;
};

// The account operations' options: connect limit 15 s, the given total limit, and the
// User-Agent "FenraOffice/0.1.0".
ClientOptions account_options(std::chrono::milliseconds total_limit);

// The account operations' client: Client::create(account_options(total_limit)).
std::expected<Client, std::string> client(std::chrono::milliseconds total_limit);

// The message for a request that could not be completed: "<default host> took too long to
// answer." for a time-out, else "Could not reach <default host>.".
std::string offline(const RequestError& error);

}  // namespace fenra::account
