#!/usr/bin/env node
// recent_documents as the page meets it: the real program under a private Xvfb, the page
// calling the command over the bridge, against the floor (reading the same logs and parsing
// every line with simdjson, `recent_bench child baseline`) measured in the same run.
//
//   node bench/recent_bridge.mjs [--runs N] [--shapes N[:F][,...]]
//
// For each shape (by default 20000:1000, 20000:0 and 200000:1000, as for recent_bench) the
// fixture comes from `recent_bench generate`. Each run measures the floor, then replaces
// every log by a fresh copy of itself (so nothing the program kept from earlier calls can
// serve the next one) and times one call in the page; then 20 batches of 20 calls over the
// unchanged logs. The page's clock is about 1 ms coarse, so warm calls are timed in batches.
// Besides the page's time, the CPU time of the program's GUI thread (which answers the
// command) is read from /proc around each call, against the floor's own CPU time: on a
// machine shared with other work the wall times spread widely, the CPU times much less. That
// CPU time also holds the thread's share of the driver's script call, which the no-op line
// shows. A cold read of large logs shares them with a second thread, which ends with the
// call: its CPU time is the program's other threads' clock ticks over the call (10 ms each),
// added to the GUI thread's exact time.
// Needs a build with the benchmarks (scripts/build -DFENRA_BUILD_BENCH=ON).
import { spawn } from 'node:child_process';
import { copyFile, mkdir, mkdtemp, readFile, readdir, readlink, rename, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { inPage, launchHub, root } from '../tests/e2e/harness.mjs';

const recentBench = path.join(root, 'build/bench/recent_bench');

function run(command, args) {
  return new Promise((resolve, reject) => {
    const child = spawn(command, args, { stdio: ['ignore', 'pipe', 'inherit'] });
    let out = '';
    child.stdout.on('data', (chunk) => {
      out += chunk;
    });
    child.on('exit', (code) => {
      if (code === 0) resolve(out.trim());
      else reject(new Error(`${command} ${args.join(' ')} exited with ${code}`));
    });
  });
}

const sorted = (values) => [...values].sort((a, b) => a - b);
const median = (values) => sorted(values)[Math.floor(values.length / 2)];
const spread = (values) => {
  const s = sorted(values);
  return `${s[0].toFixed(2)} / ${median(s).toFixed(2)} / ${s[s.length - 1].toFixed(2)}`;
};

export function parseShapes(text) {
  return text.split(',').map((item) => {
    const [lines, forgets] = item.split(':');
    return { lines: Number(lines), forgets: forgets === undefined ? 1000 : Number(forgets) };
  });
}

// The fixture's home and state directory, as recent_bench lays them out.
async function fixtureHome(dir) {
  const home = path.join(dir, 'home');
  const env = {
    HOME: home,
    XDG_STATE_HOME: path.join(dir, 'state'),
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_DATA_HOME: path.join(home, '.local/share'),
    XDG_CACHE_HOME: path.join(home, '.cache'),
    XDG_RUNTIME_DIR: path.join(home, 'runtime'),
  };
  for (const d of Object.values(env)) await mkdir(d, { recursive: true, mode: 0o700 });
  return { dir: home, env, remove: async () => {} };
}

// The program started for this fixture: its binary, with the fixture's state directory.
async function hubPid(stateHome) {
  for (const entry of await readdir('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (path.basename(await readlink(`/proc/${entry}/exe`)) !== 'fenraoffice-hub') continue;
      const environ = (await readFile(`/proc/${entry}/environ`, 'utf8')).split('\0');
      if (environ.includes(`XDG_STATE_HOME=${stateHome}`)) return Number(entry);
    } catch {
      /* gone, or not ours to read */
    }
  }
  throw new Error('the program under test was not found in /proc');
}

// CPU time of a process's main thread (its GUI thread) so far, in ms.
async function guiThreadMs(pid) {
  const schedstat = await readFile(`/proc/${pid}/task/${pid}/schedstat`, 'utf8');
  return Number(schedstat.split(' ')[0]) / 1e6;
}

// CPU clock ticks (100 a second) of a process, all its threads, and of its main thread.
async function ticks(pid) {
  const fields = async (file) => {
    const stat = await readFile(file, 'utf8');
    const after = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return Number(after[11]) + Number(after[12]); // utime + stime
  };
  return { all: await fields(`/proc/${pid}/stat`), main: await fields(`/proc/${pid}/task/${pid}/stat`) };
}

// CPU ms of the whole program between two readings: the GUI thread exact, the others in ticks.
async function callCpu(pid, before) {
  const [gui, after] = [await guiThreadMs(pid), await ticks(pid)];
  const others = after.all - before.ticks.all - (after.main - before.ticks.main);
  return gui - before.gui + Math.max(0, others) * 10;
}

async function cpuReading(pid) {
  return { gui: await guiThreadMs(pid), ticks: await ticks(pid) };
}

// Every log replaced by a fresh copy: the copies are made first, then renamed over the logs
// together, right before the call.
async function replaceLogs(recentDir) {
  const logs = (await readdir(recentDir)).filter((name) => name.endsWith('.jsonl'));
  for (const name of logs) {
    await copyFile(path.join(recentDir, name), path.join(recentDir, `${name}.fresh`));
  }
  for (const name of logs) {
    await rename(path.join(recentDir, `${name}.fresh`), path.join(recentDir, name));
  }
}

const timedCall = `
  const start = performance.now();
  const rows = await __HOST__.core.invoke('recent_documents');
  return { ms: performance.now() - start, rows: rows.length };`;

const warmBatches = `
  const perCall = [];
  for (let b = 0; b < 20; b++) {
    const start = performance.now();
    for (let i = 0; i < 20; i++) await __HOST__.core.invoke('recent_documents');
    perCall.push((performance.now() - start) / 20);
  }
  return perCall;`;

async function measureShape(shape, runs) {
  const dir = await mkdtemp(path.join(os.tmpdir(), 'fenra-recent-bridge-'));
  try {
    const [bytes] = (await run(recentBench, ['generate', dir, String(shape.lines), String(shape.forgets)]))
      .split(' ')
      .map(Number);
    const recentDir = path.join(dir, 'state/fenraoffice/recent');
    const hub = await launchHub({ home: await fixtureHome(dir) });
    const result = {
      shape,
      rows: 0,
      floor: [],
      floorCpu: [],
      cold: [],
      coldCpu: [],
      ratios: [],
      cpuRatios: [],
      noopCpu: [],
      warm: [],
      warmCpu: 0,
    };
    try {
      const ready = await inPage(hub.driver, 'await window.FenraHubReady; return true;');
      if (ready.error) throw new Error(ready.error);
      const pid = await hubPid(path.join(dir, 'state'));
      for (let i = 0; i < runs; i++) {
        const [wall, cpu] = (await run(recentBench, ['child', 'baseline', dir])).split(' ').map(Number);
        let before = await guiThreadMs(pid);
        const noop = await inPage(hub.driver, 'return 0;');
        if (noop.error) throw new Error(noop.error);
        result.noopCpu.push((await guiThreadMs(pid)) - before);
        await replaceLogs(recentDir);
        const reading = await cpuReading(pid);
        const call = await inPage(hub.driver, timedCall);
        const cpuOfCall = await callCpu(pid, reading);
        if (call.error) throw new Error(call.error);
        result.floor.push(wall);
        result.floorCpu.push(cpu);
        result.cold.push(call.value.ms);
        result.coldCpu.push(cpuOfCall);
        result.ratios.push(call.value.ms / wall);
        result.cpuRatios.push(cpuOfCall / cpu);
        result.rows = call.value.rows;
      }
      const before = await guiThreadMs(pid);
      const batches = await inPage(hub.driver, warmBatches);
      result.warmCpu = ((await guiThreadMs(pid)) - before) / 400;
      if (batches.error) throw new Error(batches.error);
      result.warm = batches.value;
    } finally {
      await hub.close();
    }
    return { ...result, mib: bytes / 1048576 };
  } finally {
    // The program's helpers may still be writing caches (Mesa's shaders) as they exit.
    await rm(dir, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }
}

const range = (values) =>
  `median ${median(values).toFixed(1)} (${sorted(values)[0].toFixed(1)}–${sorted(values).at(-1).toFixed(1)})`;

export function report(result) {
  const { shape, mib, rows } = result;
  console.log(
    `\nthrough the bridge: 7 logs x ${shape.lines} lines + ${shape.forgets} forget lines ` +
      `(${mib.toFixed(1)} MiB), ${result.floor.length} paired runs, load ${os.loadavg()[0].toFixed(1)}`,
  );
  console.log(
    `  floor (read + simdjson per line)   wall ${range(result.floor)} ms, ` +
      `cpu ${range(result.floorCpu)} ms`,
  );
  console.log(
    `  recent_documents, logs replaced    page ${range(result.cold)} ms, ` +
      `cpu ${range(result.coldCpu)} ms, ${rows} rows`,
  );
  console.log(`  a no-op script call                GUI thread cpu ${range(result.noopCpu)} ms`);
  console.log(
    `  ratio to the floor, min / median / max: wall ${spread(result.ratios)}, ` +
      `cpu ${spread(result.cpuRatios)}  (goal <= 1.2)`,
  );
  console.log(
    `  unchanged logs, per call in batches of 20: median ${median(result.warm).toFixed(3)} ms, ` +
      `max ${sorted(result.warm).at(-1).toFixed(3)} ms, GUI thread cpu ${result.warmCpu.toFixed(3)} ms ` +
      '(goal well under 2 ms)',
  );
}

export async function benchRecentBridge({
  runs = 7,
  shapes = parseShapes('20000:1000,20000:0,200000:1000'),
} = {}) {
  const results = [];
  for (const shape of shapes) {
    const result = await measureShape(shape, runs);
    report(result);
    results.push(result);
  }
  return results;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const option = (name) => {
    const at = process.argv.indexOf(name);
    return at > 0 ? process.argv[at + 1] : undefined;
  };
  await benchRecentBridge({
    runs: Number(option('--runs')) || 7,
    shapes: option('--shapes') ? parseShapes(option('--shapes')) : undefined,
  });
}
