// Documents on a network share that stopped answering (tests/helpers/dead_share: a FUSE mount
// nobody serves, which holds whoever touches a path below it). The window keeps answering
// while a command on such a path is held, every command answers while the share still hangs,
// the share's recent row stays (marked), and the program has one thread held by the share.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { once } from 'node:events';
import { appendFile, mkdir, readdir, writeFile } from 'node:fs/promises';
import { spawn } from 'node:child_process';
import path from 'node:path';
import { binary, documentFolders, inPage, invoke, launchHub, makeHome } from './harness.mjs';
import { hubProcessId, poll, procStat, recordedRuns, recordingScript } from './processes.mjs';
import { dragOntoHub } from './drag_source.mjs';

const NOT_ANSWERING = "That document's folder is not answering.";

// Mounts the dead share over `mountPoint`; `release` ends it.
async function mountDeadShare(mountPoint) {
  const program = process.env.FENRA_DEAD_SHARE;
  assert.ok(program, 'FENRA_DEAD_SHARE names the dead share helper');
  const child = spawn(program, [mountPoint], { stdio: ['pipe', 'pipe', 'inherit'] });
  await new Promise((resolve, reject) => {
    child.stdout.on('data', (chunk) => String(chunk).includes('ready') && resolve());
    child.once('exit', (code) => reject(new Error(`dead_share exited with ${code}`)));
  });
  return {
    async release() {
      if (child.exitCode !== null) return;
      child.stdin.end();
      await once(child, 'exit');
    },
  };
}

// The threads of `pid` waiting in the kernel beyond the reach of signals (state D). A thread's
// id names it in /proc as a process's does.
async function threadsHeld(pid) {
  const threads = await readdir(`/proc/${pid}/task`);
  return threads.filter((tid) => procStat(tid)?.state === 'D').length;
}

// Sends `name` with `args`, then, while it is in flight, a command that runs on the GUI thread
// (get_setting). Answers both answers and which came first: were the GUI thread held by the
// first, the second could only be answered after it.
async function roundTripDuring(driver, name, args) {
  const { value, error } = await inPage(
    driver,
    `const [name, callArgs] = args;
     const order = [];
     const settle = (label, call) => call.then((ok) => ({ ok }), (err) => ({ err })).finally(() => order.push(label));
     const started = performance.now();
     const held = settle('held', __HOST__.core.invoke(name, callArgs));
     const roundTrip = settle('round trip', __HOST__.core.invoke('get_setting', { key: 'ui.theme' }));
     const tripAnswer = await roundTrip;
     const tripMs = performance.now() - started;
     const heldAnswer = await held;
     return { order, heldAnswer, tripAnswer, tripMs, heldMs: performance.now() - started };`,
    name,
    args,
  );
  assert.equal(error, undefined);
  return value;
}

