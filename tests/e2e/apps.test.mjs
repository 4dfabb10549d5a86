// The suite's apps through the real program: the catalogue, starting apps, opening links
// and the greeting name, with fake apps and a fake desktop opener in a fixture home.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { chmod, mkdir, readFile, readlink, writeFile } from 'node:fs/promises';
import { existsSync, readFileSync, realpathSync } from 'node:fs';
import path from 'node:path';
import { binary, invoke, launchHub, makeHome } from './harness.mjs';
import { poll, procStat, processIds, recordedRuns, zombieChildren } from './processes.mjs';

// A user name that /etc/passwd does not have, so the greeting is the login name itself.
const login = 'fenra-e2e-nobody';

// The default account host the program was built with, from the build's cache.
function builtAccountHost() {
  const cache = readFileSync(path.join(path.dirname(binary), 'CMakeCache.txt'), 'utf8');
  return /^FENRA_ACCOUNT_HOST:STRING=(.*)$/m.exec(cache)[1];
}

// A stand-in for a program outside the hub: it records its argument zero and arguments
// (NUL-separated) and its pid in a file of its own, then stays a moment before exiting.
function recordingScript(records, linger) {
  return `#!/bin/sh
out='${records}'/$$
for a in "$0" "$@"; do printf '%s\\0' "$a"; done > "$out.part"
mv "$out.part" "$out.argv"
sleep ${linger}
`;
}

// The running hub: the process whose executable is the binary under test and whose home
// is this test's (another test's hub may still be on its way out).
async function hubProcessIds(homeDir) {
  const target = realpathSync(binary);
  const found = [];
  for (const pid of processIds()) {
    try {
      if ((await readlink(`/proc/${pid}/exe`)) !== target) continue;
      const environment = (await readFile(`/proc/${pid}/environ`, 'latin1')).split('\0');
      if (environment.includes(`HOME=${homeDir}`)) found.push(pid);
    } catch {
      // another user's process, or gone already
    }
  }
  return found;
}

