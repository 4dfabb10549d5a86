#pragma once

// A stand-in for the account site: a real HTTP/1.1 server on 127.0.0.1 that records every
// request and answers each route with a canned answer. One connection at a time, one
// request per connection.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fenra::account::testing {

struct RecordedRequest {
    std::string method;
    std::string target;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;

    bool has_header(const std::string& name) const { return headers.contains(name); }
};

struct CannedAnswer {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    // Never answer: hold the connection until the stand-in stops.
    bool stall = false;
    // Runs on the stand-in's thread once the request is recorded, before the answer goes out:
    // what happens elsewhere while a request is on its way.
    std::function<void()> before_answer = nullptr;

    static CannedAnswer stalling() {
        CannedAnswer answer;
        answer.stall = true;
        return answer;
    }
};

class HttpStandIn {
  public:
    HttpStandIn();
    ~HttpStandIn();
    HttpStandIn(const HttpStandIn&) = delete;
    HttpStandIn& operator=(const HttpStandIn&) = delete;

    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port>"
    std::string origin() const;

    // Routes are matched on the whole request target. Unknown routes get a 404.
    void answer(const std::string& target, CannedAnswer canned);

    std::vector<RecordedRequest> requests() const;

  private:
    void serve();
    void handle(int connection);

    int listener_ = -1;
    int wake_ = -1;  // eventfd: readable once the stand-in is stopping
    std::uint16_t port_ = 0;
    mutable std::mutex mutex_;
    std::map<std::string, CannedAnswer> answers_;
    std::vector<RecordedRequest> requests_;
    std::thread thread_;
};

}  // namespace fenra::account::testing
