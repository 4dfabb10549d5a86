// What the long session does to the real program, from inside its page: a mix of the
// commands the page sends, the page's own refresh, and sign-ins started and given up.
import assert from 'node:assert/strict';
import { inPage } from '../e2e/harness.mjs';

// Commands per batch: the whole mix once, sent together as the page does on start-up.
// `weight` copies of each case go into every batch; `counter` names an argument that gets
// the call's own number (so each write writes something new); `expect` checks the answer.
// Every call of a case must answer the same as the first (compared as JSON text), so a
// command that starts failing part-way through the session is caught too.
export function commandMix({ installed, listedRows, recentId, accountSite, localUser }) {
  const okNull = (answer) => assert.deepEqual(answer, { ok: null });
  const failsWith = (pattern) => (answer) => {
    assert.equal(answer.ok, undefined, JSON.stringify(answer));
    assert.match(answer.err, pattern);
  };
  return [
    {
      name: 'installed_apps',
      weight: 4,
      expect: ({ ok }) => {
        assert.deepEqual(ok.map((app) => app.slug).sort(), [...installed].sort());
        assert.ok(ok.every((app) => app.installed === true));
      },
    },
    {
      name: 'recent_documents',
      weight: 4,
      expect: ({ ok }) => {
        assert.equal(ok.length, listedRows);
        assert.ok(
          ok.every((row) => installed.includes(row.app)),
          "only installed apps' documents",
        );
      },
    },
    { name: 'local_user', weight: 3, expect: ({ ok }) => assert.equal(ok, localUser) },
    {
      name: 'get_setting',
      args: { key: 'accountSite' },
      weight: 2,
      expect: ({ ok }) => assert.equal(ok, accountSite),
    },
    {
      name: 'get_setting',
      args: { key: 'viewPrefs' },
      weight: 2,
      expect: ({ ok }) => assert.deepEqual(ok, { density: 'comfortable', starredFirst: false }),
    },
    { name: 'set_setting', args: { key: 'ui.soak.counter' }, counter: 'value', weight: 2, expect: okNull },
    {
      name: 'about_info',
      weight: 2,
      expect: ({ ok }) => assert.match(JSON.stringify(ok), /FenraOffice Hub/),
    },
    { name: 'titlebar_appearance', weight: 2, expect: ({ ok }) => assert.equal(typeof ok, 'object') },
    { name: 'titlebar_default', weight: 1, expect: ({ ok }) => assert.equal(typeof ok, 'boolean') },
    { name: 'titlebar_max_hovered', weight: 1, expect: ({ ok }) => assert.equal(ok, false) },
    {
      name: 'titlebar_set_max_button',
      args: { x: 1800, y: 0, width: 46, height: 40 },
      weight: 1,
      expect: okNull,
    },
    { name: 'window.is_maximized', weight: 1, expect: ({ ok }) => assert.equal(typeof ok, 'boolean') },
    // Nobody is signed in: who-am-I answers without asking the site, the summary refuses.
    {
      name: 'account_whoami',
      weight: 3,
      expect: ({ ok }) => assert.deepEqual(ok, { status: 0, body: null }),
    },
    { name: 'hub_account_summary', weight: 2, expect: failsWith(/^Sign in with FenraOffice first$/) },
    // A fake app that notes its start in a log and exits at once.
    { name: 'launch_app', args: { slug: installed[0] }, weight: 1, launches: true, expect: okNull },
    { name: 'launch_recent', args: { id: recentId }, weight: 1, launches: true, expect: okNull },
    {
      name: 'launch_app',
      args: { slug: 'gavro' },
      weight: 1,
      expect: failsWith(/^FenraGavro is not installed/),
    },
    {
      name: 'launch_recent',
      args: { id: 'r0000000000000000' },
      weight: 1,
      expect: failsWith(/^That recent document is no longer available/),
    },
    {
      name: 'forget_recent',
      args: { id: 'r0000000000000000' },
      weight: 1,
      expect: failsWith(/^That recent document is no longer available/),
    },
    {
      name: 'open_in_browser',
      args: { url: 'https://elsewhere.example/account/' },
      weight: 2,
      expect: failsWith(/^FenraOffice refused to open a link outside its own site$/),
    },
    {
      name: 'get_setting',
      args: { key: 'accountToken' },
      weight: 1,
      expect: failsWith(/^That setting is not available to the window\.$/),
    },
    {
      name: 'titlebar_set_max_button',
      args: { x: 'left' },
      weight: 1,
      expect: failsWith(/^invalid args `x` for command `titlebar_set_max_button`: .*expected a number$/),
    },
    { name: 'no_such_command', weight: 1, expect: failsWith(/^Command no_such_command not found$/) },
  ].map((entry) => ({
    ...entry,
    label: entry.args ? `${entry.name} ${JSON.stringify(entry.args)}` : entry.name,
  }));
}

