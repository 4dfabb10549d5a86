'use strict';
// The page's account module against a stand-in bridge: the sign-in's checks, the proof key,
// who-am-I and the remembered account, entitlements and destinations.
const { afterEach, beforeEach, describe, test } = require('node:test');
const assert = require('node:assert/strict');

const { fakeHost, queryOf, rejects, signInHandlers } = require('./account_host.js');

const MODULE = require.resolve('../shell/account.js');
const DAY = 24 * 60 * 60 * 1000;
const MISMATCH = 'That sign-in did not match the one this app started.';

// RFC 7636, appendix B. (A copy of this pair that circulates with its challenge's last ten
// characters changed does not match SHA-256 of the verifier; coreutils' sha256sum agrees.)
const RFC_VERIFIER = 'dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk';
const RFC_CHALLENGE = 'E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM';

// A fresh module each time: its grace period and its two records live in the module.
function load() {
  delete require.cache[MODULE];
  return require(MODULE);
}

let savedNavigator;
beforeEach(() => {
  savedNavigator = Object.getOwnPropertyDescriptor(globalThis, 'navigator');
  Object.defineProperty(globalThis, 'navigator', {
    value: { platform: 'Linux x86_64' },
    configurable: true,
    writable: true,
  });
});
afterEach(() => {
  delete globalThis.__HOST__;
  delete globalThis.navigator;
  if (savedNavigator) Object.defineProperty(globalThis, 'navigator', savedNavigator);
  delete globalThis.crypto.getRandomValues;
});

