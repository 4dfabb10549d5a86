// The one way the suite's page scripts reach the host: `invoke` sends a command through the
// bridge object (`__HOST__.core.invoke`), `errorText` reads a failure for showing and
// `shellName` is the name the host's shell gives itself. Without
// the bridge a command rejects at once with the caller's own reason, since each page says in
// its own words what it cannot do as a plain web page.
(function install(root, factory) {
  const bridge = factory(root);
  if (typeof module === 'object' && module !== null && module.exports) module.exports = bridge;
  else root.FenraBridge = bridge;
})(typeof globalThis !== 'undefined' ? globalThis : this, (root) => {
  'use strict';

  // The bridge is looked up at each call: the host installs it before the page's scripts run,
  // but a test or a frame may set it later.
  function core() {
    const host = root.__HOST__;
    const found = typeof host === 'object' && host !== null ? host.core : null;
    return found && typeof found.invoke === 'function' ? found : null;
  }

  const available = () => core() !== null;

  // The webview shell's own name, as the host gives it; empty without a host.
  function shellName() {
    const host = root.__HOST__;
    const shell = typeof host === 'object' && host !== null ? host.shell : null;
    return shell && typeof shell.name === 'string' ? shell.name : '';
  }

  // Answers the command's promise. `missing` is the rejection when there is no bridge (a
  // function, so an Error is made only when needed); a bridge that throws instead of
  // rejecting rejects all the same.
  function invoke(command, args, missing) {
    const found = core();
    if (!found) {
      return Promise.reject(typeof missing === 'function' ? missing() : missing);
    }
    try {
      return Promise.resolve(found.invoke(command, args || {}));
    } catch (error) {
      return Promise.reject(error);
    }
  }

  // A failure as a person reads it: native failures arrive as message strings, the page's
  // own as Errors; nothing at all reads as nothing.
  function errorText(error) {
    if (typeof error === 'string') return error;
    if (error && typeof error.message === 'string') return error.message;
    return error === null || error === undefined ? '' : String(error);
  }

  return Object.freeze({ available, invoke, errorText, shellName });
});
