// A long session of the real program: 12 000 commands from the page, 1 000 of the page's
// own refreshes and 500 sign-ins started and given up on, in rounds. After a warm-up of the
// same use and again at the end, with the program at rest, it reads the memory and open
// descriptors of the hub and everything under it (the engine's web and network processes),
// prints both readings (PSS and its parts, per process), and holds the growth to under
// 5 MiB and no descriptors. The memory checked is what the tree holds that other programs
// cannot move (see footprint.mjs): PSS itself shifts whenever another program maps the same
// libraries.
//
// Not part of the default run: `scripts/soak`, or `ctest -C soak -L soak` in a build.
// FENRA_SOAK_ROUNDS shortens (or lengthens) the session, FENRA_SOAK_WARM_UP_ROUNDS the
// warm-up (10); each round is 240 commands, 20 refreshes and 10 sign-ins.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, writeFile } from 'node:fs/promises';
import net from 'node:net';
import path from 'node:path';
import { binary, invoke, launchHub, sleep, startSecretService, writeSettings } from '../e2e/harness.mjs';
import { hubProcessId, listeningPorts, poll, treeFootprint, zombieChildren } from '../e2e/processes.mjs';
import { CATALOGUE, fixtureHome, pageProblems, pageReady, watchPage } from '../e2e/page_fixture.mjs';
import { installFakeBrowser, startConsentSite } from '../e2e/fixtures/account_site.mjs';
import { figuresTable, restingFootprint, treeTotals } from './footprint.mjs';
import {
  batchSize,
  checkOutcomes,
  commandMix,
  commandOutcomes,
  refreshPage,
  runCommands,
  signInTurnedDown,
  startAndCancelSignIns,
} from './workload.mjs';

const ROUNDS = Number(process.env.FENRA_SOAK_ROUNDS) || 50;
const COMMANDS_PER_ROUND = 240;
const REFRESHES_PER_ROUND = 20;
// Of each round's sign-ins, all but one start and cancel through the commands; the last goes
// the whole way through the page's account module and is turned down on the consent page.
const SIGN_INS_PER_ROUND = 10;
// The engine fills its own caches (styles, glyphs, compiled code, its allocators' pools) over
// the first few thousand requests and then holds level; the reading before the run waits
// for that, so that the run's growth is what the use itself keeps.
const WARM_UP_ROUNDS = Number(process.env.FENRA_SOAK_WARM_UP_ROUNDS) || 10;
const GROWTH_LIMIT_KIB = 5 * 1024;
const SETTLE_MS = 15_000;

const INSTALLED = ['lumo', 'kaddo', 'rivo', 'yelt', 'oppi'];
// The hub lists this many recent documents at most; the logs name more.
const LISTED_ROWS = 30;
const DOCUMENTS_PER_APP = 12;
const OPENINGS_PER_DOCUMENT = 5;
const REFUSAL = 'You cancelled the sign-in on the FenraOffice site.';

// Recent-file logs as the suite writes them over weeks: every document opened several times,
// a few whose files have gone since, and an app that is not installed here.
async function writeRecentLogs(home) {
  const dayMs = 24 * 60 * 60 * 1000;
  const now = Date.now();
  let lines = 0;
  for (const slug of [...INSTALLED, 'gavro']) {
    const { ext } = CATALOGUE[slug];
    const folder = path.join(home.dir, 'Documents', slug);
    await mkdir(folder, { recursive: true });
    const log = [];
    for (let d = 0; d < DOCUMENTS_PER_APP; d++) {
      const where = path.join(folder, `${CATALOGUE[slug].description} ${d + 1}.${ext}`);
      // Two of each app's documents were deleted after they were last opened.
      if (d >= 2) {
        if (slug === 'oppi') await mkdir(where, { recursive: true });
        else await writeFile(where, 'fixture');
      }
      for (let k = 0; k < OPENINGS_PER_DOCUMENT; k++) {
        const opened = new Date(now - ((d * 7 + k * 13) * dayMs) / 10 - slug.length * 60_000).toISOString();
        log.push(
          JSON.stringify({
            app: slug,
            path: where,
            title: `${CATALOGUE[slug].description} number ${d + 1}`,
            opened,
          }),
        );
      }
    }
    await writeFile(path.join(home.recentDir, `${slug}.jsonl`), `${log.join('\n')}\n`);
    lines += log.length;
  }
  return lines;
}