describe('signIn', () => {
  test('runs the whole flow with the RFC 7636 proof key and remembers the account', async () => {
    const Account = load();
    // The verifier's 32 random bytes are those of the RFC's example; the state's are 16 more.
    const randoms = [Buffer.from(RFC_VERIFIER, 'base64url'), Buffer.alloc(16, 0xfb)];
    const realRandom = globalThis.crypto.getRandomValues.bind(globalThis.crypto);
    globalThis.crypto.getRandomValues = (bytes) => {
      const next = randoms.shift();
      if (!next) return realRandom(bytes);
      assert.equal(bytes.length, next.length);
      bytes.set(next);
      return bytes;
    };
    const host = fakeHost(
      signInHandlers((state) => ({ code: 'the-code', state, error: null })),
      { accountSite: 'http://127.0.0.1:5000//' },
    );
    const steps = [];
    const before = Date.now();
    const answer = await Account.signIn('hub', 'FenraOffice Hub', { onStep: (m) => steps.push(m) });

    assert.deepEqual(answer, { name: 'Jane Doe', username: 'jane@example.org' });
    assert.deepEqual(steps, ['Waiting for your browser...', 'Finishing...']);
    assert.deepEqual(host.names(), [
      'get_setting',
      'begin_sign_in',
      'open_in_browser',
      'await_sign_in',
      'account_exchange',
      'account_whoami',
      'set_setting',
    ]);
    for (const { command, args } of host.calls) assert.equal(typeof args, 'object', command);

    const [{ url }] = host.args('open_in_browser');
    const expectedState = Buffer.alloc(16, 0xfb).toString('base64url');
    assert.equal(
      url,
      'http://127.0.0.1:5000/account/authorize/?' +
        `redirect=${encodeURIComponent('http://127.0.0.1:4321/callback')}` +
        `&device=${encodeURIComponent('FenraOffice Hub on Linux')}` +
        `&app=hub&challenge=${RFC_CHALLENGE}&state=${expectedState}`,
    );
    assert.deepEqual(host.args('account_exchange'), [{ code: 'the-code', verifier: RFC_VERIFIER }]);
    // The host is told which attempt it begins and which one the wait is for.
    assert.deepEqual(host.args('begin_sign_in'), [{ state: expectedState }]);
    assert.deepEqual(host.args('await_sign_in'), [{ state: expectedState }]);

    const kept = host.stored.get('accountState');
    assert.ok(kept.at >= before && kept.at <= Date.now());
    assert.deepEqual(
      { ...kept, at: 0 },
      {
        username: 'jane@example.org',
        name: 'Jane Doe',
        plan: { slug: '', name: '' },
        unlimited: false,
        entitlements: {},
        at: 0,
      },
    );
  });

  test('makes a fresh verifier, challenge and state for every attempt', async () => {
    const Account = load();
    const host = fakeHost(signInHandlers((state) => ({ code: 'c', state })));
    await Account.signIn('hub', 'FenraOffice Hub');
    await Account.signIn('hub', 'FenraOffice Hub');
    const sent = host.args('open_in_browser').map(({ url }) => queryOf(url));
    const verifiers = host.args('account_exchange').map((a) => a.verifier);
    const urlSafe = /^[A-Za-z0-9_-]+$/;
    for (const [i, params] of sent.entries()) {
      assert.match(verifiers[i], urlSafe);
      assert.equal(verifiers[i].length, 43);
      assert.equal(params.get('challenge').length, 43);
      assert.equal(params.get('state').length, 22);
      assert.match(params.get('state'), urlSafe);
      assert.equal(
        params.get('challenge'),
        require('node:crypto').createHash('sha256').update(verifiers[i]).digest('base64url'),
      );
    }
    assert.notEqual(verifiers[0], verifiers[1]);
    assert.notEqual(sent[0].get('state'), sent[1].get('state'));
    // Without an accountSite the consent page is on the default site.
    assert.ok(host.args('open_in_browser')[0].url.startsWith(`${Account.DEFAULT_SITE}/account/authorize/?`));
  });

  test("refuses a callback that is not this attempt's, or that has no code, before any exchange", async () => {
    const cases = [
      { name: 'no state', callback: () => ({ code: 'c', state: null, error: null }), message: MISMATCH },
      { name: 'empty state', callback: () => ({ code: 'c', state: '' }), message: MISMATCH },
      {
        name: "another attempt's state",
        callback: () => ({ code: 'c', state: 'AAAAAAAAAAAAAAAAAAAAAA' }),
        message: MISMATCH,
      },
      { name: 'not a callback', callback: () => null, message: MISMATCH },
      // Anything on the machine can reach the loopback port: words without this attempt's
      // state are not the site's and are never shown.
      {
        name: 'an error without a state',
        callback: () => ({ code: null, state: null, error: 'Your account is suspended. Call 555 0100.' }),
        message: MISMATCH,
      },
      {
        name: 'an error beside a wrong state',
        callback: () => ({ code: null, state: 'x', error: 'access_denied' }),
        message: MISMATCH,
      },
      {
        name: 'an error with the right state',
        callback: (state) => ({ state, error: 'The person said no.' }),
        message: 'The person said no.',
      },
      {
        name: 'an empty error with the right state',
        callback: (state) => ({ state, error: '' }),
        message: 'The browser came back without a code.',
      },
      {
        name: 'an empty code',
        callback: (state) => ({ code: '', state }),
        message: 'The browser came back without a code.',
      },
      {
        name: 'no code',
        callback: (state) => ({ code: null, state, error: null }),
        message: 'The browser came back without a code.',
      },
    ];
    for (const c of cases) {
      const Account = load();
      const host = fakeHost(signInHandlers(c.callback));
      const steps = [];
      await assert.rejects(
        Account.signIn('hub', 'FenraOffice Hub', { onStep: (m) => steps.push(m) }),
        (error) => error instanceof Error && error.message === c.message,
        c.name,
      );
      assert.equal(host.args('account_exchange').length, 0, c.name);
      assert.equal(host.stored.has('accountState'), false, c.name);
      assert.deepEqual(steps, ['Waiting for your browser...', 'Finishing...'], c.name);
    }
  });

  test('a wait that fails cancels the listener and says the sign-in was not completed', async () => {
    for (const cancel of [() => null, rejects('cancel failed too')]) {
      const Account = load();
      const host = fakeHost(
        signInHandlers(rejects('Timed out waiting for the browser.'), { cancel_sign_in: cancel }),
      );
      const steps = [];
      await assert.rejects(Account.signIn('hub', 'FenraOffice Hub', { onStep: (m) => steps.push(m) }), {
        message: 'The sign-in was not completed.',
      });
      assert.deepEqual(host.names().slice(-2), ['await_sign_in', 'cancel_sign_in']);
      assert.deepEqual(steps, ['Waiting for your browser...']);
    }
  });

  test('begin and open failures arrive as the native messages', async () => {
    let Account = load();
    let host = fakeHost(signInHandlers(() => ({}), { begin_sign_in: rejects('Could not listen: no ports') }));
    await assert.rejects(Account.signIn('hub', 'x'), (e) => e === 'Could not listen: no ports');
    assert.deepEqual(host.names(), ['get_setting', 'begin_sign_in']);

    Account = load();
    host = fakeHost(
      signInHandlers(() => ({}), {
        open_in_browser: rejects('FenraOffice refused to open a link outside its own site'),
      }),
    );
    await assert.rejects(
      Account.signIn('hub', 'x'),
      (e) => e === 'FenraOffice refused to open a link outside its own site',
    );
    assert.equal(host.args('await_sign_in').length, 0);
  });

  test('the exchange failure texts', async () => {
    const cases = [
      { failure: 'expired', message: 'expired' },
      { failure: '', message: '' },
      { failure: new Error('The site did not send a token.'), message: 'The site did not send a token.' },
      { failure: {}, message: 'The site would not issue a token.' },
      { failure: undefined, message: 'The site would not issue a token.' },
    ];
    for (const c of cases) {
      const Account = load();
      const host = fakeHost(
        signInHandlers((state) => ({ code: 'c', state }), { account_exchange: rejects(c.failure) }),
      );
      await assert.rejects(
        Account.signIn('hub', 'FenraOffice Hub'),
        (error) => error instanceof Error && error.message === c.message,
        JSON.stringify(c.failure),
      );
      assert.equal(host.args('account_whoami').length, 0);
    }
  });

  test('an app without a loopback listener gets its own scheme; the device names the platform', async () => {
    const Account = load();
    globalThis.navigator = { userAgentData: { platform: 'Linux' }, platform: 'ignored' };
    const host = fakeHost(signInHandlers((state) => ({ code: 'c', state }), { begin_sign_in: () => 0 }));
    await Account.signIn(undefined, '');
    const params = queryOf(host.args('open_in_browser')[0].url);
    assert.equal(params.get('redirect'), 'fenraoffice-lumo://account/callback');
    assert.equal(params.get('app'), 'lumo');
    assert.equal(params.get('device'), 'Linux');

    delete globalThis.navigator;
    await Account.signIn('rivo', 'FenraOffice Rivo');
    const second = queryOf(host.args('open_in_browser')[1].url);
    assert.equal(second.get('device'), 'FenraOffice Rivo on a computer');
    assert.equal(second.get('redirect'), 'fenraoffice-rivo://account/callback');
  });

  test('without the desktop bridge every call says so or falls back', async () => {
    const Account = load();
    await assert.rejects(Account.signIn('hub', 'FenraOffice Hub'), { message: 'this needs the desktop app' });
    assert.equal(await Account.refresh(), null);
    assert.equal(await Account.whoAmI(), null);
    assert.deepEqual(await Account.destinations(), []);
    assert.equal(await Account.signOut(), undefined);
    assert.equal(await Account.site(), Account.DEFAULT_SITE);
    assert.equal((await Account.entitlements()).signedIn, false);
  });
});

