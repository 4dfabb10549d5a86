/*
 * Builds the script that gives a page its host object, by filling a JavaScript template for one
 * window. In the page, invoke posts a request and turns the envelope that comes back into a
 * resolved or rejected promise. The functions listen and deliver share a map of handlers by event:
 * the host is asked to listen for the first handler of an event and to stop after the last is
 * removed. On the C++ side, bridge_script has operation_members write the methods of three
 * surfaces from the operation table, then inserts the label, shell name and version as string
 * literals.
 */
#include <base/webview/config.h>
#include <base/webview/shell_operations.h>

#include "internal.h"

namespace fenra::webview {

namespace {

// Installed before any of the page's scripts. It is a user script, so the page's
// Content-Security-Policy does not apply to it. Requests travel as one JSON string and
// answers come back as {"ok": value} or {"err": message}; a rejection carries exactly the
// message string. The shell's operations are written in from their table.
constexpr std::string_view kScript = R"JS((function () {
  'use strict';
  const channel = window.webkit && window.webkit.messageHandlers &&
      window.webkit.messageHandlers.fenraHost;
  if (!channel || window.__HOST__) return;
  const post = channel.postMessage.bind(channel);
  const hasOwn = Object.prototype.hasOwnProperty;

  function invoke(cmd, args) {
    let message;
    try {
      message = JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (error) {
      return Promise.reject(String(error));
    }
    return post(message).then((envelope) => {
      const settled = JSON.parse(envelope);
      if (hasOwn.call(settled, 'err')) throw settled.err;
      return settled.ok;
    });
  }

  const listener = Object.freeze({
%LISTENER_OPERATIONS%
  });

  const listeners = new Map();
  function listen(event, handler) {
    if (typeof handler !== 'function') return Promise.reject('the handler is not a function');
    let handlers = listeners.get(event);
    const first = !handlers;
    if (first) {
      handlers = new Set();
      listeners.set(event, handlers);
    }
    handlers.add(handler);
    const registered = first ? listener.listen(event) : Promise.resolve();
    return registered.then(() => () => {
      handlers.delete(handler);
      if (handlers.size === 0 && listeners.get(event) === handlers) {
        listeners.delete(event);
        listener.unlisten(event).catch(() => {});
      }
    });
  }

  function deliver(event, payload) {
    const handlers = listeners.get(event);
    if (!handlers) return;
    for (const handler of [...handlers]) {
      try {
        handler({ event, payload });
      } catch (error) {
        console.error(error);
      }
    }
  }

  const currentWindow = Object.freeze({
    label: %LABEL%,
%WINDOW_OPERATIONS%
    onResized: (handler) => listen('resized', handler),
    onFocusChanged: (handler) => listen('focus', handler),
  });

  const host = {
    core: Object.freeze({ invoke }),
    shell: Object.freeze({ name: %SHELL_NAME%, version: %SHELL_VERSION% }),
    window: Object.freeze({ getCurrentWindow: () => currentWindow }),
    event: Object.freeze({
      listen,
%EVENT_OPERATIONS%
    }),
  };
  Object.defineProperty(host, '__deliver', { value: deliver });
  Object.defineProperty(window, '__HOST__', { value: Object.freeze(host) });
})();
)JS";

// A JSON string is also a JavaScript string literal, so quotes and backslashes in the text cannot
// end it early: a"b becomes "a\"b". The text must be valid UTF-8, since dump throws otherwise.
std::string quoted(std::string_view text) {
    return nlohmann::json(std::string(text)).dump();
}

// `member: (a, b) => invoke("name", { a, b }),` for each operation offered on `surface`.
std::string operation_members(ShellSurface surface, std::string_view indent) {
    std::string members;
    for (const ShellOperation& operation : shell_operations()) {
        if (operation.surface != surface) {
            continue;
        }
        // This one list serves as the arrow function's parameters and as the shorthand properties
        // of the argument object, so the names in the table are also the keys the host receives.
        std::string parameters;
        for (std::string_view parameter : operation.parameters) {
            parameters += (parameters.empty() ? "" : ", ") + std::string(parameter);
        }
        // Member and parameter names go in unquoted and must be valid JavaScript identifiers. With
        // no parameters the object is left out, and the script's invoke sends {} instead.
        members += std::string(indent) + std::string(operation.member) + ": (" + parameters +
                   ") => invoke(" + quoted(operation.name) +
                   (parameters.empty() ? "" : ", { " + parameters + " }") + "),\n";
    }
    // Only the newline goes. The comma stays, because the template may put further members after
    // these.
    if (!members.empty()) {
        members.pop_back();  // the template ends the line
    }
    return members;
}

// Replaces the first occurrence only, so a placeholder stands once in the template. If it is
// absent, find gives npos and replace throws std::out_of_range.
void fill(std::string& script, std::string_view placeholder, const std::string& text) {
    script.replace(script.find(placeholder), placeholder.size(), text);
}

}  // namespace

std::string bridge_script(std::string_view label) {
    std::string script(kScript);
    // Each search starts at the top and also sees text already filled in, so an earlier text must
    // not contain a placeholder that is filled later.
    fill(script, "%LISTENER_OPERATIONS%", operation_members(ShellSurface::Listener, "    "));
    fill(script, "%WINDOW_OPERATIONS%", operation_members(ShellSurface::CurrentWindow, "    "));
    fill(script, "%EVENT_OPERATIONS%", operation_members(ShellSurface::Event, "      "));
    fill(script, "%LABEL%", quoted(label));
    fill(script, "%SHELL_NAME%", quoted(kShellName));
    fill(script, "%SHELL_VERSION%", quoted(kShellVersion));
    return script;
}

}  // namespace fenra::webview
