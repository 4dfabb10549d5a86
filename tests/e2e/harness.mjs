// Drives the real hub binary in the real engine: a private Xvfb, a fixture home, and
// WebKitWebDriver launching the program with --automation.
import { execFile, spawn } from 'node:child_process';
import { accessSync, constants, mkdtempSync, statSync } from 'node:fs';
import { mkdtemp, mkdir, readdir, readFile, rm, writeFile } from 'node:fs/promises';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Builder } from 'selenium-webdriver';

const here = path.dirname(fileURLToPath(import.meta.url));
export const root = path.resolve(here, '../..');
export const binary = process.env.FENRA_HUB_BINARY || path.join(root, 'build/fenraoffice-hub');
// The name the program gives its automation session; WebKitWebDriver matches browserName to it.
const browserName = 'fenraoffice-hub';

// Where `name` is found on `searchPath` (this process's PATH by default), or null.
function findProgram(name, searchPath = process.env.PATH ?? '') {
  for (const dir of searchPath.split(':')) {
    if (!dir) continue;
    const file = path.join(dir, name);
    try {
      accessSync(file, constants.X_OK);
      if (statSync(file).isFile()) return file;
    } catch {
      // not here
    }
  }
  return null;
}

// The driver is started by its full path: the program may be given a PATH of its own, and
// the driver runs with the program's environment.
const webDriver = findProgram('WebKitWebDriver');

function waitForExit(child) {
  return new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) resolve();
    else child.once('exit', resolve);
  });
}

// Ends a child process: SIGTERM, SIGKILL when it has not gone after `grace` ms. Settles once
// it has exited.
export async function stopProcess(child, { grace = 3000 } = {}) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  child.kill('SIGTERM');
  const timer = setTimeout(() => child.kill('SIGKILL'), grace);
  await waitForExit(child);
  clearTimeout(timer);
}

// Starts Xvfb on a free display number (Xvfb picks it and writes it to fd 3). `log` gives
// what the server wrote; with `audit` it notes there every client that connects.
export async function startXvfb({ width = 1920, height = 1080, depth = 24, audit = false } = {}) {
  const child = spawn(
    'Xvfb',
    [
      '-displayfd',
      '3',
      '-screen',
      '0',
      `${width}x${height}x${depth}`,
      '-noreset',
      '-nolisten',
      'tcp',
      ...(audit ? ['-audit', '4'] : []),
    ],
    { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] },
  );
  let stderr = '';
  child.stderr.on('data', (chunk) => {
    stderr += chunk;
  });
  const display = await new Promise((resolve, reject) => {
    let text = '';
    child.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve(`:${text.trim()}`);
    });
    child.once('exit', (code) => reject(new Error(`Xvfb exited with ${code}: ${stderr}`)));
  });
  return { display, log: () => stderr, stop: () => stopProcess(child) };
}

// Starts a Wayland compositor, weston with its headless backend, with its socket in the
// home's runtime directory: the environment a client needs to find it, and a stop.
export async function startWeston(home, { width = 1920, height = 1080 } = {}) {
  const socket = `fenra-wayland-${process.pid}-${Math.random().toString(36).slice(2, 8)}`;
  const runtime = home.env.XDG_RUNTIME_DIR;
  const child = spawn(
    'weston',
    [
      '--backend=headless-backend.so',
      `--socket=${socket}`,
      `--width=${width}`,
      `--height=${height}`,
      '--idle-time=0',
    ],
    {
      env: { PATH: process.env.PATH, XDG_RUNTIME_DIR: runtime, HOME: home.dir },
      stdio: ['ignore', 'ignore', 'pipe'],
    },
  );
  let stderr = '';
  child.stderr.on('data', (chunk) => {
    stderr += chunk;
  });
  try {
    await eventually(async () => child.exitCode === null && (await readdir(runtime)).includes(socket), {
      timeout: 15000,
      what: 'weston to listen',
    });
  } catch (error) {
    await stopProcess(child);
    throw new Error(`weston did not start: ${stderr}`, { cause: error });
  }
  return {
    env: { WAYLAND_DISPLAY: socket, XDG_RUNTIME_DIR: runtime },
    log: () => stderr,
    stop: () => stopProcess(child),
  };
}