describe('site', () => {
  test('takes the setting without its trailing slashes, else the default', async () => {
    const cases = [
      ['http://127.0.0.1:8000///', 'http://127.0.0.1:8000'],
      ['https://account.example/base/', 'https://account.example/base'],
      ['https://account.example/ ', 'https://account.example/ '],
      ['   ', null],
      ['', null],
      ['///', null],
      [42, null],
      [{ url: 'https://x' }, null],
    ];
    for (const [value, expected] of cases) {
      const Account = load();
      fakeHost({}, { accountSite: value });
      assert.equal(await Account.site(), expected ?? Account.DEFAULT_SITE, JSON.stringify(value));
    }
    const Account = load();
    fakeHost({ get_setting: rejects('broken') });
    assert.equal(await Account.site(), Account.DEFAULT_SITE);
  });
});

describe('refresh and the remembered account', () => {
  const jane = {
    username: 'jane@example.org',
    name: 'Jane',
    plan: { slug: 'pro', name: 'Pro' },
    unlimited: 1,
    entitlements: { exports: 7 },
    extra: 'kept in the answer',
  };

  test('answers by status: none, 401, other failures and success', async () => {
    const Account = load();
    let reply = null;
    const host = fakeHost({ account_whoami: () => reply }, { accountState: { name: 'Remembered', at: 1 } });

    for (const nothing of [null, { status: 0, body: null }]) {
      reply = nothing;
      assert.equal(await Account.refresh(), null);
    }
    assert.equal(host.args('set_setting').length, 0);

    reply = { status: 401, body: { detail: 'no' } };
    assert.equal(await Account.refresh(), null);
    const ended = Account.sessionEnded();
    assert.equal(ended.reason, 'The site no longer recognises this device.');
    assert.equal(typeof ended.at, 'number');
    assert.equal(Account.sessionEnded(), ended, 'reading the record does not clear it');

    reply = { status: 503, body: null };
    assert.deepEqual(await Account.refresh(), { name: 'Remembered', at: 1 });
    assert.equal(Account.sessionEnded(), ended, 'a 503 leaves the record as it was');

    reply = { status: 200, body: jane };
    const before = Date.now();
    assert.equal(await Account.refresh(), jane, 'the answer itself, unchanged');
    assert.equal(Account.sessionEnded(), null);
    const kept = host.stored.get('accountState');
    assert.ok(kept.at >= before);
    assert.deepEqual(kept, {
      username: 'jane@example.org',
      name: 'Jane',
      plan: { slug: 'pro', name: 'Pro' },
      unlimited: true,
      entitlements: { exports: 7 },
      at: kept.at,
    });
  });

  test('a 2xx answer that cannot be remembered gives the remembered account', async () => {
    const Account = load();
    fakeHost({ account_whoami: () => ({ status: 204, body: null }) }, { accountCache: { name: 'Old' } });
    assert.deepEqual(await Account.refresh(), { name: 'Old' });

    const failing = load();
    fakeHost(
      { account_whoami: () => ({ status: 200, body: jane }), set_setting: rejects('disk full') },
      { accountState: { name: 'Before' } },
    );
    assert.deepEqual(await failing.refresh(), { name: 'Before' });
  });

  test("offline: the remembered account, else the older client's cache, else nothing", async () => {
    const offline = { account_whoami: rejects('Could not reach account.fenraoffice.example.') };
    const cases = [
      {
        settings: { accountState: { name: 'State' }, accountCache: { name: 'Cache' } },
        expected: { name: 'State' },
      },
      {
        settings: { accountState: 'not a record', accountCache: { name: 'Cache' } },
        expected: { name: 'Cache' },
      },
      { settings: { accountState: [1], accountCache: { name: 'Cache' } }, expected: { name: 'Cache' } },
      { settings: { accountCache: { name: 'Cache' } }, expected: { name: 'Cache' } },
      { settings: {}, expected: null },
    ];
    for (const c of cases) {
      const Account = load();
      const host = fakeHost(offline, c.settings);
      assert.deepEqual(await Account.refresh(), c.expected, JSON.stringify(c.settings));
      assert.equal(host.args('set_setting').length, 0);
    }
    const Account = load();
    fakeHost({ ...offline, get_setting: rejects('broken') });
    assert.equal(await Account.refresh(), null);
  });

  test('whoAmI names the account or answers null; sign-out ends the session record', async () => {
    const Account = load();
    let reply = { status: 200, body: { name: '  ', username: ' ada@example.org ' } };
    fakeHost({ account_whoami: () => reply, account_sign_out: () => null });
    assert.equal(await Account.whoAmI(), 'ada');
    reply = { status: 200, body: { username: '' } };
    assert.equal(await Account.whoAmI(), null);
    reply = { status: 401, body: null };
    assert.equal(await Account.whoAmI(), null);
    assert.notEqual(Account.sessionEnded(), null);
    assert.equal(await Account.signOut(), undefined);
    assert.equal(Account.sessionEnded(), null);
  });

  test('a sign-out the native side could not complete rejects with its sentence and ends nothing', async () => {
    const Account = load();
    const locked = 'The keyring is locked, so the sign-in could not be read.';
    fakeHost({ account_whoami: () => ({ status: 401, body: null }), account_sign_out: rejects(locked) });
    assert.equal(await Account.whoAmI(), null);
    const ended = Account.sessionEnded();
    assert.notEqual(ended, null);
    await assert.rejects(Account.signOut(), (error) => String(error?.message ?? error) === locked);
    assert.equal(Account.sessionEnded(), ended);
  });
});

