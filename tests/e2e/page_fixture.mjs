// A fixture home for the hub page's end-to-end tests: fake suite apps that record how they
// were started, documents with recent-file log lines pointing at them, and a fake browser
// opener. Plus a watch on the page for console errors and policy violations.
import { readFileSync } from 'node:fs';
import { appendFile, chmod, mkdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { eventually, inPage, invoke, makeHome } from './harness.mjs';
import { processIds } from './processes.mjs';

export const CATALOGUE = {
  lumo: { name: 'FenraLumo', description: 'Documents', ext: 'fnlu' },
  kaddo: { name: 'FenraKaddo', description: 'Spreadsheets', ext: 'fnka' },
  rivo: { name: 'FenraRivo', description: 'Presentations', ext: 'frsl' },
  zandu: { name: 'FenraZandu', description: 'Databases', ext: 'fnza' },
  oppi: { name: 'FenraOppi', description: 'References', ext: 'fnop' },
  yelt: { name: 'FenraYelt', description: 'Markdown', ext: 'md' },
  hollo: { name: 'FenraHollo', description: 'Projects', ext: null },
  gavro: { name: 'FenraGavro', description: 'PDF files', ext: 'pdf' },
};
export const SLUGS = Object.keys(CATALOGUE);

const recorder = (log) => `#!/bin/sh\nprintf '%s\\n' "$0 $*" >> '${log}'\n`;

// apps: slugs to install as fake executables in HOME/.local/bin (each records "$0 $*" in
// launches.log). broken: slugs whose file is there but cannot be executed.
export async function fixtureHome({ apps = [], broken = [] } = {}) {
  const home = await makeHome();
  const bin = path.join(home.dir, '.local/bin');
  const tools = path.join(home.dir, 'tools');
  const launches = path.join(home.dir, 'launches.log');
  const opened = path.join(home.dir, 'opened.log');
  await mkdir(bin, { recursive: true });
  await mkdir(tools, { recursive: true });
  for (const slug of apps) await installApp(home, slug);
  for (const slug of broken) {
    await writeFile(path.join(bin, `fenra${slug}`), recorder(launches), { mode: 0o644 });
  }
  await writeFile(path.join(tools, 'xdg-open'), recorder(opened), { mode: 0o755 });
  const recentDir = path.join(home.env.XDG_STATE_HOME, 'fenraoffice/recent');
  await mkdir(recentDir, { recursive: true });
  return {
    ...home,
    bin,
    recentDir,
    env: { ...home.env, PATH: `${tools}:${process.env.PATH}`, USER: 'ada lovelace-user', USERNAME: '' },
    launches: () => lines(launches),
    opened: () => lines(opened),
  };
}

export async function installApp(home, slug) {
  const file = path.join(home.dir, '.local/bin', `fenra${slug}`);
  await writeFile(file, recorder(path.join(home.dir, 'launches.log')), { mode: 0o755 });
  await chmod(file, 0o755);
}

async function lines(file) {
  try {
    return (await readFile(file, 'utf8')).split('\n').filter(Boolean);
  } catch {
    return [];
  }
}

// Writes a document and its log line: the app logs it as opened `minutesAgo` minutes ago.
// The document sits in `folder` under the home (Documents by default).
export async function addDocument(home, { app, file, title, minutesAgo = 5, folder = 'Documents' }) {
  const dir = path.join(home.dir, folder);
  await mkdir(dir, { recursive: true });
  const where = path.join(dir, file);
  if (app === 'oppi') await mkdir(where, { recursive: true });
  else await writeFile(where, 'fixture');
  const opened = new Date(Date.now() - minutesAgo * 60_000).toISOString();
  const line = JSON.stringify({ app, path: where, title, opened });
  await appendFile(path.join(home.recentDir, `${app}.jsonl`), `${line}\n`);
  return where;
}

// Adds a document for each [app, file, title] of `rows`, newest first: the first opened
// `first` minutes ago, each next one `step` minutes before the one above it. Answers their
// paths by title.
export async function addDocuments(home, rows, { first = 0, step }) {
  const paths = {};
  for (const [i, [app, file, title]] of rows.entries()) {
    paths[title] = await addDocument(home, { app, file, title, minutesAgo: first + i * step });
  }
  return paths;
}

// Records console errors, uncaught errors, unhandled rejections and policy violations from
// now on; `pageProblems` reads them back.
export async function watchPage(driver) {
  await driver.executeScript(`
    if (window.__pageProblems) return;
    const problems = window.__pageProblems = [];
    const original = console.error.bind(console);
    console.error = (...args) => { problems.push('console.error: ' + args.map(String).join(' ')); original(...args); };
    addEventListener('error', (e) => problems.push('error: ' + (e.message || e.target?.src || e.target?.href)), true);
    addEventListener('unhandledrejection', (e) => problems.push('unhandled rejection: ' + String(e.reason)));
    document.addEventListener('securitypolicyviolation',
      (e) => problems.push('policy: ' + e.violatedDirective + ' ' + e.blockedURI));`);
}

export function pageProblems(driver) {
  return driver.executeScript('return window.__pageProblems || [];');
}

// Waits for the page's first full render.
export async function pageReady(driver) {
  const answer = await inPage(driver, 'await window.FenraHubReady; return true;');
  if (answer.error) throw new Error(answer.error);
}

// Loads the page again and waits for its first render; the watch is set up anew.
export async function reloadPage(driver) {
  await driver.executeScript('location.reload();');
  await driver.wait(
    async () =>
      driver.executeScript(
        'return document.readyState === "complete" && !window.__pageProblems && !!window.FenraHubReady;',
      ),
    20000,
  );
  await pageReady(driver);
  await watchPage(driver);
}

export const visibleText = (driver, selector) =>
  driver.executeScript(
    'return Array.from(document.querySelectorAll(arguments[0]), (el) => el.innerText.trim());',
    selector,
  );

export const toastText = (driver) =>
  driver.executeScript(`
  const toast = document.getElementById('toast');
  return toast.classList.contains('show') ? toast.textContent : null;`);

// The text of the first toast starting with `prefix` that `action` brings up. A toast an
// earlier step left showing is hidden first, so that it cannot answer the wait.
export async function toastAfter(driver, action, prefix, { timeout = 30000 } = {}) {
  await driver.executeScript("document.getElementById('toast').classList.remove('show');");
  await action();
  return eventually(
    async () => {
      const shown = await toastText(driver);
      return shown?.startsWith(prefix) ? shown : null;
    },
    { timeout, what: `a toast that starts "${prefix}"` },
  );
}

// The fake apps and opener of `home` that are running now, by their command lines.
export function programsRunning(home) {
  const ours = [`${home.bin}/`, `${path.join(home.dir, 'tools')}/`];
  return processIds().filter((pid) => {
    try {
      const command = readFileSync(`/proc/${pid}/cmdline`, 'latin1');
      return ours.some((dir) => command.includes(dir));
    } catch {
      return false; // gone meanwhile
    }
  });
}

// Waits until what the page has asked of the program so far has been done, and answers the
// starts of the fake apps and of the opener recorded by then. Commands that touch documents
// (a launch, an open) answer from the program's workers, so first the page's own record of its
// commands in flight (FenraHubSettled) is awaited; the rest are handled on the program's main
// thread in the order sent and answered in that order, so a round trip then comes back once
// the page has taken every answer sent before it, and with them sent whatever command those
// answers lead to (a chosen file to open). A second pass waits for those, and for the page to
// take their answers (a toast). A launch is answered only once the program runs, and each fake
// program writes its one line and exits.
export async function settled(driver, home) {
  for (let pass = 0; pass < 2; pass++) {
    const answered = await inPage(driver, 'await window.FenraHubSettled(); return true;');
    if (answered.error) throw new Error(`the page's commands did not settle: ${answered.error}`);
    const answer = await invoke(driver, 'titlebar_default');
    if ('err' in answer) throw new Error(`the round trip failed: ${answer.err}`);
  }
  await eventually(() => programsRunning(home).length === 0, {
    what: 'the started fake programs to record themselves',
  });
  return { launches: await home.launches(), opened: await home.opened() };
}

// Every app installed and thirty-five documents, one app after another (five for each app
// with a log), seven minutes apart: more than the thirty rows the program lists.
export async function fullHome() {
  const home = await fixtureHome({ apps: SLUGS });
  const withLogs = SLUGS.filter((slug) => CATALOGUE[slug].ext);
  for (let i = 0; i < 35; i++) {
    const app = withLogs[i % withLogs.length];
    await addDocument(home, {
      app,
      file: `doc${i}.${CATALOGUE[app].ext}`,
      title: `Document ${i}`,
      minutesAgo: i * 7,
    });
  }
  return home;
}
