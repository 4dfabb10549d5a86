'use strict';
// Sign-in attempts in the page's account module: only the latest attempt may finish, an
// ended one exchanges nothing and says nothing, and no attempt leaves a listener behind.
const { afterEach, describe, test } = require('node:test');
const assert = require('node:assert/strict');
const { fakeHost, queryOf, rejects } = require('./account_host.js');

const MODULE = require.resolve('../shell/account.js');
const NOT_COMPLETED = 'The sign-in was not completed.';
const NO_OPENER = 'Could not open the browser: No such file or directory (os error 2)';
const REFUSED = 'FenraOffice refused to open a link outside its own site';

function load() {
  delete require.cache[MODULE];
  return require(MODULE);
}

// A command answer that the test settles when it likes.
function later() {
  let settle;
  const promise = new Promise((resolve, reject) => {
    settle = { resolve, reject };
  });
  return Object.assign(promise, settle);
}

// Lets the module run on until `check` holds (the proof key's digest finishes on a thread
// of its own, so a fixed number of turns is not enough).
async function until(check) {
  for (let turn = 0; turn < 2000 && !check(); turn += 1)
    await new Promise((resolve) => setTimeout(resolve, 1));
  assert.ok(check(), `never came to pass: ${check}`);
}
const waitingFor = (record) => () => record.steps.includes('Waiting for your browser...');

const isEnded = (error) => error instanceof Error && error.name === 'AbortError';

// A bridge whose begin, open and await answers are handed out one attempt at a time: each
// call takes the next answer from its list (a value, a function of the call, or a `later`).
function attemptHost(answers, extra = {}) {
  const take = (command) => (args, calls) => {
    const next = answers[command].shift();
    return typeof next === 'function' ? next(args, calls) : next;
  };
  return fakeHost({
    begin_sign_in: take('begin_sign_in'),
    open_in_browser: take('open_in_browser'),
    await_sign_in: take('await_sign_in'),
    cancel_sign_in: () => null,
    account_exchange: () => null,
    account_whoami: () => ({ status: 200, body: { name: 'Jane Doe' } }),
    ...extra,
  });
}

// The state sent in the consent address of the n-th attempt that opened the browser.
const stateOf = (host, n) => queryOf(host.args('open_in_browser')[n].url).get('state');

// Starts an attempt that records its steps and how it ended.
function attempt(Account, options = {}) {
  const record = { steps: [], waiting: [], outcome: null };
  record.done = Account.signIn('hub', 'FenraOffice Hub', {
    onStep: (message) => record.steps.push(message),
    ...options,
    ...(options.onWaiting
      ? {
          onWaiting: (info) => {
            record.waiting.push(info);
            options.onWaiting(info);
          },
        }
      : {}),
  }).then(
    (value) => {
      record.outcome = { value };
    },
    (error) => {
      record.outcome = { error };
    },
  );
  return record;
}

afterEach(() => {
  delete globalThis.__HOST__;
});

