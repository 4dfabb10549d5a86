// Opening a file from the hub page and dropping files on its window, in the real engine
// against the real program: "Open…" and Ctrl+O through the desktop's own file chooser, the
// drop target through a real drag from another program and through the host's events, the
// message a drop leaves, and the page never taking a drop itself.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { Key } from 'selenium-webdriver';
import { mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { dragOntoHub } from './drag_source.mjs';
import { eventually, inPage, invoke, visibleWindows, x11 } from './harness.mjs';
import { poll } from './processes.mjs';
import { addDocument, fixtureHome, pageProblems, settled, toastAfter, toastText } from './page_fixture.mjs';
import { suiteSession } from './session.mjs';

// The events the native drop handler sends the page.
const DRAG_ENTER = 'file-drag-enter';
const DRAG_LEAVE = 'file-drag-leave';
const DROP_RESULT = 'file-drop';

describe('opening files from the hub page', () => {
  let hub;
  let home;
  // Sends a host event to the page the way the native side does: through the window's emit.
  const hostEvent = async (event, payload = null) => {
    const answer = await inPage(
      hub.driver,
      'await __HOST__.event.emit(arguments[0], arguments[1]);',
      event,
      payload,
    );
    assert.equal(answer.error, undefined, `${event}: ${answer.error}`);
  };
  const dropTarget = () =>
    hub.driver.executeScript(`
    const target = document.getElementById('dropTarget');
    const box = target.getBoundingClientRect();
    return { shown: getComputedStyle(target).display !== 'none', text: target.innerText.trim(),
             left: box.left, top: box.top, right: innerWidth - box.right, bottom: innerHeight - box.bottom };`);
  const hideToast = () =>
    hub.driver.executeScript("document.getElementById('toast').classList.remove('show');");
  const press = (...keys) =>
    hub.driver
      .actions()
      .sendKeys(...keys)
      .perform();
  // A key pressed while a modifier is held down.
  const withKey = (modifier, key) =>
    hub.driver.actions().keyDown(modifier).sendKeys(key).keyUp(modifier).perform();

  suiteSession((session) => ({ hub, home } = session), {
    home: () => fixtureHome({ apps: ['lumo'] }),
    async prepare(started) {
      const config = started.home.env.XDG_CONFIG_HOME;
      // The chooser then opens on a folder rather than on a list of the files chosen
      // before, where the location bar would not take a typed path the same way.
      await mkdir(path.join(config, 'gtk-3.0'), { recursive: true });
      await writeFile(
        path.join(config, 'gtk-3.0/settings.ini'),
        '[Settings]\ngtk-recent-files-enabled=false\n',
      );
      await addDocument(started.home, { app: 'lumo', file: 'plan.fnlu', title: 'Plan' });
    },
    screen: { width: 1600, height: 1000 },
    watch: true,
  });

  test('"Open…" sits in the Recent Documents header and names its shortcut', async () => {
    assert.deepEqual(
      await hub.driver.executeScript(`
      const button = document.getElementById('openDocumentButton');
      return { heading: button.closest('.section-heading').querySelector('h2').textContent,
               text: button.textContent, keys: button.getAttribute('aria-keyshortcuts'), title: button.title };`),
      {
        heading: 'Recent Documents',
        text: 'Open…',
        keys: 'Control+O',
        title: 'Open a file (Ctrl+O)',
      },
    );
  });

  // The desktop's file chooser, for real (GTK's own dialog: there is no portal here). Its
  // location bar takes a typed path; null presses Escape. Answers once the chooser is gone.
  const chooserWindow = async () => (await visibleWindows(hub.display, '^Open a document$'))[0] ?? null;
  const choose = async (file) => {
    const dialog = await poll(chooserWindow, 'the file chooser');
    await x11(hub.display, 'xdotool', ['windowfocus', '--sync', dialog]);
    if (file === null) {
      await x11(hub.display, 'xdotool', ['key', 'Escape']);
    } else {
      await x11(hub.display, 'xdotool', ['key', '--clearmodifiers', 'ctrl+l']);
      await x11(hub.display, 'xdotool', ['type', '--delay', '20', file]);
      await x11(hub.display, 'xdotool', ['key', 'Return']);
    }
    await poll(async () => (await chooserWindow()) === null, 'the file chooser to close');
  };
  const openers = {
    '"Open…"': () => hub.driver.findElement({ id: 'openDocumentButton' }).click(),
    'Ctrl+O': async () => {
      await hub.driver.executeScript('document.querySelector(".brand").focus();');
      await withKey(Key.CONTROL, 'o');
    },
  };

  test('"Open…" and Ctrl+O open the chosen file in its app, with nothing to say', async () => {
    for (const [name, open] of Object.entries(openers)) {
      const file = path.join(
        home.dir,
        'Documents',
        `chosen by ${name === 'Ctrl+O' ? 'keys' : 'button'}.fnlu`,
      );
      await writeFile(file, 'fixture');
      const before = (await home.launches()).length;
      await hideToast();
      await open();
      await choose(file);
      await eventually(async () => (await home.launches()).length > before, {
        what: `${name} to open the file`,
      });
      assert.deepEqual(
        (await settled(hub.driver, home)).launches.slice(before),
        [`${path.join(home.bin, 'fenralumo')} ${file}`],
        name,
      );
      assert.equal(await toastText(hub.driver), null, name);
    }
  });

  test("a chosen file that no installed app opens gets the program's message", async () => {
    const file = path.join(home.dir, 'Documents', 'notes.txt');
    await writeFile(file, 'fixture');
    const answer = await invoke(hub.driver, 'open_document', { path: file });
    const expected = answer.err ?? answer.ok;
    assert.equal(typeof expected, 'string', 'the program refuses the file with a sentence');
    for (const [name, open] of Object.entries(openers)) {
      const shown = toastAfter(hub.driver, open, expected);
      await choose(file);
      assert.equal(await shown, expected, name);
    }
    assert.ok(!(await home.launches()).some((line) => line.includes('notes.txt')), 'nothing started');
  });

  test('Escape in the chooser opens nothing and says nothing', async () => {
    const before = (await home.launches()).length;
    await hideToast();
    await openers['"Open…"']();
    await choose(null);
    const { launches } = await settled(hub.driver, home);
    assert.equal(await toastText(hub.driver), null);
    assert.equal(launches.length, before);
  });

  test('Ctrl+O does nothing while the account dialog is open', async () => {
    await hub.driver.findElement({ id: 'profileButton' }).click();
    try {
      await hideToast();
      await withKey(Key.CONTROL, 'o');
      await settled(hub.driver, home);
      assert.equal(await chooserWindow(), null, 'the file chooser opened');
      assert.equal(await toastText(hub.driver), null);
    } finally {
      await hub.driver.executeScript("document.querySelector('.dialog-close').click();");
    }
  });

  test('a file over the window shows the drop target over the whole page; leaving hides it', async () => {
    assert.equal((await dropTarget()).shown, false);
    await hostEvent(DRAG_ENTER);
    assert.ok(await eventually(async () => (await dropTarget()).shown));
    assert.deepEqual(await dropTarget(), {
      shown: true,
      text: 'Drop files to open them\nEach file opens in its FenraOffice app.',
      left: 8,
      top: 8,
      right: 8,
      bottom: 8,
    });
    // The target lets the pointer through to the page below it.
    assert.equal(
      await hub.driver.executeScript(`
      const row = document.querySelector('.recent-row').getBoundingClientRect();
      return document.elementFromPoint(row.left + row.width / 2, row.top + row.height / 2)
        .closest('.recent-row') !== null;`),
      true,
    );
    await hostEvent(DRAG_LEAVE);
    assert.ok(await eventually(async () => !(await dropTarget()).shown));
  });

  test('a drop result hides the target and shows its message as text, or nothing', async () => {
    const message = 'No installed app opens <b>notes.txt</b>.';
    for (const [payload, shown] of [
      [{ opened: 0, message }, message],
      [{ opened: 2, message: null }, null],
    ]) {
      await hideToast();
      await hostEvent(DRAG_ENTER);
      assert.ok(await eventually(async () => (await dropTarget()).shown));
      await hostEvent(DROP_RESULT, payload);
      assert.ok(await eventually(async () => !(await dropTarget()).shown));
      if (shown) assert.equal(await eventually(() => toastText(hub.driver)), shown);
      else {
        await settled(hub.driver, home);
        assert.equal(await toastText(hub.driver), null);
      }
    }
    assert.equal(await hub.driver.executeScript("return document.querySelectorAll('#toast *').length;"), 0);
  });

  test("the page refuses the engine's own handling of dragged files and addresses, not of text", async () => {
    const before = (await home.launches()).length;
    const refused = await hub.driver.executeScript(`
      const send = (target, type, fill) => {
        const data = new DataTransfer();
        fill(data);
        const event = new DragEvent(type, { dataTransfer: data, bubbles: true, cancelable: true });
        target.dispatchEvent(event);
        return event.defaultPrevented;
      };
      const row = document.querySelector('.recent-row');
      const search = document.getElementById('search');
      const kinds = {
        file: (data) => data.items.add(new File(['x'], 'notes.fnlu', { type: 'text/plain' })),
        address: (data) => data.setData('text/uri-list', 'file:///tmp/notes.fnlu'),
        text: (data) => data.setData('text/plain', 'budget'),
      };
      const answer = {};
      for (const [kind, fill] of Object.entries(kinds)) {
        for (const [where, target] of [['row', row], ['search', search]]) {
          answer[kind + ' on ' + where] = [send(target, 'dragover', fill), send(target, 'drop', fill)];
        }
      }
      return answer;`);
    // Refused (the default prevented), the engine neither opens the file or address in place
    // of the page nor lets the row see a click; text still drops into the search box.
    assert.deepEqual(refused, {
      'file on row': [true, true],
      'file on search': [true, true],
      'address on row': [true, true],
      'address on search': [true, true],
      'text on row': [false, false],
      'text on search': [false, false],
    });
    assert.equal((await settled(hub.driver, home)).launches.length, before);
  });

  test('a real drag from another program shows the drop target until the drop; what opens says nothing', async () => {
    const file = path.join(home.dir, 'Documents', 'dropped.fnlu');
    await writeFile(file, 'fixture');
    const before = (await home.launches()).length;
    await hideToast();
    await dragOntoHub(hub, `file://${file}\r\n`, async () => {
      assert.ok(await eventually(async () => (await dropTarget()).shown), 'shown while over the window');
    });
    assert.ok(await eventually(async () => !(await dropTarget()).shown), 'hidden after the drop');
    // The program starts what was dropped and then tells the page, in one step.
    await eventually(async () => (await home.launches()).length > before, {
      what: 'the dropped file to open',
    });
    assert.deepEqual((await settled(hub.driver, home)).launches.slice(before), [
      `${path.join(home.bin, 'fenralumo')} ${file}`,
    ]);
    assert.equal(await toastText(hub.driver), null);
  });

  test('a real drop of a remote address opens nothing and says why once', async () => {
    const before = (await home.launches()).length;
    const shown = toastAfter(
      hub.driver,
      () => dragOntoHub(hub, 'https://example.com/paper.pdf\r\n'),
      'Only files on this computer',
    );
    assert.equal(await shown, 'Only files on this computer can be opened.');
    assert.equal((await dropTarget()).shown, false);
    assert.equal((await settled(hub.driver, home)).launches.length, before);
  });

  test('no console error and no policy violation along the way', async () => {
    assert.deepEqual(await pageProblems(hub.driver), []);
  });
});