describe(
  'documents on a share that stopped answering',
  { skip: process.getuid() !== 0 && 'mounting FUSE needs root' },
  () => {
    let hub;
    let home;
    // One share per way in, each mounted after the hub started, so that the command a test
    // sends is the first to touch its share, and is held by it.
    const shares = {};
    const dirs = {};

    before(async () => {
      home = await makeHome();
      Object.assign(dirs, await documentFolders(home));
      for (const name of ['listed', 'opened', 'dropped']) dirs[name] = path.join(home.dir, `share-${name}`);
      for (const dir of Object.values(dirs)) await mkdir(dir, { recursive: true });
      for (const slug of ['lumo', 'yelt']) {
        await writeFile(path.join(dirs.bin, `fenra${slug}`), recordingScript(dirs.runs), { mode: 0o755 });
      }
      const local = path.join(dirs.docs, 'local notes.md');
      await writeFile(local, 'fixture');
      const log = path.join(dirs.recent, 'yelt.jsonl');
      const line = (entry) => appendFile(log, `${JSON.stringify(entry)}\n`);
      await line({ app: 'yelt', path: local, title: 'Local notes', opened: '2024-03-06T09:00:00Z' });
      hub = await launchHub({ home });
      for (const name of ['listed', 'opened', 'dropped']) shares[name] = await mountDeadShare(dirs[name]);
      await line({
        app: 'yelt',
        path: path.join(dirs.listed, 'team/plan.md'),
        title: 'Shared plan',
        opened: '2024-03-07T09:00:00Z',
      });
      await line({
        app: 'yelt',
        path: path.join(dirs.listed, 'team/other.txt'),
        title: 'Not a document',
        opened: '2024-03-08T09:00:00Z',
      });
    });
    after(async () => {
      // The shares first: a hub held by one could not end.
      for (const share of Object.values(shares)) await share.release();
      await hub?.close();
      await home?.remove();
    });

    test('the recent list keeps the share row, marked unavailable, and lists the rest', async (t) => {
      const { order, heldAnswer, tripMs, heldMs } = await roundTripDuring(hub.driver, 'recent_documents');
      t.diagnostic(
        `recent_documents: the window answered in ${tripMs.toFixed(1)} ms; the list came in ${heldMs.toFixed(0)} ms`,
      );
      assert.deepEqual(order, ['round trip', 'held']);
      const rows = heldAnswer.ok.map(({ title, name, unavailable }) => ({ title, name, unavailable }));
      assert.deepEqual(rows, [
        { title: 'Shared plan', name: 'plan.md', unavailable: true },
        { title: 'Local notes', name: 'local notes.md', unavailable: undefined },
      ]);
      // Asked again while the share still hangs, the row is still there, and still marked.
      const again = await invoke(hub.driver, 'recent_documents');
      assert.deepEqual(
        again.ok.map((row) => row.unavailable),
        [true, undefined],
      );
    });

    test('opening a document on a share says so, starts nothing, and leaves the window answering', async (t) => {
      const { order, heldAnswer, tripMs, heldMs } = await roundTripDuring(hub.driver, 'open_document', {
        path: path.join(dirs.opened, 'team/plan.md'),
      });
      t.diagnostic(
        `open_document: the window answered in ${tripMs.toFixed(1)} ms; open_document in ${heldMs.toFixed(0)} ms`,
      );
      assert.deepEqual(order, ['round trip', 'held']);
      assert.deepEqual(heldAnswer, { err: NOT_ANSWERING });

      const id = (await invoke(hub.driver, 'recent_documents')).ok.find(
        (row) => row.title === 'Shared plan',
      ).id;
      assert.deepEqual(await invoke(hub.driver, 'launch_recent', { id }), { err: NOT_ANSWERING });
      assert.deepEqual(await invoke(hub.driver, 'recent_path', { id }), {
        ok: path.join(dirs.listed, 'team/plan.md'),
      });
      assert.deepEqual(await recordedRuns(dirs.runs), []);
    });

    test('a file dropped from a share is answered for, and the window answers meanwhile', async () => {
      await hub.driver.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
       window.dropped = [];
       __HOST__.event.listen('file-drop', (e) => window.dropped.push(e.payload)).then(() => done());`,
      );
      await dragOntoHub(hub, `file://${path.join(dirs.dropped, 'team/plan.md')}\r\n`);
      assert.deepEqual(await invoke(hub.driver, 'get_setting', { key: 'ui.theme' }), { ok: null });
      const dropped = await poll(
        async () => (await hub.driver.executeScript('return window.dropped'))[0],
        'the drop to be answered',
      );
      assert.deepEqual(dropped, { opened: 0, message: NOT_ANSWERING });
    });

    test('one thread of the program waits on each share, however often it was asked', async () => {
      const pid = await hubProcessId(binary, home.dir);
      assert.ok(pid, 'the hub is running');
      for (let i = 0; i < 5; i++) {
        assert.deepEqual(
          await invoke(hub.driver, 'open_document', { path: path.join(dirs.opened, `other ${i}.md`) }),
          {
            err: NOT_ANSWERING,
          },
        );
      }
      await invoke(hub.driver, 'recent_documents');
      assert.equal(await threadsHeld(pid), Object.keys(shares).length);
    });

    test('once a share is back, its row is checked again', async () => {
      await shares.listed.release();
      const rows = await poll(async () => {
        const answer = await invoke(hub.driver, 'recent_documents');
        return answer.ok.every((row) => !row.unavailable) ? answer.ok : null;
      }, 'the share row to be checked again');
      // The mount is gone, and the document with it: the row goes, as a missing file's does.
      assert.deepEqual(
        rows.map((row) => row.title),
        ['Local notes'],
      );
      assert.equal(await threadsHeld(await hubProcessId(binary, home.dir)), Object.keys(shares).length - 1);
    });
  },
);
