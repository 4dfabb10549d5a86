#include "internal.h"


namespace fenra::webview {

namespace {

// Installed before any of the page's scripts. It is a user script, so the page's
// Content-Security-Policy does not apply to it. Requests travel as one JSON string and
// answers come back as {"ok": value} or {"err": message}; a rejection carries exactly the
// message string.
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
    const registered = first ? invoke('event.listen', { event }) : Promise.resolve();
    return registered.then(() => () => {
      handlers.delete(handler);
      if (handlers.size === 0 && listeners.get(event) === handlers) {
        listeners.delete(event);
        invoke('event.unlisten', { event }).catch(() => {});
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
    minimize: () => invoke('window.minimize'),
    toggleMaximize: () => invoke('window.toggle_maximize'),
    close: () => invoke('window.close'),
    startDragging: () => invoke('window.start_dragging'),
    startResizeDragging: (direction) => invoke('window.start_resize_dragging', { value: direction }),
    isMaximized: () => invoke('window.is_maximized'),
    setBackgroundColor: (colour) => invoke('window.set_background_color', { value: colour }),
    onResized: (handler) => listen('resized', handler),
    onFocusChanged: (handler) => listen('focus', handler),
  });

  const host = {
    core: Object.freeze({ invoke }),
    window: Object.freeze({ getCurrentWindow: () => currentWindow }),
    event: Object.freeze({
      listen,
      emit: (event, payload) => invoke('event.emit', { event, payload }),
      emitTo: (target, event, payload) => invoke('event.emit_to', { target, event, payload }),
    }),
  };
  Object.defineProperty(host, '__deliver', { value: deliver });
  Object.defineProperty(window, '__HOST__', { value: Object.freeze(host) });
})();
)JS";

}  // namespace

std::string bridge_script(std::string_view label) {
    std::string script(kScript);
    const std::string quoted = nlohmann::json(std::string(label)).dump();
    script.replace(script.find("%LABEL%"), 7, quoted);
    return script;
}

}  // namespace fenra::webview