describe('an ended attempt', () => {
  test('cancelled while waiting: the listener is released, and a later approval exchanges nothing', async () => {
    const Account = load();
    const wait = later();
    const host = attemptHost({ begin_sign_in: [4321], open_in_browser: [null], await_sign_in: [wait] });
    const first = attempt(Account);
    await until(waitingFor(first));
    assert.deepEqual(first.steps, ['Waiting for your browser...']);

    await Account.cancelSignIn();
    assert.deepEqual(host.names().slice(-2), ['await_sign_in', 'cancel_sign_in']);
    // The person approves the abandoned attempt in the browser after all.
    wait.resolve({ code: 'approved', state: stateOf(host, 0), error: null });
    await first.done;
    assert.ok(isEnded(first.outcome.error), String(first.outcome.error));
    assert.deepEqual(first.steps, ['Waiting for your browser...'], 'it says nothing more');
    assert.equal(host.args('account_exchange').length, 0);
    assert.equal(host.stored.has('accountState'), false);
  });

  test('cancelled at each step before the wait: its own listener is released and nothing more is asked', async () => {
    // Where the attempt is when the person cancels, and what it must have asked by the end.
    const cases = [
      {
        name: 'while the listener is being opened',
        hold: 'begin_sign_in',
        asked: ['begin_sign_in', 'cancel_sign_in', 'cancel_sign_in'],
      },
      {
        name: 'while the browser is being opened',
        hold: 'open_in_browser',
        asked: ['begin_sign_in', 'open_in_browser', 'cancel_sign_in', 'cancel_sign_in'],
      },
    ];
    for (const c of cases) {
      const Account = load();
      const held = later();
      const answers = {
        begin_sign_in: [4321],
        open_in_browser: [null],
        await_sign_in: [{ code: 'c', state: 'x' }],
      };
      answers[c.hold] = [held];
      const host = attemptHost(answers);
      const record = attempt(Account);
      await until(() => host.names().includes(c.hold));
      await Account.cancelSignIn();
      held.resolve(c.hold === 'begin_sign_in' ? 4321 : null);
      await record.done;
      assert.ok(isEnded(record.outcome.error), c.name);
      assert.deepEqual(record.steps, [], c.name);
      assert.deepEqual(
        host.names().filter((n) => n.endsWith('_sign_in') || n === 'open_in_browser'),
        c.asked,
        c.name,
      );
    }
  });

  test('a newer attempt ends the older one, whose late answers change nothing', async () => {
    // How the older attempt's wait ends after the newer one has begun.
    const endings = [
      {
        name: 'its approval still arrives',
        end: (wait, host) => wait.resolve({ code: 'old', state: stateOf(host, 0) }),
      },
      { name: 'its wait fails', end: (wait) => wait.reject('Sign-in timed out. Nothing was changed.') },
    ];
    for (const ending of endings) {
      const Account = load();
      const oldWait = later();
      const host = attemptHost({
        begin_sign_in: [1111, 2222],
        open_in_browser: [null, null],
        await_sign_in: [oldWait, (args, calls) => ({ code: 'new', state: stateOf(host, 1) })],
      });
      const older = attempt(Account);
      await until(waitingFor(older));
      const newer = attempt(Account);
      await newer.done;
      assert.ok(newer.outcome.value, `${ending.name}: ${String(newer.outcome.error)}`);
      ending.end(oldWait, host);
      await older.done;
      assert.ok(isEnded(older.outcome.error), ending.name);
      assert.deepEqual(older.steps, ['Waiting for your browser...'], ending.name);
      assert.deepEqual(
        host.args('account_exchange').map((a) => a.code),
        ['new'],
        ending.name,
      );
      // The newer attempt's listener is never closed on the older one's behalf.
      assert.equal(host.args('cancel_sign_in').length, 0, ending.name);
      // Each begin and each wait name their own attempt by the state its consent address sent.
      const own = [{ state: stateOf(host, 0) }, { state: stateOf(host, 1) }];
      assert.notDeepEqual(own[0], own[1], ending.name);
      assert.deepEqual(host.args('begin_sign_in'), own, ending.name);
      assert.deepEqual(host.args('await_sign_in'), own, ending.name);
    }
  });

  test('a newer attempt begins only once the older one has handed its listener to the wait', async () => {
    const Account = load();
    const begun = later();
    const host = attemptHost({
      begin_sign_in: [begun, 2222],
      open_in_browser: [null],
      await_sign_in: [(args, calls) => ({ code: 'new', state: stateOf(host, 0) })],
    });
    const older = attempt(Account);
    await until(() => host.names().includes('begin_sign_in'));
    const newer = attempt(Account);
    // Asking for a listener takes the newer attempt only promise jobs, which all run before
    // the next turn: had it not waited, it would have asked by then.
    await new Promise((resolve) => setImmediate(resolve));
    assert.deepEqual(
      host.names().filter((n) => n === 'begin_sign_in'),
      ['begin_sign_in'],
    );
    begun.resolve(1111);
    await Promise.all([older.done, newer.done]);
    assert.ok(isEnded(older.outcome.error));
    assert.ok(newer.outcome.value, String(newer.outcome.error));
    // The older attempt never opened the browser; the newer one's address names its own port.
    assert.equal(host.args('open_in_browser').length, 1);
    assert.equal(
      queryOf(host.args('open_in_browser')[0].url).get('redirect'),
      'http://127.0.0.1:2222/callback',
    );
  });

  test('cancel with nothing running asks nothing; an approved attempt that is finishing is left to finish', async () => {
    const Account = load();
    const exchange = later();
    const host = attemptHost(
      {
        begin_sign_in: [4321],
        open_in_browser: [null],
        await_sign_in: [(args, calls) => ({ code: 'c', state: stateOf(host, 0) })],
      },
      { account_exchange: () => exchange },
    );
    await Account.cancelSignIn();
    assert.deepEqual(host.names(), []);

    const record = attempt(Account);
    await until(() => host.names().includes('account_exchange'));
    assert.deepEqual(record.steps, ['Waiting for your browser...', 'Finishing...']);
    await Account.cancelSignIn();
    exchange.resolve(null);
    await record.done;
    assert.deepEqual(record.outcome.value, { name: 'Jane Doe' });
    assert.equal(host.args('cancel_sign_in').length, 0);
  });
});

