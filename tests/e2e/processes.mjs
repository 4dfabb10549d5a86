// Watching the programs the hub starts: what each fake app was started with, and whether
// any of them lingers as the hub's zombie.
import { readdirSync, readFileSync, realpathSync } from 'node:fs';
import { readdir, readFile, readlink } from 'node:fs/promises';
import path from 'node:path';

// A stand-in for a suite app (or the opener): records its argument zero and arguments
// (NUL-separated) in a file named by its pid under `records`, then exits.
export const recordingScript = (records) => `#!/bin/sh
out='${records}'/$$
for a in "$0" "$@"; do printf '%s\\0' "$a"; done > "$out.part"
mv "$out.part" "$out.argv"
`;

// The runs a recording fake program left in `records`: one "<pid>.argv" file each, holding
// its argv as NUL-terminated strings (read as latin1 so any byte survives).
export async function recordedRuns(records, encoding = 'latin1') {
  const names = (await readdir(records)).filter((name) => name.endsWith('.argv'));
  return Promise.all(
    names.map(async (name) => ({
      pid: Number(name.slice(0, -'.argv'.length)),
      argv: (await readFile(path.join(records, name), encoding)).split('\0').slice(0, -1),
    })),
  );
}

// Polls `probe` until it gives a truthy value; throws after 20 s naming what was awaited.
export async function poll(probe, what) {
  const deadline = Date.now() + 20000;
  while (Date.now() < deadline) {
    const value = await probe();
    if (value) return value;
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
  throw new Error(`gave up waiting for ${what}`);
}

// Reads /proc/<pid>/stat: the state letter and the parent's pid, or null when gone.
export function procStat(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'latin1');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return { state: fields[0], ppid: Number(fields[1]) };
  } catch {
    return null;
  }
}

export const processIds = () =>
  readdirSync('/proc')
    .filter((name) => /^\d+$/.test(name))
    .map(Number);

// The hub under test: the process running `binary` whose HOME is the test's own, so that a
// previous test's hub on its way out is not taken for it.
export async function hubProcessId(binary, homeDir) {
  const target = realpathSync(binary);
  for (const pid of processIds()) {
    try {
      if ((await readlink(`/proc/${pid}/exe`)) !== target) continue;
      const environment = (await readFile(`/proc/${pid}/environ`, 'latin1')).split('\0');
      if (environment.includes(`HOME=${homeDir}`)) return pid;
    } catch {
      // another user's process, or gone already
    }
  }
  return null;
}

// The hub's children that have ended but were never reaped.
export function zombieChildren(parentPid) {
  return processIds().filter((pid) => {
    const stat = procStat(pid);
    return stat && stat.ppid === parentPid && stat.state === 'Z';
  });
}

// The process `rootPid` and every process below it, parents before their children, each as
// {pid, name}: the name is the base name of its argv[0] (WebKit's helpers keep theirs).
async function processTree(rootPid) {
  const children = new Map();
  for (const pid of processIds()) {
    const stat = procStat(pid);
    if (!stat) continue;
    if (!children.has(stat.ppid)) children.set(stat.ppid, []);
    children.get(stat.ppid).push(pid);
  }
  const tree = [];
  const queue = [rootPid];
  while (queue.length) {
    const pid = queue.shift();
    let name;
    try {
      name = path.basename((await readFile(`/proc/${pid}/cmdline`, 'latin1')).split('\0')[0]);
    } catch {
      continue; // gone since the listing
    }
    tree.push({ pid, name });
    queue.push(...(children.get(pid) || []).sort((a, b) => a - b));
  }
  return tree;
}

// What one process holds now, or null when it is gone: its proportional set size and the
// anonymous, file-backed and shared-memory parts of it (KiB, from smaps_rollup), its
// resident file pages counted whole (rssFile: unlike their PSS, the same whether or not
// other programs map the same libraries), and its open file descriptors counted by kind
// (socket, pipe, anon_inode, memfd, file, ...).
async function processFootprint(pid) {
  let rollup;
  let status;
  let links;
  try {
    rollup = await readFile(`/proc/${pid}/smaps_rollup`, 'latin1');
    status = await readFile(`/proc/${pid}/status`, 'latin1');
    const entries = await readdir(`/proc/${pid}/fd`);
    links = await Promise.all(entries.map((fd) => readlink(`/proc/${pid}/fd/${fd}`).catch(() => null)));
  } catch {
    return null;
  }
  const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(rollup)?.[1] ?? 0);
  const fdKinds = {};
  for (const link of links) {
    if (link === null) continue; // closed while being listed
    const kind =
      /^(\w+):\[/.exec(link)?.[1] ??
      (/^anon_inode:/.test(link) ? 'anon_inode' : link.startsWith('/memfd:') ? 'memfd' : 'file');
    fdKinds[kind] = (fdKinds[kind] || 0) + 1;
  }
  return {
    pss: field('Pss'),
    pssAnon: field('Pss_Anon'),
    pssFile: field('Pss_File'),
    pssShmem: field('Pss_Shmem'),
    rssFile: Number(/^RssFile:\s+(\d+) kB/m.exec(status)?.[1] ?? 0),
    fds: Object.values(fdKinds).reduce((sum, n) => sum + n, 0),
    fdKinds,
  };
}

// The footprint of every process in the tree under `rootPid`: [{pid, name, ...footprint}].
export async function treeFootprint(rootPid) {
  const rows = [];
  for (const { pid, name } of await processTree(rootPid)) {
    const footprint = await processFootprint(pid);
    if (footprint) rows.push({ pid, name, ...footprint });
  }
  return rows;
}

// The TCP ports on which process `pid` holds a listening socket, from its descriptors and
// its network namespace's socket tables.
export async function listeningPorts(pid) {
  const inodes = new Set();
  for (const fd of await readdir(`/proc/${pid}/fd`)) {
    const link = await readlink(`/proc/${pid}/fd/${fd}`).catch(() => '');
    const inode = /^socket:\[(\d+)\]$/.exec(link)?.[1];
    if (inode) inodes.add(inode);
  }
  const ports = [];
  for (const table of ['tcp', 'tcp6']) {
    const lines = (await readFile(`/proc/${pid}/net/${table}`, 'latin1').catch(() => ''))
      .split('\n')
      .slice(1);
    for (const line of lines) {
      // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode
      const fields = line.trim().split(/\s+/);
      if (fields.length < 10 || fields[3] !== '0A' || !inodes.has(fields[9])) continue;
      ports.push(parseInt(fields[1].split(':')[1], 16));
    }
  }
  return ports.sort((a, b) => a - b);
}
