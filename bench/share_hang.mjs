// How long the window takes to answer while a command is held by a share that stopped
// answering: for each way a path on such a share reaches the program (a recent row, a typed
// path, a dropped file), a fresh dead share (tests/helpers/dead_share) is mounted, the command
// is sent, and right behind it a bridge round trip that runs on the GUI thread
// (get_setting). The share is let go after --hang seconds (12 by default), so a program whose
// GUI thread the share holds answers the round trip only then.
//
//   node bench/share_hang.mjs [--hang SECONDS]   (root only: it mounts FUSE file systems)
// FENRA_HUB_BINARY, FENRA_DEAD_SHARE and FENRA_DRAG_SOURCE name the program and the helpers
// (by default those of build/).
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { appendFile, mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { inPage, launchHub, makeHome, root } from '../tests/e2e/harness.mjs';
import { dragOntoHub } from '../tests/e2e/drag_source.mjs';

const hangAt = process.argv.indexOf('--hang');
const hangSeconds = hangAt > 0 ? Number(process.argv[hangAt + 1]) : 12;
process.env.FENRA_DEAD_SHARE ||= path.join(root, 'build/tests/dead_share');
process.env.FENRA_DRAG_SOURCE ||= path.join(root, 'build/tests/drag_source');

async function mountDeadShare(mountPoint) {
  await mkdir(mountPoint, { recursive: true });
  const child = spawn(process.env.FENRA_DEAD_SHARE, [mountPoint], { stdio: ['pipe', 'pipe', 'inherit'] });
  await new Promise((resolve, reject) => {
    child.stdout.on('data', (chunk) => String(chunk).includes('ready') && resolve());
    child.once('exit', (code) => reject(new Error(`dead_share exited with ${code}`)));
  });
  const release = async () => {
    if (child.exitCode !== null) return;
    child.stdin.end();
    await once(child, 'exit');
  };
  // Held for the hang, then let go whatever the program does.
  const timer = setTimeout(release, hangSeconds * 1000);
  return {
    async release() {
      clearTimeout(timer);
      await release();
    },
  };
}

// Milliseconds from sending the command to the round trip's answer, and to the command's.
async function roundTripBehind(driver, name, args) {
  const { value } = await inPage(
    driver,
    `const [name, callArgs] = args;
     const started = performance.now();
     const held = __HOST__.core.invoke(name, callArgs).then(() => performance.now() - started, () => performance.now() - started);
     const trip = await __HOST__.core.invoke('get_setting', { key: 'ui.theme' }).then(() => performance.now() - started);
     return { trip, held: await held };`,
    name,
    args,
  );
  return value;
}

const home = await makeHome();
const bin = path.join(home.dir, '.local/bin');
await mkdir(bin, { recursive: true });
await writeFile(path.join(bin, 'fenrayelt'), '#!/bin/sh\n', { mode: 0o755 });
const log = path.join(home.env.XDG_STATE_HOME, 'fenraoffice/recent/yelt.jsonl');
await mkdir(path.dirname(log), { recursive: true });
const hub = await launchHub({ home });
const rows = [];
try {
  const listed = await mountDeadShare(path.join(home.dir, 'share-listed'));
  await appendFile(
    log,
    `${JSON.stringify({ app: 'yelt', path: path.join(home.dir, 'share-listed/plan.md'), title: 'Plan', opened: '2024-03-07T09:00:00Z' })}\n`,
  );
  rows.push(['recent_documents', await roundTripBehind(hub.driver, 'recent_documents')]);
  await listed.release();

  const opened = await mountDeadShare(path.join(home.dir, 'share-opened'));
  rows.push([
    'open_document',
    await roundTripBehind(hub.driver, 'open_document', { path: path.join(home.dir, 'share-opened/plan.md') }),
  ]);
  await opened.release();

  const dropped = await mountDeadShare(path.join(home.dir, 'share-dropped'));
  const started = performance.now();
  try {
    await dragOntoHub(hub, `file://${path.join(home.dir, 'share-dropped/plan.md')}\r\n`);
    await inPage(hub.driver, `await __HOST__.core.invoke('get_setting', { key: 'ui.theme' });`);
    rows.push(["drop (from the drag's start)", { trip: performance.now() - started, held: null }]);
  } catch (error) {
    rows.push([
      "drop (from the drag's start)",
      { trip: NaN, held: null, error: `${error.name} after ${(performance.now() - started).toFixed(0)} ms` },
    ]);
  }
  await dropped.release();
} finally {
  await hub.close();
  await home.remove();
}
console.log(
  `window answer while a share hangs for ${hangSeconds} s (${process.env.FENRA_HUB_BINARY || 'build/fenraoffice-hub'})`,
);
for (const [name, { trip, held, error }] of rows) {
  const command = held === null ? '' : `   command ${held.toFixed(0).padStart(6)} ms`;
  console.log(`${name.padEnd(30)} round trip ${error ?? `${trip.toFixed(0).padStart(6)} ms`}${command}`);
}
