// What a screen reader finds in the hub: the program started with an accessibility bus
// (at-spi2-core) on a private session bus, its tree read through AT-SPI (pyatspi) as an
// assistive technology reads it. Every control has a role and a name, the account dialog is
// a dialog, and the recent table is a polite live region whose minute tick is kept quiet.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { appId, eventually, launchHub, root, startSessionBus, stopProcess } from './harness.mjs';
import { addDocument, fixtureHome, pageReady } from './page_fixture.mjs';

const TREE = path.join(root, 'tests/e2e/fixtures/atspi_tree.py');
// The name the program's toolkit gives itself on the accessibility bus.
const APP = appId;
// Roles a person operates; each needs a name a screen reader can say.
const CONTROLS = new Set([
  'push button',
  'toggle button',
  'link',
  'menu item',
  'entry',
  'password text',
  'check box',
  'radio button',
  'combo box',
  'spin button',
  'slider',
  'separator',
  'table row',
]);

describe('the accessibility tree through AT-SPI', () => {
  let hub;
  let home;
  let bus;
  let display;

  const readTree = () =>
    new Promise((resolve, reject) => {
      execFile(
        '/usr/bin/python3',
        [TREE, APP],
        {
          env: { ...process.env, ...home.env, DISPLAY: display, DBUS_SESSION_BUS_ADDRESS: bus.address },
          maxBuffer: 64 * 1024 * 1024,
          timeout: 60000,
        },
        (error, stdout, stderr) =>
          error ? reject(new Error(`${error.message}\n${stderr}`)) : resolve(JSON.parse(stdout)),
      );
    });

  // The tree once the page's document is in it (the web content joins the tree after the
  // window shows).
  const pageTree = async (probe) => {
    let last;
    const found = await eventually(
      async () => {
        last = await readTree();
        return Array.isArray(last) && probe(last) ? last : null;
      },
      {
        timeout: 30000,
        interval: 500,
        what: () => `the page to show in the tree, which reads: ${JSON.stringify(last).slice(0, 2000)}`,
      },
    );
    return found;
  };

  before(async () => {
    home = await fixtureHome({ apps: ['lumo', 'kaddo'] });
    await addDocument(home, { app: 'lumo', file: 'plan.fnlu', title: 'Plan', minutesAgo: 3 });
    await addDocument(home, { app: 'kaddo', file: 'budget.fnka', title: 'Budget', minutesAgo: 9 });
    await writeFile(
      path.join(home.env.XDG_CONFIG_HOME, 'user-dirs.dirs'),
      'XDG_TEMPLATES_DIR="$HOME/Templates"\n',
    );
    await mkdir(path.join(home.dir, 'Templates'));
    await writeFile(path.join(home.dir, 'Templates/Invoice.fnka'), 'template');
    // A private session bus; on the test's display, the accessibility bus launched on it.
    bus = await startSessionBus(home);
    let launcher;
    hub = await launchHub({
      home,
      screen: { width: 1600, height: 1000 },
      env: { ...home.env, DBUS_SESSION_BUS_ADDRESS: bus.address, NO_AT_BRIDGE: null, GTK_A11Y: null },
      async onDisplay(shown) {
        display = shown;
        launcher = spawn('/usr/libexec/at-spi-bus-launcher', ['--launch-immediately'], {
          env: { ...process.env, ...home.env, DISPLAY: shown, DBUS_SESSION_BUS_ADDRESS: bus.address },
          stdio: 'ignore',
        });
        return { stop: () => stopProcess(launcher) };
      },
    });
    await pageReady(hub.driver);
  });
  after(async () => {
    await hub?.close();
    await bus?.stop();
    await home?.remove();
  });

  test('every control in the window has a role and a name', async () => {
    const tree = await pageTree((nodes) => nodes.some((n) => n.name === 'Open Plan'));
    const controls = tree.filter((n) => CONTROLS.has(n.role) && n.states.includes('showing'));
    const unnamed = controls.filter((n) => n.name.trim() === '').map((n) => `${n.role} at ${n.path}`);
    assert.deepEqual(unnamed, []);
    const names = new Set(controls.map((n) => `${n.role}: ${n.name}`));
    for (const expected of [
      'push button: Open Plan',
      'push button: Forget Plan',
      'toggle button: Add to starred',
      'table row: Open Plan',
      'push button: Close',
      'entry: Search documents and apps',
      'separator: Resize the sidebar',
    ]) {
      assert.ok(names.has(expected), `${expected} is not in ${[...names].join(' | ')}`);
    }
  });

  test('the recent table is a polite live region; its times are not read out on each tick', async () => {
    const tree = await pageTree((nodes) => nodes.some((n) => n.name === 'Open Plan'));
    const region = tree.find((n) => n.attributes.live === 'polite' && n.name === 'Recent Documents');
    assert.ok(region, 'no polite live region named Recent Documents');
    const rows = tree.filter((n) => n.path.startsWith(`${region.path}/`) && n.name.startsWith('Open '));
    assert.ok(rows.length >= 2, `rows under the region: ${rows.map((r) => r.name)}`);
    const quiet = tree.filter((n) => n.path.startsWith(`${region.path}/`) && n.attributes.live === 'off');
    assert.ok(quiet.length >= 2, 'the time cells are not marked off');
  });

  test('the account dialog is a dialog with a name', async () => {
    await hub.driver.executeScript('document.getElementById("profileButton").click();');
    const tree = await pageTree((nodes) => nodes.some((n) => n.role === 'dialog'));
    const dialogs = tree.filter((n) => n.role === 'dialog').map((n) => n.name);
    assert.deepEqual(dialogs, ['Your account']);
    await hub.driver.executeScript('document.getElementById("accountDialog").close();');
  });

  test('the Templates view is a named list whose Use buttons are named after their template', async () => {
    await hub.driver.executeScript('document.querySelector(\'.nav-link[data-action="templates"]\').click();');
    const tree = await pageTree((nodes) => nodes.some((n) => n.name === 'Use Invoice.fnka'));
    const controls = tree.filter((n) => CONTROLS.has(n.role) && n.states.includes('showing'));
    assert.deepEqual(
      controls.filter((n) => n.name.trim() === '').map((n) => `${n.role} at ${n.path}`),
      [],
    );
    const button = tree.find((n) => n.role === 'push button' && n.name === 'Use Invoice.fnka');
    const list = tree.find((n) => n.role === 'list' && n.name === 'Templates');
    assert.ok(
      list,
      `no list named Templates above the button: ${JSON.stringify(
        tree.filter((n) => button.path.startsWith(n.path)).map((n) => [n.role, n.name, n.path]),
      )}`,
    );
    assert.ok(button.path.startsWith(`${list.path}/`), 'the Use button is not in the list');
    const region = tree.find((n) => n.role === 'landmark' && n.name === 'Templates');
    assert.ok(
      region && list.path.startsWith(`${region.path}/`),
      'the list is not in a region named Templates',
    );
    assert.ok(button.states.includes('focusable'), 'the Use button cannot take the focus');
    await hub.driver.executeScript('document.querySelector(\'.nav-link[data-action="home"]\').click();');
  });

  test('the row menu is a menu of named items', async () => {
    await hub.driver.executeScript(`
      const row = document.querySelector('.recent-row');
      row.focus();
      row.dispatchEvent(new KeyboardEvent('keydown', { key: 'F10', shiftKey: true, bubbles: true }));`);
    const tree = await pageTree((nodes) => nodes.some((n) => n.role === 'menu'));
    const menu = tree.find((n) => n.role === 'menu');
    const items = tree
      .filter((n) => n.path.startsWith(`${menu.path}/`) && n.role === 'menu item')
      .map((n) => n.name);
    assert.deepEqual(items, ['Open', 'Show in Files', 'Copy path', 'Add to starred', 'Forget']);
    await hub.driver.executeScript(
      'document.activeElement.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));',
    );
  });

  test('the List/Grid switch is a pair of named radio buttons; the grid keeps named rows and their buttons', async () => {
    await hub.driver.executeScript('document.querySelector(\'[data-layout="grid"]\').click();');
    const tree = await pageTree((nodes) =>
      nodes.some((n) => n.role === 'radio button' && n.name === 'Grid' && n.states.includes('checked')),
    );
    const radios = tree
      .filter((n) => n.role === 'radio button' && ['List', 'Grid'].includes(n.name))
      .map((n) => `${n.name}${n.states.includes('checked') ? ' (checked)' : ''}`);
    assert.deepEqual(radios, ['List', 'Grid (checked)']);
    const controls = tree.filter((n) => CONTROLS.has(n.role) && n.states.includes('showing'));
    assert.deepEqual(
      controls.filter((n) => n.name.trim() === '').map((n) => `${n.role} at ${n.path}`),
      [],
    );
    const region = tree.find((n) => n.attributes.live === 'polite' && n.name === 'Recent Documents');
    const names = new Set(
      tree.filter((n) => n.path.startsWith(`${region.path}/`)).map((n) => `${n.role}: ${n.name}`),
    );
    for (const expected of [
      'table row: Open Plan',
      'table row: Open Budget',
      'push button: Open Plan',
      'push button: Forget Plan',
      'toggle button: Add to starred',
    ]) {
      assert.ok(names.has(expected), `${expected} is not in the grid: ${[...names].join(' | ')}`);
    }
    await hub.driver.executeScript('document.querySelector(\'[data-layout="list"]\').click();');
  });
});
