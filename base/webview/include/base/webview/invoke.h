#pragma once

#include <base/webview/page.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace fenra::webview {

class Window;

// Settles one request from the page: exactly one of `resolve` or `reject`, once.
//
// May be copied to another thread and called there; the answer is then carried to the
// GUI thread, where the page's promise settles. Called on the GUI thread, it settles
// before returning. If every copy is dropped unsettled, the page's promise is rejected
// so that no request is left hanging. An answer for a page that is gone by the time it
// reaches the GUI thread (see page.h) is dropped: nothing is handed to a page that did not
// ask.
class Responder {
  public:
    struct Target;  // the pending reply; owned by the bridge

    explicit Responder(std::shared_ptr<Target> target) : target_(std::move(target)) {}

    // Objects keep their members in the order they were built.
    void resolve(const nlohmann::ordered_json& answer) const;
    void reject(const std::string& message) const;

  private:
    std::shared_ptr<Target> target_;
};

struct Request {
    std::string name;
    nlohmann::json args;       // the page's arguments object (may be null or not an object)
    Window* window = nullptr;  // the window whose page sent it; valid on the GUI thread
    // The page that sent it; whether it is still alive may be asked on any thread.
    std::shared_ptr<const Page> page;
};

}  // namespace fenra::webview
