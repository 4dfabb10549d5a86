// The program's footprint at rest, and the figures of two of them side by side.
import { sleep } from '../e2e/harness.mjs';
import { treeFootprint } from '../e2e/processes.mjs';

const total = (rows, key) => rows.reduce((sum, row) => sum + row[key], 0);
const mib = (kib) => (kib / 1024).toFixed(2);
const leastHeld = (readings) => readings.reduce((low, reading) => (reading.held < low.held ? reading : low));

// The memory a process holds that other programs cannot move (KiB): its anonymous and
// shared-memory PSS, whose pages only this process tree maps, and its resident file pages
// counted whole. The file-backed part of PSS is left out of it because it divides each page
// of a library among every process on the machine that maps it: on a machine where other
// WebKit programs come and go it moves by several MiB from one second to the next, and by
// a hundred between a quiet machine and a busy one, with nothing changed in this program.
const withHeld = (row) => ({ ...row, held: row.pssAnon + row.pssShmem + row.rssFile });

// Runs the page's collector in full. The engine offers no collection on demand: it collects
// the young objects often and everything only once the old ones have grown well past what
// it kept last time, so at any moment it may hold tens of MiB of garbage, and at rest it
// collects nothing at all. Objects kept for a while (a ring of the last slices) grow the old
// ones and bring a full collection on; weak references tell when it has come: an object kept
// until a collection has passed over it is old, and only a full collection takes an old
// object once it is let go. A weak reference holds its object until the task that read it
// ends, so each slice is a task of its own, finished from a timer: a script the driver runs
// is not one, and a reference read in it may be held until the page next runs a task of
// its own, which at rest it does not. The ring stays until the next call, the same few MiB at
// every reading. Answers whether a full collection came within the slices allowed.
export async function collectPageGarbage(
  driver,
  { sliceObjects = 4000, ringSlices = 16, maxSlices = 2000 } = {},
) {
  const inTask = (body, ...args) =>
    driver.executeAsyncScript(
      `
    const done = arguments[arguments.length - 1];
    const args = Array.from(arguments).slice(0, -1);
    setTimeout(() => done((() => { ${body} })()), 0);`,
      ...args,
    );
  const sliceUntilGone = (ref) =>
    inTask(
      `
    const [ref, objects, ringSlices] = args;
    if (window[ref].deref() === undefined) return true;
    const slice = [];
    for (let i = 0; i < objects; i++) slice.push({ i, text: 'slice ' + i });
    window.__soakRing.push(slice);
    if (window.__soakRing.length > ringSlices) window.__soakRing.shift();
    return false;`,
      ref,
      sliceObjects,
      ringSlices,
    );
  await inTask(`
    window.__soakRing = [];
    window.__soakKept = { kept: Array.from({ length: 64 }, (_, i) => ({ i })) };
    window.__soakOldRef = new WeakRef(window.__soakKept);
    window.__soakYoungRef = new WeakRef({ young: Array.from({ length: 64 }, (_, i) => ({ i })) });`);
  let slices = 0;
  while (!(await sliceUntilGone('__soakYoungRef'))) {
    if (++slices > maxSlices) return false;
  }
  await inTask('delete window.__soakKept;');
  while (!(await sliceUntilGone('__soakOldRef'))) {
    if (++slices > maxSlices) return false;
  }
  return true;
}

// The program at rest without its page's garbage. After a full collection the engine hands
// the freed memory back over the next seconds (its allocator returns what has stayed unused
// for a while), so after each of a few collections the tree is read every second for a
// while and the lowest reading kept; of those, the one that holds least is the answer.
export async function restingFootprint(
  driver,
  rootPid,
  { readings = 3, watchMs = 20_000, everyMs = 1000 } = {},
) {
  const taken = [];
  for (let i = 0; i < readings; i++) {
    const collected = await collectPageGarbage(driver);
    const watched = [];
    for (let waited = 0; waited < watchMs; waited += everyMs) {
      await sleep(everyMs);
      const rows = (await treeFootprint(rootPid)).map(withHeld);
      watched.push({ rows, held: total(rows, 'held') });
    }
    taken.push({ ...leastHeld(watched), collected });
  }
  // A reading without a collection before it counts only if no reading had one.
  const collected = taken.filter((t) => t.collected);
  const lowest = leastHeld(collected.length ? collected : taken);
  return {
    rows: lowest.rows,
    collected: collected.length > 0,
    // What the tree held at each reading, in order; a reading not preceded by a full
    // collection (none came within the slices allowed) is marked.
    readings: taken.map((t) => `${mib(t.held)}${t.collected ? '' : ' (no collection)'}`),
  };
}