const portRefused = (port) =>
  new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    socket.once('connect', () => {
      socket.destroy();
      resolve(false);
    });
    socket.once('error', (error) => resolve(error.code === 'ECONNREFUSED'));
  });

const seconds = (ms) => `${(ms / 1000).toFixed(1)} s`;

describe('a long session', () => {
  let site;
  let home;
  let keyring;
  let hub;
  let hubPid;
  let mix;
  let logLines;
  // The driver's own connection to the program listens too (the engine's inspector server).
  let listeningAtStart;
  const tally = { commands: 0, refreshes: 0, signIns: 0, turnedDown: 0, launches: 0 };
  let figures = null;

  before(async () => {
    site = await startConsentSite();
    site.refusal = REFUSAL;
    home = await fixtureHome({ apps: INSTALLED });
    logLines = await writeRecentLogs(home);
    keyring = await startSecretService(home);
    const browser = await installFakeBrowser(home);
    await writeSettings(home, {
      accountSite: site.url,
      viewPrefs: { density: 'comfortable', starredFirst: false },
      uiTheme: 'system',
    });
    hub = await launchHub({ home, env: { ...home.env, ...browser.env, ...keyring.env } });
    await hub.driver.manage().setTimeouts({ script: 300_000 });
    await pageReady(hub.driver);
    await watchPage(hub.driver);
    hubPid = await hubProcessId(binary, home.dir);
    assert.ok(hubPid, 'the hub process is found');
    listeningAtStart = await listeningPorts(hubPid);
    const rows = (await invoke(hub.driver, 'recent_documents')).ok;
    assert.equal(rows.length, LISTED_ROWS);
    mix = commandMix({
      installed: INSTALLED,
      listedRows: rows.length,
      recentId: rows[0].id,
      accountSite: site.url,
      localUser: home.env.USER,
    });
    assert.equal(COMMANDS_PER_ROUND % batchSize(mix), 0, 'a round is a whole number of batches');
  });
  after(async () => {
    await hub?.close();
    await keyring?.stop();
    await site?.close();
    await home?.remove();
  });

  const launchesPerBatch = () => mix.filter((entry) => entry.launches).reduce((sum, e) => sum + e.weight, 0);

  async function commands(batches) {
    await runCommands(hub.driver, mix, batches);
    tally.commands += batches * batchSize(mix);
    tally.launches += batches * launchesPerBatch();
  }

  async function refreshes(count) {
    const shown = await refreshPage(hub.driver, count);
    tally.refreshes += count;
    assert.deepEqual(shown, { cards: INSTALLED.length, rows: LISTED_ROWS });
  }

  async function signIns() {
    const ports = await startAndCancelSignIns(hub.driver, SIGN_INS_PER_ROUND - 1);
    assert.equal(await signInTurnedDown(hub.driver), REFUSAL);
    tally.signIns += SIGN_INS_PER_ROUND;
    tally.turnedDown += 1;
    assert.deepEqual(await listeningPorts(hubPid), listeningAtStart, 'no sign-in port is left listening');
    for (const port of ports) assert.ok(await portRefused(port), `port ${port} is closed`);
  }

  async function round() {
    const batches = COMMANDS_PER_ROUND / batchSize(mix);
    await commands(batches / 2);
    await refreshes(REFRESHES_PER_ROUND / 2);
    await signIns();
    await commands(batches / 2);
    await refreshes(REFRESHES_PER_ROUND / 2);
  }

  test('every command, refresh and sign-in answers as it should, from the first to the last', async () => {
    const warmUpStart = Date.now();
    for (let r = 0; r < WARM_UP_ROUNDS; r++) await round();
    const warmUpMs = Date.now() - warmUpStart;
    const warmedUp = { ...tally };

    // The engine keeps growing for some seconds after the page first renders (its own
    // caches, compiled code); the reading before the run waits that out. A first reading is
    // thrown away: during it the engine compiles the collection's own loop, which maps more
    // of its code.
    await sleep(SETTLE_MS);
    await restingFootprint(hub.driver, hubPid, { readings: 1 });
    const beforeRun = await restingFootprint(hub.driver, hubPid);
    const trend = [];
    const runStart = Date.now();
    for (let r = 1; r <= ROUNDS; r++) {
      await round();
      if (r % 10 === 0 || r === ROUNDS) {
        const { pss, fds } = treeTotals(await treeFootprint(hubPid));
        trend.push(
          `after round ${r} (${seconds(Date.now() - runStart)}): ${(pss / 1024).toFixed(2)} MiB, ${fds} fds`,
        );
      }
    }
    const runMs = Date.now() - runStart;
    await sleep(SETTLE_MS);
    const afterRun = await restingFootprint(hub.driver, hubPid);

    const run = Object.fromEntries(Object.entries(tally).map(([key, value]) => [key, value - warmedUp[key]]));
    figures = { beforeRun, afterRun };
    console.log(
      [
        '',
        `fixture: ${INSTALLED.length} apps installed, ${logLines} recent-log lines, ${mix.length} kinds of command`,
        `warm-up: ${warmedUp.commands} commands, ${warmedUp.refreshes} refreshes, ${warmedUp.signIns} sign-ins ` +
          `in ${seconds(warmUpMs)}`,
        `run: ${run.commands} commands, ${run.refreshes} refreshes, ${run.signIns} sign-ins ` +
          `(${run.turnedDown} of them through the consent page), ${run.launches} app starts, in ${seconds(runMs)}`,
        'total PSS and descriptors during the run (not at rest):',
        ...trend.map((line) => `  ${line}`),
        figuresTable(beforeRun, afterRun),
        '',
      ].join('\n'),
    );

    const outcomes = await commandOutcomes(hub.driver);
    checkOutcomes(mix, outcomes);
    assert.equal(
      Object.values(outcomes).reduce((sum, record) => sum + record.calls, 0),
      tally.commands,
    );
    // Every start of a fake app left its line; none of them is left a zombie of the hub.
    await poll(async () => (await home.launches()).length >= tally.launches, `${tally.launches} app starts`);
    assert.equal((await home.launches()).length, tally.launches);
    assert.deepEqual(zombieChildren(hubPid), []);
    assert.equal(
      site.consents.length,
      tally.turnedDown,
      'each turned-down sign-in reached the consent page once',
    );
    assert.deepEqual(await pageProblems(hub.driver), []);
  });

  test('over the run the process tree grows by less than 5 MiB and by no descriptors', () => {
    assert.ok(figures, 'the session ran to its end');
    const { beforeRun, afterRun } = figures;
    assert.ok(
      beforeRun.collected && afterRun.collected,
      'the page was collected in full before the readings',
    );
    assert.deepEqual(
      afterRun.rows.map((r) => `${r.name} ${r.pid}`),
      beforeRun.rows.map((r) => `${r.name} ${r.pid}`),
      'the same processes, none restarted',
    );
    const b = treeTotals(beforeRun.rows);
    const a = treeTotals(afterRun.rows);
    assert.ok(
      a.held - b.held < GROWTH_LIMIT_KIB,
      `the tree holds ${a.held - b.held} KiB more (anonymous ${a.pssAnon - b.pssAnon}, shared memory ` +
        `${a.pssShmem - b.pssShmem}, file pages ${a.rssFile - b.rssFile}); its PSS grew by ${a.pss - b.pss} KiB`,
    );
    assert.ok(a.fds - b.fds <= 0, `descriptors grew by ${a.fds - b.fds}`);
  });
});
