#pragma once

#include <base/webview/page.h>
#include <fenra/account/listener.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace fenra::hub {

// The browser sign-in this process is running: its newest attempt, named by the state the
// page made for it, with the page that began it, its listener while parked (begun, not yet
// awaited) and the stop handle of its wait. Only the newest attempt may finish: a new
// begin_sign_in, cancel_sign_in, the end of the page that began it and the end of the GUI
// loop stop it, so an abandoned attempt can never sign anyone in later, and a wait finds only
// its own attempt's listener, however late it starts. The lock is held only to put an
// attempt in or take something out, never while waiting or doing I/O.
class PendingSignIn {
  public:
    // Makes `listener` the attempt `state` that `page` began, ending the one before (its
    // listener closes, its wait stops). Once closed, or when `page` is gone already, nothing
    // is begun: the listener closes and the answer is false.
    bool park(account::Listener listener, std::string state,
              std::shared_ptr<const webview::Page> page);
    // The parked listener of the attempt `state`, taken out for its wait; none when that
    // attempt is not the newest, has ended or was taken already. Until the attempt ends, its
    // wait can be stopped from here.
    std::optional<account::Listener> take(std::string_view state);
    // Ends the newest attempt, parked or waiting.
    void cancel_all();
    // Ends the newest attempt if `page` began it: the page is gone, and nobody is left to
    // finish it.
    void end_page(const webview::Page& page);
    // cancel_all, for good: the process is ending and no listener may be opened any more.
    void close();

  private:
    struct Attempt {
        std::string state;
        std::shared_ptr<const webview::Page> page;
        account::StopHandle stop;
        std::optional<account::Listener> parked;
    };
    // Closes what the attempt holds; called outside the lock.
    static void end(std::optional<Attempt> attempt);

    std::mutex mutex_;
    std::optional<Attempt> newest_;
    bool closed_ = false;
};

}  // namespace fenra::hub