describe('displayName', () => {
  test('the name, else the username without its domain, else nothing', () => {
    const { displayName } = load();
    const cases = [
      [null, ''],
      [undefined, ''],
      ['Jane', ''],
      [{}, ''],
      [{ name: '  Jane Doe ', username: 'jd' }, 'Jane Doe'],
      [{ name: '   ', username: 'jd' }, 'jd'],
      [{ username: ' jane@example.org ' }, 'jane'],
      [{ username: 'a@b@c' }, 'a'],
      [{ name: 7, username: 'plain' }, 'plain'],
    ];
    for (const [account, expected] of cases)
      assert.equal(displayName(account), expected, JSON.stringify(account));
  });
});

describe('entitlements', () => {
  const kept = (ageDays, extra = {}) => ({
    accountState: {
      name: 'Jane',
      username: 'jane',
      plan: { slug: 'pro', name: 'Pro' },
      unlimited: false,
      entitlements: { exports: 7, seats: 3, streams: -1, cloud: true },
      at: Date.now() - ageDays * DAY,
      ...extra,
    },
  });

  test('nothing remembered is signed out and stale', async () => {
    const Account = load();
    fakeHost();
    assert.deepEqual(await Account.entitlements(), {
      signedIn: false,
      plan: { slug: '', name: '' },
      unlimited: false,
      entitlements: {},
      fresh: false,
      stale: true,
      ageDays: Infinity,
    });
  });

  test('fresh within the grace period, stale after it', async () => {
    const Account = load();
    fakeHost({}, kept(13.9));
    const fresh = await Account.entitlements();
    assert.equal(fresh.signedIn, true);
    assert.equal(fresh.fresh, true);
    assert.equal(fresh.stale, false);
    assert.ok(Math.abs(fresh.ageDays - 13.9) < 0.001, String(fresh.ageDays));
    assert.deepEqual(fresh.plan, { slug: 'pro', name: 'Pro' });
    assert.equal(fresh.entitlements.exports, 7);
    assert.equal(fresh.name, 'Jane');

    const stale = load();
    fakeHost({}, kept(14.1, { unlimited: true }));
    const old = await stale.entitlements();
    assert.equal(old.signedIn, true);
    assert.equal(old.fresh, false);
    assert.equal(old.stale, true);
    assert.equal(old.unlimited, false);
    assert.deepEqual(old.plan, { slug: '', name: '' });
    assert.deepEqual(old.entitlements, {});

    // The presentations app trusts the remembered answer longer.
    assert.equal(stale.configure({ trustDays: stale.RIVO_TRUST_DAYS }), 30);
    assert.equal((await stale.entitlements()).fresh, true);
  });

  test('a record without a time counts as just remembered; one without a plan has none', async () => {
    const Account = load();
    fakeHost({}, { accountCache: { name: 'Old', entitlements: { exports: 2 } } });
    const state = await Account.entitlements();
    assert.equal(state.fresh, true);
    assert.equal(state.ageDays, 0);
    assert.deepEqual(state.plan, { slug: '', name: '' });
    assert.deepEqual(state.entitlements, { exports: 2 });
  });

  test('allows gives the raw value, true when unlimited, else the fallback', async () => {
    let Account = load();
    fakeHost({}, kept(1));
    assert.equal(await Account.allows('exports', false), 7);
    assert.equal(await Account.allows('cloud', false), true);
    assert.equal(await Account.allows('missing', false), false);
    assert.equal(await Account.allows('missing', 'fallback'), 'fallback');

    Account = load();
    fakeHost({}, kept(1, { unlimited: true }));
    assert.equal(await Account.allows('missing', false), true);

    Account = load();
    fakeHost({}, kept(20, { unlimited: true }));
    assert.equal(await Account.allows('exports', false), false, 'a stale answer grants nothing');
  });

  test('withinLimit: a negative or absent limit has no bound; a count must stay below it', async () => {
    const Account = load();
    fakeHost({}, kept(1, { entitlements: { seats: 3, streams: -1, off: false } }));
    const cases = [
      ['seats', 2, true],
      ['seats', 3, false],
      ['seats', 0, true],
      ['streams', 1e6, true],
      ['missing', 1e6, true],
      ['off', 0, false],
    ];
    for (const [key, used, expected] of cases)
      assert.equal(await Account.withinLimit(key, used), expected, `${key} ${used}`);

    const unlimited = load();
    fakeHost({}, kept(1, { unlimited: true, entitlements: { seats: 3 } }));
    assert.equal(await unlimited.withinLimit('seats', 99), true);
  });

  test('configure accepts only a positive number of days', async () => {
    const Account = load();
    fakeHost({}, kept(20));
    const trusted = async () => (await Account.entitlements()).fresh;
    // A twenty-day-old answer is past the two weeks it is trusted for until an app says longer.
    assert.equal(await trusted(), false);
    for (const days of [0, -3, '30', NaN, null]) {
      assert.equal(Account.configure({ trustDays: days }), 14, String(days));
      assert.equal(await trusted(), false, String(days));
    }
    assert.equal(Account.configure(), 14);
    assert.equal(Account.configure({ trustDays: 30 }), 30);
    assert.equal(Account.TRUST_DAYS, 30);
    assert.equal(await trusted(), true, 'trusted for thirty days');
    assert.throws(() => {
      Account.TRUST_DAYS = 1;
    }, TypeError);
    assert.equal(Account.configure({}), 30);
  });
});