describe('when the browser cannot be opened', () => {
  test('the listener is released unless the caller can offer the address and the opener was the trouble', async () => {
    const cases = [
      { name: 'refused address, no offer', failure: REFUSED, offer: false },
      { name: 'refused address, with an offer', failure: REFUSED, offer: true },
      { name: 'no opener, no offer', failure: NO_OPENER, offer: false },
    ];
    for (const c of cases) {
      const Account = load();
      const host = attemptHost({
        begin_sign_in: [4321],
        open_in_browser: [rejects(c.failure)],
        await_sign_in: [],
      });
      const record = attempt(Account, c.offer ? { onWaiting: () => {} } : {});
      await record.done;
      assert.equal(record.outcome.error, c.failure, c.name);
      assert.deepEqual(host.names().slice(-2), ['open_in_browser', 'cancel_sign_in'], c.name);
      assert.deepEqual(record.waiting, [], c.name);
    }
  });

  test('without an opener the caller gets the address at once and the attempt waits as usual', async (t) => {
    // The clock stands still, so the deadline the caller is given can be known exactly; the
    // native side gives up on the browser five minutes after the wait begins.
    t.mock.timers.enable({ apis: ['Date'], now: 1_700_000_000_000 });
    const Account = load();
    const host = attemptHost({
      begin_sign_in: [4321],
      open_in_browser: [rejects(NO_OPENER)],
      await_sign_in: [(args, calls) => ({ code: 'pasted', state: stateOf(host, 0) })],
    });
    const record = attempt(Account, { onWaiting: () => {} });
    await until(() => record.waiting.length === 1);
    await record.done;
    assert.deepEqual(record.outcome.value, { name: 'Jane Doe' });
    const [info] = record.waiting;
    assert.equal(info.address, host.args('open_in_browser')[0].url);
    assert.equal(info.openFailure, NO_OPENER);
    assert.equal(info.deadline, 1_700_000_000_000 + 5 * 60_000);
    assert.deepEqual(
      host.args('account_exchange').map((a) => a.code),
      ['pasted'],
    );
    assert.equal(host.args('cancel_sign_in').length, 0);
  });

  test('an opened browser gives the caller the address with no failure', async () => {
    const Account = load();
    const host = attemptHost({
      begin_sign_in: [4321],
      open_in_browser: [null],
      await_sign_in: [(args, calls) => ({ state: stateOf(host, 0), error: 'The person said no.' })],
    });
    const record = attempt(Account, { onWaiting: () => {} });
    await record.done;
    assert.equal(record.outcome.error.message, 'The person said no.');
    assert.equal(record.waiting.length, 1);
    assert.equal(record.waiting[0].openFailure, null);
    assert.match(
      record.waiting[0].address,
      /\/account\/authorize\/\?redirect=http%3A%2F%2F127\.0\.0\.1%3A4321%2Fcallback&/,
    );
  });
});
