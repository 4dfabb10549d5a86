// Watching the programs the hub starts: what each fake app was started with, and whether
// any of them lingers as the hub's zombie.
import { readdirSync, readFileSync, realpathSync } from 'node:fs';
import { readdir, readFile, readlink } from 'node:fs/promises';
import path from 'node:path';

// The runs a recording fake program left in `records`: one "<pid>.argv" file each, holding
// its argv as NUL-terminated strings (read as latin1 so any byte survives).
export async function recordedRuns(records, encoding = 'latin1') {
  const names = (await readdir(records)).filter((name) => name.endsWith('.argv'));
  return Promise.all(names.map(async (name) => ({
    pid: Number(name.slice(0, -'.argv'.length)),
    argv: (await readFile(path.join(records, name), encoding)).split('\0').slice(0, -1),
  })));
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

export const processIds = () => readdirSync('/proc').filter((name) => /^\d+$/.test(name)).map(Number);

// The hub under test: the process running `binary` whose HOME is the test's own, so that a
// previous test's hub on its way out is not taken for it.
export async function hubProcessId(binary, homeDir) {
  const target = realpathSync(binary);
  for (const pid of processIds()) {
    try {
      if (await readlink(`/proc/${pid}/exe`) !== target) continue;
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