// A temporary home with its own XDG directories, so nothing of the real user's is touched.
export async function makeHome() {
  const dir = await mkdtemp(path.join(os.tmpdir(), 'fenra-e2e-'));
  const env = {
    HOME: dir,
    XDG_CONFIG_HOME: path.join(dir, '.config'),
    XDG_DATA_HOME: path.join(dir, '.local/share'),
    XDG_STATE_HOME: path.join(dir, '.local/state'),
    XDG_CACHE_HOME: path.join(dir, '.cache'),
    XDG_RUNTIME_DIR: path.join(dir, 'runtime'),
  };
  for (const d of Object.values(env)) await mkdir(d, { recursive: true, mode: 0o700 });
  // The program's helpers may still be writing caches (Mesa's shaders) while they exit.
  const remove = () => rm(dir, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  return { dir, env, remove };
}

// The folders the document tests keep in a home, made: the stand-in apps' programs (`bin`, on
// the hub's search path), what they record of their runs (`runs`), the documents (`docs`) and
// the suite's recent logs (`recent`).
export async function documentFolders(home) {
  const dirs = {
    bin: path.join(home.dir, '.local/bin'),
    runs: path.join(home.dir, 'app-runs'),
    docs: path.join(home.dir, 'Documents'),
    recent: path.join(home.env.XDG_STATE_HOME, 'fenraoffice/recent'),
  };
  for (const dir of Object.values(dirs)) await mkdir(dir, { recursive: true });
  return dirs;
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on('error', reject);
  });
}

