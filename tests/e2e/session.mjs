// One hub under test with whatever it needs around it, started in order and stopped again by
// one close: the set-up and teardown the suites share.
import { after, before } from 'node:test';
import { launchHub, makeHome, startSecretService, startSessionBus, writeSettings } from './harness.mjs';
import { pageReady, watchPage } from './page_fixture.mjs';
import { installFakeBrowser } from './fixtures/account_site.mjs';

// Starts, in order, each part asked for: `site` (an async function that starts a stand-in
// site with a `close`), the home (`home`, an async function that makes one; a bare one by
// default), a session bus (`bus`) or a Secret Service on one of its own (`keyring`; with
// 'locked', its unlock prompt finds no display, so the keyring stays locked as when the
// person dismisses the prompt), the stand-in browser (`browser`: its options), the settings
// file (`settings(session)`), `prepare(session)` for what else the home should hold, and the
// hub, with `env(session)` added to its environment and the other options passed to
// launchHub. With `watch` the page is watched for problems from its first render on; with
// `page` or `watch` the start waits for that render. Whatever started is stopped again when
// a later step fails. `close` stops everything, newest first, and then throws the first
// error any stop threw.
export async function startSession({
  site,
  home = makeHome,
  bus = false,
  keyring = false,
  browser,
  settings,
  prepare,
  env = () => ({}),
  page = false,
  watch = false,
  ...launch
} = {}) {
  const stops = [];
  const session = {
    async close() {
      let failure = null;
      while (stops.length) {
        try {
          await stops.pop()();
        } catch (error) {
          failure ??= error;
        }
      }
      if (failure) throw failure;
    },
  };
  // Runs one step: `start` makes the part, and `close` stops it by calling its method `end`.
  const step = async (name, start, end) => {
    const part = await start();
    session[name] = part;
    stops.push(() => part[end]());
  };
  try {
    if (site) await step('site', site, 'close');
    await step('home', home, 'remove');
    if (keyring) {
      const start = () => startSecretService(session.home);
      await step('keyring', keyring === 'locked' ? () => withoutDisplay(start) : start, 'stop');
    } else if (bus) {
      await step('bus', () => startSessionBus(session.home), 'stop');
    }
    if (browser) session.browser = await installFakeBrowser(session.home, browser);
    if (settings) await writeSettings(session.home, settings(session));
    if (prepare) await prepare(session);
    const extra = await env(session);
    const launched = () =>
      launchHub({
        ...launch,
        home: session.home,
        env: { ...(session.keyring ?? session.bus)?.env, ...session.browser?.env, ...extra },
      });
    await step('hub', launched, 'close');
    if (watch) await watchPage(session.hub.driver);
    if (page || watch) await pageReady(session.hub.driver);
    return session;
  } catch (error) {
    await session.close().catch(() => {});
    throw error;
  }
}

// Starts a session with `options` before the tests of the suite this is called in, and
// closes it after them. `take(session)` is given the session once it has started.
export function suiteSession(take, options) {
  let session;
  before(async () => {
    session = await startSession(options);
    await take(session);
  });
  after(() => session?.close());
}

async function withoutDisplay(start) {
  const display = process.env.DISPLAY;
  delete process.env.DISPLAY;
  try {
    return await start();
  } finally {
    if (display !== undefined) process.env.DISPLAY = display;
  }
}
