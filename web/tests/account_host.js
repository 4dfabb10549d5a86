'use strict';
// A stand-in for the host bridge that the page's account module talks to, shared by its tests.

// A stand-in for the bridge: a settings map behind get_setting/set_setting, and handlers for
// the other commands. A handler that throws rejects like a native failure (with its value).
function fakeHost(handlers = {}, settings = {}) {
  const calls = [];
  const stored = new Map(Object.entries(settings));
  const defaults = {
    get_setting: ({ key }) => (stored.has(key) ? stored.get(key) : null),
    set_setting: ({ key, value }) => {
      if (value === null) stored.delete(key);
      else stored.set(key, value);
      return null;
    },
  };
  globalThis.__HOST__ = {
    core: {
      invoke: async (command, args) => {
        calls.push({ command, args });
        const handler = handlers[command] || defaults[command];
        if (!handler) throw `Command ${command} not found`;
        return handler(args, calls);
      },
    },
  };
  return {
    calls,
    stored,
    names: () => calls.map((c) => c.command),
    args: (command) => calls.filter((c) => c.command === command).map((c) => c.args),
  };
}

const rejects = (message) => () => {
  throw message;
};

// The parameters of a consent address. (Unbuilt, the default site still holds the build's
// placeholder for its host, which is no host a URL parser accepts.)
const queryOf = (url) => new URLSearchParams(url.slice(url.indexOf('?') + 1));

// The state this attempt sent in its consent address.
function sentState(calls) {
  const opened = calls.filter((c) => c.command === 'open_in_browser').at(-1);
  return queryOf(opened.args.url).get('state');
}

function signInHandlers(callback, extra = {}) {
  return {
    begin_sign_in: () => 4321,
    open_in_browser: () => null,
    await_sign_in: (args, calls) => callback(sentState(calls)),
    account_exchange: () => null,
    account_whoami: () => ({ status: 200, body: { name: 'Jane Doe', username: 'jane@example.org' } }),
    ...extra,
  };
}

module.exports = { fakeHost, queryOf, rejects, sentState, signInHandlers };
