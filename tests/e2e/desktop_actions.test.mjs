// The hub's actions from the desktop: the session bus starts the program for them through its
// D-Bus service file when no hub runs, and hands them to the running hub otherwise. The bus
// here is a private dbus-daemon whose services directory holds a service file for the
// build's program, started with the test home's environment on the test's X server; what the
// page shows is read through AT-SPI, as a screen reader reads it.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import {
  appId,
  binary,
  eventually,
  root,
  sleep,
  startXvfb,
  stopProcess,
  visibleWindows,
  watchSanitizers,
  x11,
} from './harness.mjs';
import { fixtureHome } from './page_fixture.mjs';

const TREE = path.join(root, 'tests/e2e/fixtures/atspi_tree.py');
const OBJECT_PATH = `/${appId.replaceAll('.', '/')}`;

function run(command, args, env) {
  return new Promise((resolve) => {
    execFile(command, args, { env, maxBuffer: 64 * 1024 * 1024, timeout: 60000 }, (error, stdout, stderr) =>
      resolve({ code: error ? (error.code ?? 1) : 0, stdout, stderr }),
    );
  });
}

// A private session bus that can start the hub: its services directory holds a service file
// for the build's program. Services it starts inherit its environment and its standard error,
// which the test reads.
async function startActivatingBus(home, env) {
  const services = path.join(home.dir, 'dbus-services');
  await mkdir(services, { recursive: true });
  await writeFile(
    path.join(services, `${appId}.service`),
    `[D-BUS Service]\nName=${appId}\nExec=${binary} --gapplication-service\n`,
  );
  const config = path.join(home.dir, 'session-bus.conf');
  await writeFile(
    config,
    `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=${home.dir}</listen>
  <auth>EXTERNAL</auth>
  <servicedir>${services}</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
`,
  );
  const daemon = spawn('dbus-daemon', [`--config-file=${config}`, '--nofork', '--print-address=1'], {
    env,
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stderr = '';
  daemon.stderr.on('data', (chunk) => {
    stderr += chunk;
  });
  const address = await new Promise((resolve, reject) => {
    let text = '';
    daemon.stdout.on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve(text.trim());
    });
    daemon.once('exit', (code) => reject(new Error(`dbus-daemon exited with ${code}: ${stderr}`)));
  });
  return { address, stderr: () => stderr, stop: () => stopProcess(daemon) };
}