// Totals over the tree.
export function treeTotals(rows) {
  return {
    pss: total(rows, 'pss'),
    pssAnon: total(rows, 'pssAnon'),
    pssFile: total(rows, 'pssFile'),
    pssShmem: total(rows, 'pssShmem'),
    rssFile: total(rows, 'rssFile'),
    held: total(rows, 'held'),
    fds: total(rows, 'fds'),
    fdKinds: rows.reduce((sum, row) => {
      for (const [kind, count] of Object.entries(row.fdKinds)) sum[kind] = (sum[kind] || 0) + count;
      return sum;
    }, {}),
  };
}

const kinds = (before, after) => {
  const names = new Set([...Object.keys(before || {}), ...Object.keys(after || {})]);
  return (
    [...names]
      .sort()
      .map((name) => {
        const change = (after?.[name] || 0) - (before?.[name] || 0);
        return change ? `${name} ${change > 0 ? '+' : ''}${change}` : null;
      })
      .filter(Boolean)
      .join(', ') || '-'
  );
};

const signed = (text, value) => (value > 0 ? `+${text}` : text);
const growth = (kib) => {
  const text = mib(kib);
  return Number(text) === 0 ? '0.00' : signed(text, Number(text));
};
const NOTHING = { pss: 0, pssAnon: 0, pssFile: 0, pssShmem: 0, rssFile: 0, held: 0, fds: 0, fdKinds: {} };

// A plain-text table: per process and for the whole tree, PSS before, after and its growth
// (MiB) with the growth's anonymous / file-backed / shared-memory parts; the growth of the
// resident file pages counted whole and of what the process holds (see withHeld); then
// open descriptors before, after and their growth by kind.
export function figuresTable(before, after) {
  const columns = [
    [26, 'process (pid)'],
    [10, 'PSS before'],
    [8, 'after'],
    [7, 'growth'],
    [6, 'anon'],
    [6, 'file'],
    [6, 'shmem'],
    [11, 'file whole'],
    [6, 'held'],
    [10, 'fds before'],
    [5, 'after'],
    [6, 'growth'],
    [0, 'by kind'],
  ];
  const line = (cells) =>
    cells
      .map((cell, i) => (i === 0 ? cell.padEnd(columns[i][0]) : cell.padStart(columns[i][0])))
      .join('  ')
      .trimEnd();
  const row = (name, b, a) =>
    line([
      name,
      mib(b.pss),
      mib(a.pss),
      growth(a.pss - b.pss),
      growth(a.pssAnon - b.pssAnon),
      growth(a.pssFile - b.pssFile),
      growth(a.pssShmem - b.pssShmem),
      growth(a.rssFile - b.rssFile),
      growth(a.held - b.held),
      String(b.fds),
      String(a.fds),
      signed(String(a.fds - b.fds), a.fds - b.fds),
      kinds(b.fdKinds, a.fdKinds),
    ]);
  const lines = [line(columns.map(([, title]) => title))];
  const afterByPid = new Map(after.rows.map((r) => [r.pid, r]));
  for (const b of before.rows) lines.push(row(`${b.name} (${b.pid})`, b, afterByPid.get(b.pid) || NOTHING));
  for (const a of after.rows.filter((r) => !before.rows.some((b) => b.pid === r.pid))) {
    lines.push(row(`${a.name} (${a.pid}, new)`, NOTHING, a));
  }
  lines.push(row('whole tree', treeTotals(before.rows), treeTotals(after.rows)));
  lines.push(
    '(MiB; growth is after minus before. Before and after are each the reading that held least of a few, ' +
      'each the lowest while the tree settled after a full collection in the page; what the tree held at each:',
    `  before: ${before.readings.join(', ')}`,
    `  after:  ${after.readings.join(', ')})`,
  );
  return lines.join('\n');
}