export const batchSize = (mix) => mix.reduce((sum, entry) => sum + entry.weight, 0);

// Runs `batches` batches of the mix in the page, each batch's calls at once. The page keeps,
// per case, how many calls were made, each distinct answer (as JSON text) with its count,
// and the first answer; `commandOutcomes` reads that back.
export async function runCommands(driver, mix, batches) {
  const cases = mix.map(({ label, name, args, counter, weight }) => ({ label, name, args, counter, weight }));
  const answer = await inPage(
    driver,
    `
    const [cases, batches] = args;
    const seen = (window.__soakOutcomes ||= {});
    window.__soakCalls ||= 0;
    const call = async ({ label, name, args: given, counter }) => {
      const n = ++window.__soakCalls;
      const callArgs = counter ? { ...given, [counter]: n } : given;
      let outcome;
      try {
        outcome = { ok: await (callArgs === undefined ? __HOST__.core.invoke(name) : __HOST__.core.invoke(name, callArgs)) };
      } catch (err) {
        outcome = { err: String(err) };
      }
      const record = (seen[label] ||= { calls: 0, answers: {}, first: outcome });
      const text = JSON.stringify(outcome);
      record.calls += 1;
      record.answers[text] = (record.answers[text] || 0) + 1;
    };
    const batch = cases.flatMap((c) => Array(c.weight).fill(c));
    for (let b = 0; b < batches; b++) await Promise.all(batch.map(call));
    return window.__soakCalls;`,
    cases,
    batches,
  );
  if (answer.error) throw new Error(answer.error);
  return answer.value;
}

// Per case label: {calls, answers: {json text: count}, first}.
export async function commandOutcomes(driver) {
  return driver.executeScript('return window.__soakOutcomes || {};');
}

// Checks every case answered as expected, and the same way every time.
export function checkOutcomes(mix, outcomes) {
  for (const entry of mix) {
    const record = outcomes[entry.label];
    assert.ok(record, `${entry.label} was called`);
    const distinct = Object.keys(record.answers);
    assert.equal(
      distinct.length,
      1,
      `${entry.label} answered ${distinct.length} different ways: ${distinct.map((a) => a.slice(0, 200)).join(' | ')}`,
    );
    try {
      entry.expect(record.first);
    } catch (error) {
      error.message = `${entry.label}: ${error.message}`;
      throw error;
    }
  }
}

// The page's own refresh, `count` times: alternately the window gaining focus and the page
// becoming visible, each awaited until the page has rendered what it was given (every
// render rewrites the installed-apps summary, so a change there marks it).
export async function refreshPage(driver, count) {
  const answer = await inPage(
    driver,
    `
    const [count] = args;
    const summary = document.getElementById('installedSummary');
    for (let i = 0; i < count; i++) {
      const rendered = new Promise((resolve, reject) => {
        const observer = new MutationObserver(() => { clearTimeout(timer); observer.disconnect(); resolve(); });
        const timer = setTimeout(() => { observer.disconnect(); reject(new Error('no render after refresh ' + i)); }, 10000);
        observer.observe(summary, { childList: true, characterData: true, subtree: true });
      });
      if (i % 2 === 0) window.dispatchEvent(new Event('focus'));
      else document.dispatchEvent(new Event('visibilitychange'));
      await rendered;
    }
    return {
      cards: document.querySelectorAll('#appCards .app-card:not(.unavailable)').length,
      rows: document.querySelectorAll('#recentTable .recent-row').length,
    };`,
    count,
  );
  if (answer.error) throw new Error(answer.error);
  return answer.value;
}

// Sign-ins started and given up on through the commands, as the page's account module does
// when a wait is abandoned: begin_sign_in opens the loopback port, cancel_sign_in closes it.
// Answers the ports that were opened.
export async function startAndCancelSignIns(driver, count) {
  const answer = await inPage(
    driver,
    `
    const [count] = args;
    const ports = [];
    for (let i = 0; i < count; i++) {
      const port = await __HOST__.core.invoke('begin_sign_in', { state: 'soak-' + i });
      if (!Number.isInteger(port) || port <= 0) throw new Error('begin_sign_in answered ' + JSON.stringify(port));
      ports.push(port);
      const cancelled = await __HOST__.core.invoke('cancel_sign_in');
      if (cancelled !== null) throw new Error('cancel_sign_in answered ' + JSON.stringify(cancelled));
    }
    return ports;`,
    count,
  );
  if (answer.error) throw new Error(answer.error);
  return answer.value;
}

// A whole sign-in through the page's account module that the person turns down on the
// consent page: the browser comes back with the site's refusal. Answers what the module
// threw.
export async function signInTurnedDown(driver) {
  const answer = await inPage(
    driver,
    `
    try {
      await Account.signIn('hub', 'FenraOffice Hub');
      return 'signed in';
    } catch (error) {
      return error.message;
    }`,
  );
  if (answer.error) throw new Error(answer.error);
  return answer.value;
}