describe('destinations', () => {
  test('an empty list unless the site answers 2xx; only a 404 marks streaming as gone', async () => {
    const Account = load();
    let reply;
    fakeHost({ account_destinations: () => (reply instanceof Function ? reply() : reply) });
    const list = [{ id: 'd1', name: 'Room 1' }];

    reply = { status: 0, body: null };
    assert.deepEqual(await Account.destinations(), []);
    reply = rejects('Could not reach account.fenraoffice.example.');
    assert.deepEqual(await Account.destinations(), []);
    assert.equal(Account.streamingUnavailable(), null);

    reply = { status: 404, body: null };
    assert.deepEqual(await Account.destinations(), []);
    const gone = Account.streamingUnavailable();
    assert.equal(gone.reason, 'This site does not serve streaming.');
    assert.equal(typeof gone.at, 'number');

    reply = { status: 500, body: { destinations: list } };
    assert.deepEqual(await Account.destinations(), []);
    assert.equal(Account.streamingUnavailable(), gone);

    reply = { status: 200, body: { destinations: list } };
    assert.deepEqual(await Account.destinations(), list);
    assert.equal(Account.streamingUnavailable(), null);

    reply = { status: 200, body: { other: 1 } };
    assert.deepEqual(await Account.destinations(), []);
  });
});