describe('the suite apps through the real program', () => {
  let hub;
  let home;
  let host;
  const dirs = {};

  before(async () => {
    host = builtAccountHost();
    home = await makeHome();
    dirs.bin = path.join(home.dir, '.local/bin');
    dirs.opener = path.join(home.dir, 'opener-bin');
    dirs.apps = path.join(home.dir, 'app-runs');
    dirs.opened = path.join(home.dir, 'opener-runs');
    for (const dir of Object.values(dirs)) await mkdir(dir, { recursive: true });

    await writeFile(path.join(dirs.bin, 'fenralumo'), recordingScript(dirs.apps, 0.3), { mode: 0o755 });
    await writeFile(path.join(dirs.bin, 'fenrakaddo'), recordingScript(dirs.apps, 0), { mode: 0o755 });
    // Installed as far as the catalogue can tell, but the system will not run it.
    await writeFile(path.join(dirs.bin, 'fenragavro'), recordingScript(dirs.apps, 0));
    await chmod(path.join(dirs.bin, 'fenragavro'), 0o644);
    // A directory of an app's name is not the app.
    await mkdir(path.join(dirs.bin, 'fenrarivo'));
    await writeFile(path.join(dirs.opener, 'xdg-open'), recordingScript(dirs.opened, 0), { mode: 0o755 });

    hub = await launchHub({
      home,
      env: { USER: login, USERNAME: 'not-this-one', PATH: `${dirs.opener}:/usr/bin:/bin` },
    });
  });
  after(async () => {
    await hub?.close();
    await home?.remove();
  });

  test('installed_apps lists exactly the apps found, in catalogue order', async () => {
    // The program also looks in the system's own places, which this test cannot fill: it
    // needs a machine without the suite installed there, and says so rather than list more.
    const executables = ['lumo', 'kaddo', 'rivo', 'zandu', 'oppi', 'yelt', 'hollo', 'gavro'].map(
      (slug) => `fenra${slug}`,
    );
    const strays = ['/usr/local/bin', '/usr/bin'].flatMap((dir) =>
      executables.map((name) => path.join(dir, name)).filter((file) => existsSync(file)),
    );
    assert.deepEqual(strays, [], 'suite programs installed on this machine would be listed too');
    // The fixture's three regular files, in catalogue order; the directory named like an app
    // is not one.
    const expected = [
      { slug: 'lumo', name: 'FenraLumo', description: 'Documents', installed: true },
      { slug: 'kaddo', name: 'FenraKaddo', description: 'Spreadsheets', installed: true },
      { slug: 'gavro', name: 'FenraGavro', description: 'PDF files', installed: true },
    ];
    // Compared as the page receives the text, so the members' order counts too.
    const answer = await hub.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      __HOST__.core.invoke('installed_apps').then((ok) => done(JSON.stringify(ok)), (err) => done(String(err)));
    `);
    assert.equal(answer, JSON.stringify(expected));
  });

  test('launch_app starts the app, which outlives the call and leaves no zombie', async () => {
    assert.deepEqual(await invoke(hub.driver, 'launch_app', { slug: 'lumo' }), { ok: null });
    const [run] = await poll(async () => {
      const runs = await recordedRuns(dirs.apps);
      return runs.length ? runs : null;
    }, 'the app to start');
    assert.deepEqual(run.argv, [path.join(dirs.bin, 'fenralumo')]);

    const hubs = await hubProcessIds(home.dir);
    assert.equal(hubs.length, 1, `hub processes found: ${hubs}`);
    const [hubPid] = hubs;
    assert.notEqual(procStat(run.pid)?.ppid, hubPid, "the app must not be the hub's child");
    // Once the app has ended, nothing of it is left under the hub.
    await poll(() => {
      const stat = procStat(run.pid);
      return stat === null || stat.state === 'Z';
    }, 'the app to exit');
    assert.deepEqual(zombieChildren(hubPid), []);
  });

  test('launch_app reports what keeps an app from starting', async () => {
    assert.deepEqual(await invoke(hub.driver, 'launch_app', { slug: 'gavro' }), {
      err: 'Could not open FenraGavro: Permission denied (os error 13)',
    });
    assert.deepEqual(await invoke(hub.driver, 'launch_app', { slug: 'zandu' }), {
      err: `FenraZandu is not installed. Install it from ${host} to open it from here.`,
    });
    assert.deepEqual(await invoke(hub.driver, 'launch_app', { slug: 'rivo' }), {
      err: `FenraRivo is not installed. Install it from ${host} to open it from here.`,
    });
    for (const slug of ['Lumo', '', 'fenralumo']) {
      assert.deepEqual(await invoke(hub.driver, 'launch_app', { slug }), {
        err: 'FenraOffice does not recognise that application',
      });
    }
    assert.deepEqual(await invoke(hub.driver, 'launch_app', { slug: 5 }), {
      err: 'invalid args `slug` for command `launch_app`: invalid type: number `5`, expected a string',
    });
    const runs = await recordedRuns(dirs.apps);
    assert.ok(
      runs.every((run) => run.argv[0].endsWith('fenralumo')),
      JSON.stringify(runs),
    );
  });

  test('open_in_browser hands checked addresses to the desktop opener', async () => {
    const refused = 'FenraOffice refused to open a link outside its own site';
    const insecure = 'Only a secure web address can be opened';
    const cases = [
      [`https://www.${host}/`, { err: refused }],
      [`https://jdoe@${host}/`, { err: refused }],
      [`http://${host}/`, { err: refused }],
      ['http://127.0.0.1/', { err: refused }],
      ['http://127.0.0.1:80/callback', { err: refused }],
      [`HTTPS://${host}/`, { err: insecure }],
      ['http://localhost:4321/', { err: insecure }],
      ['http://[::1]:4321/', { err: insecure }],
      [`https://${host}/download?app=lumo#top`, { ok: null }],
      ['  http://127.0.0.1:4321/callback?code=x \n', { ok: null }],
    ];
    for (const [url, answer] of cases) {
      assert.deepEqual(await invoke(hub.driver, 'open_in_browser', { url }), answer, url);
    }
    const opener = path.join(dirs.opener, 'xdg-open');
    const runs = await poll(async () => {
      const found = await recordedRuns(dirs.opened);
      return found.length >= 2 ? found : null;
    }, 'the opener to run twice');
    assert.deepEqual(
      runs.map((run) => run.argv).sort(),
      [
        [opener, 'http://127.0.0.1:4321/callback?code=x'],
        [opener, `https://${host}/download?app=lumo#top`],
      ].sort(),
    );
    assert.deepEqual(await invoke(hub.driver, 'open_in_browser', {}), {
      err: 'invalid args `url` for command `open_in_browser`: command open_in_browser missing required key url',
    });
  });

  test('local_user answers the login name when the user database has no full name', async () => {
    assert.deepEqual(await invoke(hub.driver, 'local_user'), { ok: login });
  });
});
