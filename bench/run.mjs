#!/usr/bin/env node
// Runs every benchmark against its baseline in the same run and prints the ratios.
//
//   node bench/run.mjs [--runs N]
//
// Needs a build in build/ (scripts/build). Each measurement alternates hub and baseline so
// that drift on the machine affects both alike.
import { spawn } from 'node:child_process';
import { readFile, readdir } from 'node:fs/promises';
import path from 'node:path';
import { launchHub, makeHome, root, sleep, startXvfb } from '../tests/e2e/harness.mjs';
import { benchRecentBridge } from './recent_bridge.mjs';

const runs = Number(process.argv[process.argv.indexOf('--runs') + 1]) || 7;
const hubBinary = path.join(root, 'build/fenraoffice-hub');
const bareBinary = path.join(root, 'build/bench/bare_window');
const webDir = path.join(root, 'web');

// The page-side loop, the same text as the baseline's in bare_window.cpp.
const roundTrip = (post) => `
  const post = ${post};
  for (let i = 0; i < 50; i++) await post();
  const batch = 100, perCall = [];
  for (let b = 0; b < count / batch; b++) {
    const start = performance.now();
    for (let i = 0; i < batch; i++) await post();
    perCall.push((performance.now() - start) / batch);
  }
  perCall.sort((a, b) => a - b);
  return perCall[Math.floor(perCall.length / 2)] * 1000;`;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

function run(command, args, env) {
  return new Promise((resolve, reject) => {
    const started = process.hrtime.bigint();
    const child = spawn(command, args, { env, stdio: ['ignore', 'pipe', 'inherit'] });
    let out = '';
    child.stdout.on('data', (c) => {
      out += c;
    });
    child.on('exit', (code) => {
      const ms = Number(process.hrtime.bigint() - started) / 1e6;
      if (code === 0) resolve({ out: out.trim(), ms });
      else reject(new Error(`${command} exited with ${code}`));
    });
  });
}

// Proportional set size of a process and all its descendants, in KiB.
async function treePss(pid) {
  const children = new Map();
  for (const entry of await readdir('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = await readFile(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch {
      /* gone */
    }
  }
  let total = 0;
  const queue = [pid];
  while (queue.length) {
    const current = queue.shift();
    try {
      const rollup = await readFile(`/proc/${current}/smaps_rollup`, 'utf8');
      total += Number(/^Pss:\s+(\d+)/m.exec(rollup)[1]);
    } catch {
      /* gone */
    }
    queue.push(...(children.get(current) || []));
  }
  return total;
}

async function idlePss(command, args, env) {
  const child = spawn(command, args, { env, stdio: 'ignore' });
  await sleep(6000);
  const pss = await treePss(child.pid);
  child.kill('SIGTERM');
  await new Promise((r) => child.once('exit', r));
  return pss;
}

const report = (name, hub, base, unit, goal) => {
  const ratio = hub / base;
  console.log(
    `${name.padEnd(20)} hub ${hub.toFixed(1).padStart(9)} ${unit}  ` +
      `baseline ${base.toFixed(1).padStart(9)} ${unit}  ratio ${ratio.toFixed(2)}  (goal <= ${goal})`,
  );
};

const xvfb = await startXvfb({ width: 1920, height: 1080 });
const home = await makeHome();
const env = { ...process.env, ...home.env, DISPLAY: xvfb.display, NO_AT_BRIDGE: '1' };
delete env.WAYLAND_DISPLAY;
try {
  // Bridge round trip.
  const bareTrips = [];
  const hubTrips = [];
  const hub = await launchHub({ home });
  try {
    for (let i = 0; i < runs; i++) {
      bareTrips.push(Number((await run(bareBinary, ['--roundtrip', '1000'], env)).out));
      hubTrips.push(
        await hub.driver.executeAsyncScript(`
        const done = arguments[arguments.length - 1];
        const count = 1000;
        (async () => { ${roundTrip("() => __HOST__.core.invoke('titlebar_default')")} })().then(done);`),
      );
    }
  } finally {
    await hub.close();
  }
  report('bridge round trip', median(hubTrips), median(bareTrips), 'µs', 1.3);

  // Start-up: exec to the page rendered (both write a PNG once painted, then quit).
  const bareStart = [];
  const hubStart = [];
  for (let i = 0; i < runs; i++) {
    bareStart.push(
      (await run(bareBinary, ['--page', webDir, '--screenshot', '/tmp/bench-bare.png'], env)).ms,
    );
    hubStart.push((await run(hubBinary, ['--screenshot', '/tmp/bench-hub.png'], env)).ms);
  }
  report('start-up', median(hubStart), median(bareStart), 'ms', 1.3);

  // Exec to the first visible frame: the X server maps the window, and the window first
  // shows a painted page. The hub shows its window at once and keeps the page covered until
  // it has rendered in full (or for at most 2 s); the bare window shows its window at once and
  // its page paints into it as it loads.
  const firstMap = path.join(root, 'build/bench/first_map');
  const mapEnv = { ...env, DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/fenra-bench-no-bus' };
  const times = async (args) => (await run(firstMap, args, mapEnv)).out.trim().split(' ').map(Number);
  const bareMap = [];
  const hubMap = [];
  const barePaint = [];
  const hubPaint = [];
  for (let i = 0; i < runs; i++) {
    const [bareMapped, barePainted] = await times([bareBinary, '--page', webDir]);
    const [hubMapped, hubPainted] = await times([hubBinary]);
    bareMap.push(bareMapped);
    barePaint.push(barePainted);
    hubMap.push(hubMapped);
    hubPaint.push(hubPainted);
  }
  console.log('first map ms hub', hubMap, 'bare', bareMap);
  console.log('first painted ms hub', hubPaint, 'bare', barePaint);
  report('window mapped', median(hubMap), median(bareMap), 'ms', '—');
  report('first painted page', median(hubPaint), median(barePaint), 'ms', '—');

  // Memory of the idle window: UI, web and network processes together.
  const barePss = [];
  const hubPss = [];
  for (let i = 0; i < Math.min(runs, 3); i++) {
    barePss.push(await idlePss(bareBinary, ['--page', webDir], env));
    hubPss.push(await idlePss(hubBinary, [], env));
  }
  console.log('pss KiB hub', hubPss, 'bare', barePss);
  report('memory (PSS)', median(hubPss) / 1024, median(barePss) / 1024, 'MiB', 1.2);

  // Recent documents over large logs against reading and validating them with simdjson; the
  // program measures in processes of its own and prints its table with the ratios.
  const recent = await run(path.join(root, 'build/bench/recent_bench'), [], process.env);
  console.log(`\n${recent.out}`);

  // The same logs through the real program and the page's bridge, against the same floor.
  await benchRecentBridge({ runs });
} finally {
  await home.remove();
  await xvfb.stop();
}