async function waitForDriver(url, child, deadline = Date.now() + 15000) {
  while (Date.now() < deadline) {
    if (child.exitCode !== null) throw new Error(`WebKitWebDriver exited with ${child.exitCode}`);
    try {
      const response = await fetch(`${url}/status`);
      if (response.ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error('WebKitWebDriver did not start');
}

// Starts the whole stack and opens a session on the hub's main window.
// Options: screen {width, height}; env (extra environment for the program; null removes a
// variable); home (a home
// from makeHome to reuse); args (the program's arguments, --automation by default);
// onDisplay (an async function given the display that starts something the program must find
// there when it starts, such as a window manager, and answers {stop}); program (what the
// driver starts instead of the binary under test, such as a wrapper script that execs it);
// xvfb (options of the X server: audit); compositor (an async function given the home that
// starts a Wayland compositor and answers {env, stop}, as startWeston does: the program
// then finds both displays).
export async function launchHub({
  screen,
  env = {},
  home,
  args = ['--automation'],
  onDisplay,
  program = binary,
  xvfb: xvfbOptions = {},
  compositor,
} = {}) {
  if (!webDriver) throw new Error('WebKitWebDriver is not on PATH');
  const xvfb = await startXvfb({ ...screen, ...xvfbOptions });
  let companion = null;
  if (onDisplay) {
    try {
      companion = await onDisplay(xvfb.display);
    } catch (error) {
      await xvfb.stop();
      throw error;
    }
  }
  const ownHome = !home;
  home = home || (await makeHome());
  let wayland = null;
  if (compositor) {
    try {
      wayland = await compositor(home);
    } catch (error) {
      await companion?.stop();
      await xvfb.stop();
      if (ownHome) await home.remove();
      throw error;
    }
  }
  const port = await freePort();
  const childEnv = {
    PATH: process.env.PATH,
    LANG: 'C.UTF-8',
    NO_AT_BRIDGE: '1',
    GTK_A11Y: 'none',
    DISPLAY: xvfb.display,
    // No session bus unless a test brings one (startSecretService): without an address GLib
    // would autolaunch a bus on the display, and the bus would start a keyring, both
    // outliving the test.
    DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/fenra-e2e-no-session-bus',
    ...home.env,
    ...env,
  };
  delete childEnv.WAYLAND_DISPLAY;
  Object.assign(childEnv, wayland?.env);
  // A variable given as null is taken away (NO_AT_BRIDGE, for a test that reads the
  // accessibility tree).
  for (const [name, value] of Object.entries(childEnv)) if (value === null) delete childEnv[name];
  const sanitizerLogs = watchSanitizers(childEnv);
  const driverProcess = spawn(webDriver, [`--port=${port}`], {
    env: childEnv,
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let driverLog = '';
  driverProcess.stderr.on('data', (chunk) => {
    driverLog += chunk;
  });
  // A driver that cannot be started says why in the error launchHub throws.
  driverProcess.on('error', (error) => {
    driverLog += `${error.message}\n`;
  });
  const url = `http://127.0.0.1:${port}`;
  let driver;
  try {
    await waitForDriver(url, driverProcess);
    driver = await new Builder()
      .usingServer(url)
      .withCapabilities({
        browserName,
        'webkitgtk:browserOptions': { binary: program, args },
      })
      .build();
    await driver.manage().setTimeouts({ script: 30000 });
    await waitForHost(driver);
  } catch (error) {
    await stopProcess(driverProcess);
    await wayland?.stop();
    await companion?.stop();
    await xvfb.stop();
    if (ownHome) await home.remove();
    error.message += `\n${driverLog}${(await sanitizerLogs?.take(driverLog)) ?? ''}`;
    throw error;
  }
  return {
    driver,
    home,
    display: xvfb.display,
    xvfbLog: xvfb.log,
    async close() {
      try {
        await driver.quit();
      } catch {
        /* the window may already be gone */
      }
      await stopProcess(driverProcess);
      await wayland?.stop();
      await companion?.stop();
      await xvfb.stop();
      if (ownHome) await home.remove();
      const reports = await sanitizerLogs?.take(driverLog);
      if (reports) throw new Error(`the program's sanitizers reported:${reports}`);
    },
  };
}

// In a sanitizer build (FENRA_SANITIZED=1) the program's AddressSanitizer reports go to files
// of this launch's own; `take(output)` reads and removes them, and adds the
// UndefinedBehaviorSanitizer reports found in `output`, the program's standard error: with
// both runtimes linked in, GCC's UndefinedBehaviorSanitizer writes there whatever log_path
// says. Any report fails the test that launched the program. Leaks are not looked for here
// (the engine's libraries keep caches for the life of the process); the unit tests check for
// them. Every test that starts the program, with or without the driver, sets its environment
// up through this.
export function watchSanitizers(childEnv) {
  if (process.env.FENRA_SANITIZED !== '1') return null;
  const dir = mkdtempSync(path.join(os.tmpdir(), 'fenra-sanitizer-'));
  const options = (name, own) => [process.env[name], own].filter(Boolean).join(':');
  childEnv.ASAN_OPTIONS = options('ASAN_OPTIONS', `detect_leaks=0:log_path=${dir}/asan`);
  childEnv.UBSAN_OPTIONS = options('UBSAN_OPTIONS', `print_stacktrace=1:log_path=${dir}/ubsan`);
  return {
    async take(output = '') {
      const texts = await Promise.all(
        (await readdir(dir)).map(
          async (name) => `\n--- ${name}\n${await readFile(path.join(dir, name), 'utf8')}`,
        ),
      );
      await rm(dir, { recursive: true, force: true });
      const undefinedBehaviour = output.indexOf(': runtime error: ');
      if (undefinedBehaviour !== -1) {
        const from = output.lastIndexOf('\n', undefinedBehaviour) + 1;
        texts.push(`\n--- standard error\n${output.slice(from, from + 8000)}`);
      }
      return texts.join('');
    },
  };
}

// The page has loaded and its window is on screen (the window shows as its page starts
// loading; the page is covered until it has rendered, or for at most a short cap).
async function waitForHost(driver) {
  await driver.wait(
    async () =>
      driver.executeScript(
        'return document.readyState === "complete" && typeof window.__HOST__ === "object" && ' +
          'document.visibilityState === "visible";',
      ),
    20000,
  );
}

// Calls a command through the page's bridge: {ok: answer} or {err: message}.
export function invoke(driver, name, args) {
  return driver.executeAsyncScript(
    `
    const done = arguments[arguments.length - 1];
    const [name, args, hasArgs] = arguments;
    const call = hasArgs ? __HOST__.core.invoke(name, args) : __HOST__.core.invoke(name);
    call.then((ok) => done({ ok }), (err) => done({ err }));
  `,
    name,
    args === undefined ? null : args,
    args !== undefined,
  );
}

// Runs an async function body in the page and returns what it resolves to.
export function inPage(driver, body, ...args) {
  return driver.executeAsyncScript(
    `
    const done = arguments[arguments.length - 1];
    const fn = async (...args) => { ${body} };
    fn(...Array.from(arguments).slice(0, -1)).then(
      (value) => done({ value }),
      (error) => done({ error: String(error) }));
  `,
    ...args,
  );
}

// Text and attributes of the DOM as the page shows them.
export function text(driver, selector) {
  return driver.executeScript(
    'const el = document.querySelector(arguments[0]); return el ? el.textContent : null;',
    selector,
  );
}

// Runs an X client tool (xdotool, xwininfo) against the test's display and returns stdout.
export function x11(display, command, args) {
  return new Promise((resolve, reject) => {
    execFile(command, args, { env: { ...process.env, DISPLAY: display } }, (error, stdout, stderr) => {
      if (error) {
        const failure = new Error(`${command} ${args.join(' ')}: ${stderr || error.message}`);
        reject(Object.assign(failure, { code: error.code, stderr }));
      } else resolve(stdout);
    });
  });
}

// The ids of the shown windows whose name (or, with `by: '--class'`, class) matches
// `pattern`. xdotool walks every window on the server and exits on the first X error, which a
// window that goes away meanwhile causes (GTK makes and drops short-lived windows as a program
// starts), so a walk that trips is made again; a walk that finds nothing answers [].
export async function visibleWindows(display, pattern, { by = '--name' } = {}) {
  for (let attempt = 1; ; attempt++) {
    try {
      const out = await x11(display, 'xdotool', ['search', '--onlyvisible', by, pattern]);
      return out.split('\n').filter(Boolean);
    } catch (error) {
      if (error.code === 1 && !error.stderr.trim()) return [];
      if (!/X Error/.test(error.stderr) || attempt === 20) throw error;
    }
  }
}

// The main window's geometry as the X server sees it.
export async function windowGeometry(display) {
  const out = await x11(display, 'xwininfo', ['-name', 'FenraOffice Hub']);
  const field = (name) => Number(new RegExp(`${name}:\\s+(-?\\d+)`).exec(out)[1]);
  return {
    id: /Window id: (0x[0-9a-f]+)/.exec(out)[1],
    x: field('Absolute upper-left X'),
    y: field('Absolute upper-left Y'),
    width: field('Width'),
    height: field('Height'),
  };
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Polls `probe` until it returns a truthy value, and answers that value. When the time is up
// it throws a TimeoutError naming what it waited for: `what`, a text or a function that gives
// one then (so it can say how things stood), or else the probe's own source. A wait that
// quietly answered null would let an unchecked caller carry on as if the thing had happened.
export async function eventually(probe, { timeout = 10000, interval = 50, what } = {}) {
  const deadline = Date.now() + timeout;
  let last;
  while (Date.now() < deadline) {
    last = await probe();
    if (last) return last;
    await sleep(interval);
  }
  let waitedFor = what ?? String(probe).replace(/\s+/g, ' ');
  if (typeof what === 'function') {
    try {
      waitedFor = await what(last);
    } catch (error) {
      waitedFor = `${String(probe).replace(/\s+/g, ' ')} (its description failed: ${error.message})`;
    }
  }
  let answer;
  try {
    answer = JSON.stringify(last) ?? String(last);
  } catch {
    answer = String(last);
  }
  const error = new Error(`gave up after ${timeout} ms waiting for ${waitedFor} (last answer: ${answer})`);
  error.name = 'TimeoutError';
  throw error;
}

// A private D-Bus session bus: the environment that names it, and a stop.
// A private session bus. With `refusing`, its policy refuses everyone the ownership of that
// name, as a desktop's policy may.
export async function startSessionBus(home, { refusing } = {}) {
  let config = ['--session'];
  if (refusing) {
    const file = path.join(home.dir, 'refusing-bus.conf');
    await writeFile(
      file,
      `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=${home.dir}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
  <policy context="mandatory">
    <deny own="${refusing}"/>
  </policy>
</busconfig>
`,
    );
    config = [`--config-file=${file}`];
  }
  const bus = spawn('dbus-daemon', [...config, '--nofork', '--print-address=1'], {
    env: { ...process.env, ...home.env },
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  const address = await new Promise((resolve, reject) => {
    let text = '';
    bus.stdout.on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve(text.trim());
    });
    bus.once('exit', (code) => reject(new Error(`dbus-daemon exited with ${code}`)));
  });
  return { address, env: { DBUS_SESSION_BUS_ADDRESS: address }, stop: () => stopProcess(bus) };
}

// A private D-Bus session with its own unlocked gnome-keyring: a real Secret Service that
// knows nothing of the user's. Returns the environment the program needs and a stop.
export async function startSecretService(home) {
  const bus = await startSessionBus(home);
  const env = bus.env;
  const keyring = spawn('gnome-keyring-daemon', ['--foreground', '--unlock', '--components=secrets'], {
    env: { ...process.env, ...home.env, ...env },
    stdio: ['pipe', 'ignore', 'ignore'],
  });
  // A non-empty password creates the login keyring and leaves it unlocked.
  keyring.stdin.end('fenra-test');
  const lookup = (attributes) =>
    new Promise((resolve) => {
      execFile(
        'secret-tool',
        ['lookup', ...attributes],
        { env: { ...process.env, ...home.env, ...env } },
        (error, stdout) => resolve(error ? null : stdout),
      );
    });
  const stop = async () => {
    await stopProcess(keyring);
    await bus.stop();
  };
  // Wait until the Secret Service answers on the bus.
  try {
    await eventually(
      () =>
        new Promise((resolve) => {
          execFile(
            'secret-tool',
            ['search', 'application', 'probe'],
            { env: { ...process.env, ...home.env, ...env } },
            (error, stdout, stderr) => resolve(!error || !/not provided|No such/.test(stderr)),
          );
        }),
      { timeout: 10000, what: 'the Secret Service to answer on the bus' },
    );
  } catch (error) {
    await stop();
    throw error;
  }
  return { env, lookup, stop };
}

// A stand-in for the account site on 127.0.0.1. `routes` maps "METHOD /path" to a handler
// (req, body) → {status, body, type, headers}; every request is recorded.
export async function startAccountSite(routes) {
  const requests = [];
  const server = http.createServer((req, res) => {
    let body = '';
    req.on('data', (chunk) => {
      body += chunk;
    });
    req.on('end', () => {
      requests.push({ method: req.method, url: req.url, headers: req.headers, body });
      const route = routes[`${req.method} ${req.url.split('?')[0]}`];
      const answer = route ? route(req, body) : { status: 404, body: { detail: 'not found' } };
      const text = typeof answer.body === 'string' ? answer.body : JSON.stringify(answer.body ?? null);
      res.writeHead(answer.status, { 'Content-Type': answer.type || 'application/json', ...answer.headers });
      res.end(answer.body === undefined ? '' : text);
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}`,
    requests,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

// The application identifier the program was built with (it names the settings directory).
export const appId = process.env.FENRA_APP_ID || 'com.fenraoffice.hub';

// Writes the settings file of a fixture home.
export async function writeSettings(home, settings) {
  const dir = path.join(home.env.XDG_CONFIG_HOME, appId);
  await mkdir(dir, { recursive: true });
  await writeFile(path.join(dir, 'settings.json'), JSON.stringify(settings, null, 2));
}

export async function readSettings(home) {
  try {
    return JSON.parse(await readFile(path.join(home.env.XDG_CONFIG_HOME, appId, 'settings.json'), 'utf8'));
  } catch {
    return null;
  }
}