describe('actions from the desktop', () => {
  let xvfb;
  let home;
  let bus;
  let launcher;
  let env;
  let sanitizers;
  // What the hubs this test starts itself (not through the bus) wrote on stderr.
  let ownStderr = '';

  // The tools' environment: the same bus and display as the hub's.
  const call = (command, args) => run(command, args, env);
  const gapplicationAction = (name, target) =>
    call('gapplication', ['action', appId, name, ...(target === undefined ? [] : [target])]);
  const activate = (name, parameters) =>
    call('gdbus', [
      'call',
      '--session',
      '--dest',
      appId,
      '--object-path',
      OBJECT_PATH,
      '--method',
      'org.gtk.Actions.Activate',
      name,
      parameters,
      '{}',
    ]);
  const busCall = (method, ...args) =>
    call('gdbus', [
      'call',
      '--session',
      '--dest',
      'org.freedesktop.DBus',
      '--object-path',
      '/org/freedesktop/DBus',
      '--method',
      `org.freedesktop.DBus.${method}`,
      ...args,
    ]);
  // The process that owns the hub's name, or null when none does.
  const hubProcess = async () => {
    const answer = await busCall('GetConnectionUnixProcessID', appId);
    const match = /\(uint32 (\d+),\)/.exec(answer.stdout);
    return answer.code === 0 && match ? Number(match[1]) : null;
  };
  const hubWindows = () => visibleWindows(xvfb.display, '^FenraOffice Hub$');
  const readTree = async () => {
    const answer = await call('/usr/bin/python3', [TREE, appId]);
    if (answer.code !== 0) throw new Error(answer.stderr);
    return JSON.parse(answer.stdout);
  };
  // The page's sidebar view button marked as the current page, as AT-SPI reads it.
  const currentView = async () => {
    const tree = await readTree();
    if (!Array.isArray(tree)) return null;
    const current = tree.filter(
      (node) => node.role === 'push button' && ['Home', 'Recent', 'Starred'].includes(node.name.trim()),
    );
    return current.find((node) => node.attributes.current === 'page')?.name.trim() ?? null;
  };
  const waitForView = (view) =>
    eventually(async () => ((await currentView()) === view ? view : null), {
      timeout: 30000,
      interval: 300,
      what: async () => `the ${view} view, with ${await currentView()} shown`,
    });
  const hubStderr = () => bus.stderr();

  before(async () => {
    xvfb = await startXvfb({ width: 1600, height: 1000 });
    home = await fixtureHome({ apps: ['kaddo'] });
    env = {
      PATH: home.env.PATH,
      LANG: 'C.UTF-8',
      DISPLAY: xvfb.display,
      // No dconf on this bus: the file chooser's settings stay in the process.
      GSETTINGS_BACKEND: 'memory',
      ...home.env,
    };
    sanitizers = watchSanitizers(env);
    bus = await startActivatingBus(home, env);
    env.DBUS_SESSION_BUS_ADDRESS = bus.address;
    launcher = spawn('/usr/libexec/at-spi-bus-launcher', ['--launch-immediately'], { env, stdio: 'ignore' });
  });

  after(async () => {
    const pid = await hubProcess().catch(() => null);
    if (pid) process.kill(pid, 'SIGTERM');
    await stopProcess(launcher);
    await bus?.stop();
    await xvfb?.stop();
    await home?.remove();
    const reports = await sanitizers?.take(`${bus?.stderr() ?? ''}${ownStderr}`);
    if (reports) throw new Error(`the program's sanitizers reported:${reports}`);
  });

  test('launch-app starts the app without a window, and the hub started for it then ends', async () => {
    assert.equal(await hubProcess(), null, 'no hub runs yet');
    const answer = await gapplicationAction('launch-app', "'kaddo'");
    assert.equal(answer.code, 0, answer.stderr);
    const launches = await eventually(async () => {
      const lines = await home.launches();
      return lines.length ? lines : null;
    });
    assert.deepEqual(launches, [path.join(home.bin, 'fenrakaddo ')]);
    const pid = await hubProcess();
    assert.ok(pid, 'the bus started the hub');
    assert.deepEqual(await hubWindows(), [], 'no window for a launch');
    // The hub leaves once the bus has been quiet for a while, without a window to keep it.
    await eventually(async () => (await hubProcess()) === null, {
      timeout: 40000,
      interval: 500,
      what: 'the hub started for launch-app to end',
    });
    // Its name goes as the loop ends; the process a moment later.
    await eventually(() => !existsSync(`/proc/${pid}`), { what: `process ${pid} to end` });
  });

  test('show-view over org.gtk.Actions starts the hub, whose window shows the view', async () => {
    assert.equal(await hubProcess(), null, 'no hub runs yet');
    const answer = await activate('show-view', "[<'recent'>]");
    assert.equal(answer.code, 0, answer.stderr);
    const windows = await eventually(
      async () => {
        const shown = await hubWindows();
        return shown.length ? shown : null;
      },
      { timeout: 30000, what: 'the hub window' },
    );
    assert.equal(windows.length, 1);
    assert.equal(await waitForView('Recent'), 'Recent');
  });

  test('with the hub running, actions reach it and start no second hub', async () => {
    const pid = await hubProcess();
    assert.ok(pid, 'the hub runs');
    const [window] = await hubWindows();

    let answer = await activate('show-view', "[<'starred'>]");
    assert.equal(answer.code, 0, answer.stderr);
    assert.equal(await waitForView('Starred'), 'Starred');

    answer = await gapplicationAction('launch-app', "'kaddo'");
    assert.equal(answer.code, 0, answer.stderr);
    await eventually(async () => (await home.launches()).length === 2, { what: 'a second launch of kaddo' });

    // The desktop entry's action, as a launcher that does not use the bus runs it: this
    // start hands it to the running hub and ends.
    const start = await run(binary, ['--action=recent-documents'], env);
    assert.equal(start.code, 0, start.stderr);
    assert.equal(await waitForView('Recent'), 'Recent');

    // The Open flow: the page asks for the file chooser, which Escape closes.
    answer = await gapplicationAction('open-document');
    assert.equal(answer.code, 0, answer.stderr);
    const chooser = await eventually(
      async () => {
        const shown = await visibleWindows(xvfb.display, '^Open a document$');
        return shown.length ? shown[0] : null;
      },
      { timeout: 20000, what: 'the file chooser' },
    );
    await x11(xvfb.display, 'xdotool', ['windowfocus', '--sync', chooser, 'key', 'Escape']);
    await eventually(async () => (await visibleWindows(xvfb.display, '^Open a document$')).length === 0, {
      what: 'the chooser to close',
    });

    assert.equal(await hubProcess(), pid, 'the same hub owns the name');
    assert.deepEqual(await hubWindows(), [window], 'one window, the same');
  });

  test('hostile targets are refused or said in one line, and the hub stays', async () => {
    const pid = await hubProcess();
    const launchesBefore = (await home.launches()).length;
    const long = 'k'.repeat(100000);
    const cases = [
      // [what, action, parameters, refused by GLib or the bus, line on stderr]
      ['a number for a slug', 'launch-app', '[<42>]', true, null],
      ['a number for a view', 'show-view', '[<uint32 7>]', true, null],
      ['no target for show-view', 'show-view', '[]', true, null],
      ['a target for open-document', 'open-document', "[<'x'>]", true, null],
      ['an action that is not there', 'delete-everything', '[]', true, null],
      // A D-Bus string cannot hold a NUL: the call never leaves the client.
      ['a slug with a NUL', 'launch-app', "[<'kad\\u0000do'>]", true, null],
      ['an unknown view', 'show-view', "[<'account'>]", false, /show-view: there is no view "account"$/m],
      [
        'a long slug',
        'launch-app',
        `[<'${long}'>]`,
        false,
        new RegExp(`launch-app: "${'k'.repeat(64)}"…: FenraOffice does not recognise that application$`, 'm'),
      ],
      [
        'an app that is not installed',
        'launch-app',
        "[<'lumo'>]",
        false,
        /launch-app: "lumo": FenraLumo is not installed/m,
      ],
    ];
    for (const [what, name, parameters, refused, line] of cases) {
      const stderrBefore = hubStderr().length;
      const answer = await activate(name, parameters);
      if (refused) assert.notEqual(answer.code, 0, `${what}: refused`);
      else assert.equal(answer.code, 0, `${what}: ${answer.stderr}`);
      if (line) {
        await eventually(() => line.test(hubStderr().slice(stderrBefore)), {
          what: () => `${what}: ${line} in ${hubStderr().slice(stderrBefore)}`,
        });
      }
      assert.equal(await hubProcess(), pid, `${what}: the hub still runs`);
    }
    // The hub answers after all of them, on the view it had.
    await sleep(500);
    assert.equal(await currentView(), 'Recent');
    assert.equal((await home.launches()).length, launchesBefore, 'nothing was started');
  });

  test('--action with no hub running starts one, which runs the action', async () => {
    const running = await hubProcess();
    if (running) {
      process.kill(running, 'SIGTERM');
      await eventually(async () => (await hubProcess()) === null, { what: 'the running hub to end' });
    }
    const refused = await run(binary, ['--action=show-view'], env);
    assert.equal(refused.code, 2);
    assert.match(refused.stderr, /there is no action show-view without a target/);

    const started = spawn(binary, ['--action=show-view:starred'], {
      env,
      stdio: ['ignore', 'ignore', 'pipe'],
    });
    try {
      assert.equal(await waitForView('Starred'), 'Starred');
      assert.equal(await hubProcess(), started.pid, 'the start became the hub');
      assert.equal((await hubWindows()).length, 1);
    } finally {
      await stopProcess(started);
    }
  });
});
