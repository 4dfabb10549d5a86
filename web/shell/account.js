// The page's account client, shared by the suite's apps: the browser sign-in with a proof
// key, who is signed in, the remembered account for offline use, entitlements, streaming
// destinations and sign-out.
//
// This module never sees the account's credential: every call that carries it is a native
// command whose route is fixed on the native side, and the settings key that holds it is
// refused to the page. Nothing here may build a request header for it.
(function install(root, factory) {
  const commonJs = typeof module === 'object' && module !== null && module.exports;
  const account = factory(root, commonJs ? require('./bridge.js') : root.FenraBridge);
  if (commonJs) module.exports = account;
  else root.Account = account;
})(typeof globalThis !== 'undefined' ? globalThis : this, (root, bridge) => {
  'use strict';

  // The consent page lives on the account site that the native side also talks to: the build
  // writes its deployment's account host in place of the token below.
  const DEFAULT_SITE = 'https://@FENRA_ACCOUNT_HOST@';
  const DEFAULT_TRUST_DAYS = 14;
  const RIVO_TRUST_DAYS = 30;
  const DAY_MS = 1000 * 60 * 60 * 24;
  const NO_PLAN = Object.freeze({ slug: '', name: '' });

  const ENDED_REASON = 'The site no longer recognises this device.';
  const NO_STREAMING_REASON = 'This site does not serve streaming.';

  let trustDays = DEFAULT_TRUST_DAYS;
  let ended = null;
  let streamingGone = null;

  const isRecord = (value) => typeof value === 'object' && value !== null && !Array.isArray(value);

  const invoke = (command, args) =>
    bridge.invoke(command, args, () => new Error('this needs the desktop app'));

  async function site() {
    try {
      const value = await invoke('get_setting', { key: 'accountSite' });
      if (typeof value === 'string' && value.trim() !== '') {
        // An address of nothing but slashes would leave no site at all; the native side
        // falls back to its default for it, and so does the consent page.
        const trimmed = value.replace(/\/+$/, '');
        if (trimmed !== '') return trimmed;
      }
    } catch {
      // unreadable setting: the default site
    }
    return DEFAULT_SITE;
  }

  // --- Proof key (S256) ---

  function base64Url(bytes) {
    let binary = '';
    for (const byte of bytes) binary += String.fromCharCode(byte);
    return root.btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  }

  function randomString(length) {
    const bytes = new Uint8Array(length);
    root.crypto.getRandomValues(bytes);
    return base64Url(bytes);
  }

  async function challengeFor(verifier) {
    const digest = await root.crypto.subtle.digest('SHA-256', new TextEncoder().encode(verifier));
    return base64Url(new Uint8Array(digest));
  }

  function platformName() {
    const nav = root.navigator;
    if (!nav) return 'a computer';
    const hinted = nav.userAgentData && nav.userAgentData.platform;
    if (typeof hinted === 'string' && hinted !== '') return hinted;
    const word = typeof nav.platform === 'string' ? nav.platform.split(' ')[0] : '';
    return word || 'a computer';
  }

  function deviceName(appName) {
    const platform = platformName();
    return appName ? `${appName} on ${platform}` : platform;
  }

  // --- Sign-in ---

  // How long the native side waits for the browser's redirect before giving up.
  const SIGN_IN_WAIT_MS = 300_000;
  const MISMATCH = 'That sign-in did not match the one this app started.';
  // The opener itself could not be started (no desktop opener, no browser): the address is
  // fine, and a person can still take it to a browser by hand.
  const OPENER_FAILED = 'Could not open the browser';

  // Each call of signIn is an attempt. Only the latest one may finish: a newer attempt or
  // cancelSignIn ends it, and an ended attempt neither reports progress nor exchanges a code
  // that still arrives for it. It rejects with an AbortError, which callers do not show.
  let latest = null;
  // The native listener is one slot: a new attempt begins only after the previous one has
  // handed its listener to the wait (or given up), so two attempts never swap listeners.
  let starting = Promise.resolve();

  function endedError() {
    const error = new Error('This sign-in was ended.');
    error.name = 'AbortError';
    return error;
  }

  // The site's words are shown only for a redirect that carries this attempt's state;
  // anything else on the machine can connect to the loopback port and make one up. (The host
  // turns such redirects away itself; the page does not count on it.)
  function callbackProblem(callback, state) {
    const answer = isRecord(callback) ? callback : {};
    if (typeof answer.state !== 'string' || answer.state === '' || answer.state !== state) return MISMATCH;
    if (answer.error) return String(answer.error);
    if (!answer.code) return 'The browser came back without a code.';
    return null;
  }

  // Begins the attempt's listener, hands the consent address to the browser and asks for the
  // wait: answers the wait (its promise, the proof key's verifier, the state and deadline) and
  // the address, with the opener's failure when the browser could not be started but the
  // caller can offer the address instead. A listener begun for an attempt that stops before
  // the wait is released.
  async function startWaiting(attempt, app, appName, canOffer) {
    const stopIfEnded = () => {
      if (attempt.ended) throw endedError();
    };
    let begun = false;
    try {
      stopIfEnded();
      const slug = app || 'lumo';
      const base = await site();
      stopIfEnded();
      // Fresh for every attempt: a code or state from an earlier one is worth nothing. The
      // state names the attempt to the host from its begin to its wait, and the host lets
      // only a redirect that carries it end the wait.
      const verifier = randomString(32);
      const challenge = await challengeFor(verifier);
      const state = randomString(16);
      const port = await invoke('begin_sign_in', { state });
      begun = true;
      stopIfEnded();
      const redirect =
        port === 0 ? `fenraoffice-${slug}://account/callback` : `http://127.0.0.1:${port}/callback`;

      const query = [
        ['redirect', redirect],
        ['device', deviceName(appName)],
        ['app', slug],
        ['challenge', challenge],
        ['state', state],
      ]
        .map(([name, value]) => `${name}=${encodeURIComponent(value)}`)
        .join('&');
      const address = `${base}/account/authorize/?${query}`;
      let openFailure = null;
      try {
        await invoke('open_in_browser', { url: address });
      } catch (failure) {
        // An address the host refused to open is never offered to the person.
        const opener = typeof failure === 'string' && failure.startsWith(OPENER_FAILED);
        if (!canOffer || !opener) throw failure;
        openFailure = failure;
      }
      stopIfEnded();
      // Taken before the wait is asked for, so the native deadline is never the earlier one.
      const deadline = Date.now() + SIGN_IN_WAIT_MS;
      const promise = invoke('await_sign_in', { state });
      // Settled here too, so that an ended attempt's late answer is never an unhandled rejection.
      promise.catch(() => {});
      return { promise, verifier, state, deadline, address, openFailure };
    } catch (failure) {
      if (begun) await attempt.release();
      throw failure;
    }
  }

  async function signIn(app = 'lumo', appName = '', options = {}) {
    const onStep = options && typeof options.onStep === 'function' ? options.onStep : () => {};
    const onWaiting = options && typeof options.onWaiting === 'function' ? options.onWaiting : null;
    if (latest) latest.ended = true;
    const attempt = {
      ended: false,
      committed: false,
      // Releases a parked listener, unless a newer attempt owns the slot by now.
      release: () => (latest === attempt ? invoke('cancel_sign_in').catch(() => {}) : undefined),
    };
    latest = attempt;
    const step = (message) => {
      if (!attempt.ended) onStep(message);
    };

    const previous = starting;
    let started;
    starting = new Promise((resolve) => {
      started = resolve;
    });
    let waiting;
    try {
      await previous;
      waiting = await startWaiting(attempt, app, appName, onWaiting !== null);
    } finally {
      started();
    }

    step('Waiting for your browser...');
    if (onWaiting && !attempt.ended) {
      const { address, deadline, openFailure } = waiting;
      onWaiting({ address, deadline, openFailure });
    }
    let callback;
    try {
      callback = await waiting.promise;
    } catch {
      if (attempt.ended) throw endedError();
      await attempt.release();
      throw new Error('The sign-in was not completed.');
    }
    if (attempt.ended) throw endedError();
    step('Finishing...');

    const problem = callbackProblem(callback, waiting.state);
    if (problem !== null) throw new Error(problem);
    // The browser came back with this attempt's approval: from here it finishes.
    attempt.committed = true;
    try {
      await invoke('account_exchange', { code: String(callback.code), verifier: waiting.verifier });
    } catch (failure) {
      throw new Error(exchangeMessage(failure));
    }
    return refresh();
  }

  // Ends the running sign-in, if one is waiting for the browser, and releases its listener.
  // One whose browser has already come back with an approval is finishing and is left to.
  async function cancelSignIn() {
    const attempt = latest;
    if (!attempt || attempt.ended || attempt.committed) return;
    attempt.ended = true;
    await invoke('cancel_sign_in').catch(() => {});
  }

  function exchangeMessage(failure) {
    if (typeof failure === 'string') return failure;
    if (failure && typeof failure.message === 'string' && failure.message !== '') return failure.message;
    return 'The site would not issue a token.';
  }

  // --- Who is signed in ---

  function accountRecord(body) {
    if (!isRecord(body)) throw new TypeError('the account answer is not an object');
    const text = (value) => (typeof value === 'string' ? value : '');
    return {
      username: text(body.username),
      name: text(body.name),
      plan: isRecord(body.plan) ? body.plan : { slug: '', name: '' },
      unlimited: Boolean(body.unlimited),
      entitlements: isRecord(body.entitlements) ? body.entitlements : {},
      at: Date.now(),
    };
  }

  async function remembered() {
    try {
      for (const key of ['accountState', 'accountCache']) {
        const value = await invoke('get_setting', { key });
        if (isRecord(value)) return value;
      }
    } catch {
      // nothing readable is nothing remembered
    }
    return null;
  }

  async function refresh() {
    try {
      const reply = await invoke('account_whoami');
      if (!isRecord(reply) || !reply.status) return null;
      if (reply.status === 401) {
        ended = { reason: ENDED_REASON, at: Date.now() };
        return null;
      }
      if (reply.status < 200 || reply.status > 299) return await remembered();
      ended = null;
      await invoke('set_setting', { key: 'accountState', value: accountRecord(reply.body) });
      return reply.body;
    } catch {
      // Offline: the last answer stands, and the credential is left alone.
      return remembered();
    }
  }

  function displayName(account) {
    if (!isRecord(account)) return '';
    const name = typeof account.name === 'string' ? account.name.trim() : '';
    if (name) return name;
    const username = typeof account.username === 'string' ? account.username.trim() : '';
    const at = username.indexOf('@');
    return at >= 0 ? username.slice(0, at) : username;
  }

  async function whoAmI() {
    const name = displayName(await refresh());
    return name === '' ? null : name;
  }

  // The native side forgets locally before the site is asked, so the network never fails a
  // sign-out; a token it could not remove (a keyring that stays locked) does, and then the
  // person is still signed in and must be told.
  // Without the desktop bridge nothing is kept, so there is nothing to forget.
  async function signOut() {
    if (bridge.available()) await invoke('account_sign_out');
    ended = null;
  }

  // --- Entitlements ---

  async function entitlements() {
    const kept = await remembered();
    if (!kept) {
      return {
        signedIn: false,
        plan: NO_PLAN,
        unlimited: false,
        entitlements: {},
        fresh: false,
        stale: true,
        ageDays: Number.POSITIVE_INFINITY,
      };
    }
    const ageDays = (typeof kept.at === 'number' ? Date.now() - kept.at : 0) / DAY_MS;
    const fresh = ageDays <= trustDays;
    return {
      signedIn: true,
      name: kept.name,
      username: kept.username,
      plan: fresh && isRecord(kept.plan) ? kept.plan : NO_PLAN,
      unlimited: fresh && Boolean(kept.unlimited),
      fresh,
      stale: !fresh,
      ageDays,
      entitlements: fresh && isRecord(kept.entitlements) ? kept.entitlements : {},
    };
  }

  const held = (table, key) =>
    Object.prototype.hasOwnProperty.call(table, key) && table[key] !== undefined && table[key] !== null;

  async function allows(key, fallback = false) {
    const state = await entitlements();
    if (state.unlimited) return true;
    return held(state.entitlements, key) ? state.entitlements[key] : fallback;
  }

  async function withinLimit(key, used) {
    const state = await entitlements();
    if (state.unlimited || !held(state.entitlements, key)) return true;
    const limit = state.entitlements[key];
    if (typeof limit === 'boolean') return limit;
    if (typeof limit !== 'number' || Number.isNaN(limit)) return true;
    return limit < 0 || Number(used) < limit;
  }

  // --- Streaming destinations ---

  async function destinations() {
    let reply;
    try {
      reply = await invoke('account_destinations');
    } catch {
      return [];
    }
    if (!isRecord(reply) || !reply.status) return [];
    if (reply.status === 404) {
      streamingGone = { reason: NO_STREAMING_REASON, at: Date.now() };
      return [];
    }
    if (reply.status < 200 || reply.status > 299) return [];
    streamingGone = null;
    const list = isRecord(reply.body) ? reply.body.destinations : undefined;
    return Array.isArray(list) ? list : [];
  }

  function configure(options) {
    const days = options && options.trustDays;
    if (typeof days === 'number' && days > 0) trustDays = days;
    return trustDays;
  }

  const account = {
    signIn,
    cancelSignIn,
    signOut,
    refresh,
    whoAmI,
    entitlements,
    allows,
    withinLimit,
    site,
    destinations,
    sessionEnded: () => ended,
    streamingUnavailable: () => streamingGone,
    configure,
    displayName,
    DEFAULT_SITE,
    SIGN_IN_WAIT_MS,
    DEFAULT_TRUST_DAYS,
    RIVO_TRUST_DAYS,
    NO_PLAN,
  };
  Object.defineProperty(account, 'TRUST_DAYS', { get: () => trustDays, enumerable: true });
  return Object.freeze(account);
});
