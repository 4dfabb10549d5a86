// The recent table as a keyboard and screen-reader user meets it, in the real engine against
// the real program: one row in the Tab order, the arrow keys, Home, End and Delete, Enter and
// Space, where the focus goes when its row goes, the row menu, and a live region that is not
// read out again when only the relative times move on.
import { beforeEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { rm } from 'node:fs/promises';
import path from 'node:path';
import { Key } from 'selenium-webdriver';
import { eventually, inPage, x11 } from './harness.mjs';
import { addDocuments, fixtureHome, pageProblems, settled, toastText } from './page_fixture.mjs';
import { suiteSession } from './session.mjs';

// What has the focus: a row (by title), a control in a row (kind and row title), the menu's
// entry, the table itself, or the tag of anything else.
const focused = (driver) =>
  driver.executeScript(`
  const el = document.activeElement;
  const row = el.closest('.recent-row');
  const title = row ? row.querySelector('.doc strong').textContent : null;
  if (el.matches('.recent-row')) return 'row ' + title;
  if (row) return el.className.split(' ')[0] + ' ' + title;
  if (el.matches('[role="menuitem"]')) return 'menuitem ' + el.textContent;
  if (el.id) return '#' + el.id;
  return el.tagName.toLowerCase();`);

const titles = (driver) =>
  driver.executeScript(
    "return Array.from(document.querySelectorAll('#recentTable .recent-row .doc strong'), (s) => s.textContent);",
  );

// The rows and buttons of the table that Tab stops at.
const tabStops = (driver) =>
  driver.executeScript(`
  return Array.from(document.querySelectorAll('#recentTable [tabindex]'))
    .filter((el) => el.tabIndex >= 0 && el.closest('.recent-row'))
    .map((el) => (el.matches('.recent-row') ? 'row' : el.className.split(' ')[0]) + ' ' +
      el.closest('.recent-row').querySelector('.doc strong').textContent);`);

const menuState = (driver) =>
  driver.executeScript(`
  const menu = document.querySelector('.row-menu');
  if (!menu || menu.hidden) return null;
  return { role: menu.getAttribute('role'), label: menu.getAttribute('aria-label'),
    items: Array.from(menu.children, (item) => item.getAttribute('role') + ' ' + item.textContent) };`);

describe('the recent table from the keyboard', () => {
  let hub;
  let home;
  const docs = {};
  const press = async (...keys) => {
    const key = keys.pop();
    let actions = hub.driver.actions();
    for (const modifier of keys) actions = actions.keyDown(modifier);
    actions = actions.sendKeys(key);
    for (const modifier of keys.reverse()) actions = actions.keyUp(modifier);
    await actions.perform();
  };
  const focusRow = (title) =>
    hub.driver.executeScript(
      `Array.from(document.querySelectorAll('.recent-row')).find((row) =>
        row.querySelector('.doc strong').textContent === arguments[0]).focus();`,
      title,
    );
  const waitForToast = async (expected) =>
    assert.equal(
      await eventually(async () => {
        const shown = await toastText(hub.driver);
        return shown === expected ? shown : null;
      }),
      expected,
    );

  // One to Seven, newest first, Lumo's and Kaddo's in turn.
  const list = ['One', 'Two', 'Three', 'Four', 'Five', 'Six', 'Seven'].map((title, i) => {
    const [app, ext] = i % 2 ? ['kaddo', 'fnka'] : ['lumo', 'fnlu'];
    return [app, `${title.toLowerCase()}.${ext}`, title];
  });
  suiteSession((session) => ({ hub, home } = session), {
    home: () => fixtureHome({ apps: ['lumo', 'kaddo'] }),
    async prepare(started) {
      Object.assign(docs, await addDocuments(started.home, list, { first: 2, step: 3 }));
    },
    screen: { width: 1600, height: 1000 },
    watch: true,
  });
  beforeEach(async () => {
    await hub.driver.executeScript("document.getElementById('toast').classList.remove('show');");
  });

  test('one row is in the Tab order; the arrows, Home and End move it', async () => {
    assert.deepEqual(await tabStops(hub.driver), ['row One', 'star One', 'forget One', 'open One']);
    // Tab from the app chips, the stop before the table, lands on the row.
    await hub.driver.executeScript(
      'document.querySelector(\'#recentFilter [aria-checked="true"]\').focus();',
    );
    await press(Key.TAB);
    assert.equal(await focused(hub.driver), 'row One');
    for (const [key, expected] of [
      [Key.ARROW_DOWN, 'row Two'],
      [Key.ARROW_DOWN, 'row Three'],
      [Key.ARROW_UP, 'row Two'],
      [Key.END, 'row Seven'],
      [Key.ARROW_DOWN, 'row Seven'],
      [Key.HOME, 'row One'],
      [Key.ARROW_UP, 'row One'],
      [Key.ARROW_DOWN, 'row Two'],
    ]) {
      await press(key);
      assert.equal(await focused(hub.driver), expected);
    }
    assert.deepEqual(await tabStops(hub.driver), ['row Two', 'star Two', 'forget Two', 'open Two']);
    // From a row's own button the arrows go on to the next row.
    await press(Key.TAB);
    assert.equal(await focused(hub.driver), 'star Two');
    await press(Key.ARROW_DOWN);
    assert.equal(await focused(hub.driver), 'row Three');
    // Shift+Tab from the row leaves the table at once.
    await press(Key.SHIFT, Key.TAB);
    assert.equal(
      await hub.driver.executeScript('return document.activeElement.closest("#recentTable") === null;'),
      true,
    );
  });

  test('Space on a row opens its document once', async () => {
    const before = (await home.launches()).length;
    await focusRow('Three');
    await press(Key.SPACE);
    assert.deepEqual((await settled(hub.driver, home)).launches.slice(before), [
      `${path.join(home.bin, 'fenralumo')} ${docs.Three}`,
    ]);
    // Space did not scroll the page either.
    assert.equal(
      await hub.driver.executeScript('return document.querySelector(".content-grid").scrollTop;'),
      0,
    );
  });

  test('Forget by Enter on its button keeps the focus in the table: the next row, or the one before', async () => {
    await hub.driver.executeScript(
      `Array.from(document.querySelectorAll('.recent-row')).find((row) =>
        row.querySelector('.doc strong').textContent === 'Two').querySelector('.forget').focus();`,
    );
    await press(Key.ENTER);
    await waitForToast('Removed from recent documents.');
    assert.deepEqual(await titles(hub.driver), ['One', 'Three', 'Four', 'Five', 'Six', 'Seven']);
    assert.equal(await focused(hub.driver), 'row Three');
    assert.deepEqual(await tabStops(hub.driver), ['row Three', 'star Three', 'forget Three', 'open Three']);

    // Delete on the last row forgets it; the row before takes the focus.
    await focusRow('Seven');
    await press(Key.DELETE);
    // The first forget's toast may still show the same words: wait for the row to go instead.
    assert.ok(await eventually(async () => !(await titles(hub.driver)).includes('Seven')));
    assert.deepEqual(await titles(hub.driver), ['One', 'Three', 'Four', 'Five', 'Six']);
    assert.equal(await focused(hub.driver), 'row Six');
  });

  test('a refresh that drops the focused row hands the focus to the next one', async () => {
    await focusRow('Four');
    await rm(docs.Four);
    await hub.driver.executeScript('window.dispatchEvent(new Event("focus"));');
    assert.ok(await eventually(async () => !(await titles(hub.driver)).includes('Four')));
    assert.equal(await focused(hub.driver), 'row Five');
  });

  test('un-starring in the Starred view moves the focus on, and to the table when none is left', async () => {
    for (const title of ['One', 'Three']) {
      await focusRow(title);
      await press(Key.TAB);
      assert.equal(await focused(hub.driver), `star ${title}`);
      await press(Key.ENTER);
    }
    await hub.driver.executeScript('document.querySelector(\'.nav-link[data-action="starred"]\').click();');
    assert.deepEqual(await titles(hub.driver), ['One', 'Three']);
    await focusRow('One');
    await press(Key.TAB);
    await press(Key.ENTER);
    assert.deepEqual(await titles(hub.driver), ['Three']);
    assert.equal(await focused(hub.driver), 'row Three');
    await press(Key.TAB);
    await press(Key.ENTER);
    assert.deepEqual(await titles(hub.driver), []);
    assert.equal(await focused(hub.driver), '#recentTable');
    await hub.driver.executeScript('document.querySelector(\'.nav-link[data-action="recent"]\').click();');
  });

  test('the row menu: right click, the Menu key and Shift+F10; arrows, Escape back to the row', async () => {
    const expected = (starred) => ({
      role: 'menu',
      label: 'Five',
      items: [
        'menuitem Open',
        'menuitem Show in Files',
        'menuitem Copy path',
        `menuitem ${starred ? 'Remove from' : 'Add to'} starred`,
        'menuitem Forget',
      ],
    });
    const row = await hub.driver.executeScript(
      `return Array.from(document.querySelectorAll('.recent-row')).find((row) =>
        row.querySelector('.doc strong').textContent === 'Five');`,
    );
    await hub.driver.actions().contextClick(row).perform();
    assert.deepEqual(await menuState(hub.driver), expected(false));
    assert.equal(await focused(hub.driver), 'menuitem Open');
    for (const [key, expectedFocus] of [
      [Key.ARROW_DOWN, 'menuitem Show in Files'],
      [Key.END, 'menuitem Forget'],
      [Key.ARROW_DOWN, 'menuitem Open'],
      [Key.ARROW_UP, 'menuitem Forget'],
      [Key.HOME, 'menuitem Open'],
    ]) {
      await press(key);
      assert.equal(await focused(hub.driver), expectedFocus);
    }
    await press(Key.ESCAPE);
    assert.equal(await menuState(hub.driver), null);
    assert.equal(await focused(hub.driver), 'row Five');

    // Shift+F10 on the row; Add to starred by the keyboard stars it and the focus comes back.
    await press(Key.SHIFT, Key.F10);
    assert.deepEqual(await menuState(hub.driver), expected(false));
    await press(Key.ARROW_DOWN);
    await press(Key.ARROW_DOWN);
    await press(Key.ARROW_DOWN);
    assert.equal(await focused(hub.driver), 'menuitem Add to starred');
    await press(Key.ENTER);
    assert.equal(await menuState(hub.driver), null);
    assert.equal(await focused(hub.driver), 'row Five');
    assert.equal(
      await hub.driver.executeScript('return localStorage.getItem("fenraoffice.hub.starred");'),
      '["lumo:five.fnlu"]',
    );

    // The keyboard's Menu key, pressed for real on the X server.
    await x11(hub.display, 'xdotool', ['key', 'Menu']);
    assert.ok(await eventually(() => menuState(hub.driver)), 'the Menu key opened no menu');
    assert.deepEqual(await menuState(hub.driver), expected(true));
    await press(Key.TAB);
    assert.equal(await menuState(hub.driver), null);
    assert.equal(await focused(hub.driver), 'row Five');
  });

  test('the menu copies the path, shows the document in Files, and forgets', async () => {
    const choose = async (title, entry) => {
      await focusRow(title);
      await press(Key.SHIFT, Key.F10);
      await hub.driver.executeScript(
        `Array.from(document.querySelectorAll('.row-menu [role="menuitem"]')).find((item) =>
          item.textContent === arguments[0]).focus();`,
        entry,
      );
      await press(Key.ENTER);
    };
    await choose('Six', 'Copy path');
    await waitForToast('Path copied.');
    assert.equal(await focused(hub.driver), 'row Six');
    // What the clipboard holds, pasted into a field put in the page for the purpose (the page
    // may write the clipboard, not read it).
    await hub.driver.executeScript(`
      const field = document.createElement('textarea');
      field.id = 'pasteProbe';
      document.querySelector('.welcome').append(field);`);
    await (await hub.driver.findElement({ id: 'pasteProbe' })).click();
    await hub.driver.actions().keyDown(Key.CONTROL).sendKeys('v').keyUp(Key.CONTROL).perform();
    const pasted = await eventually(() =>
      hub.driver.executeScript('return document.getElementById("pasteProbe").value;'),
    );
    await hub.driver.executeScript('document.getElementById("pasteProbe").remove();');
    assert.equal(pasted, docs.Six);

    // No file manager answers on the session bus here, so the fixture's opener receives the
    // document's folder.
    // The copy's toast may still be showing; only what Show in Files brings counts.
    await hub.driver.executeScript("document.getElementById('toast').classList.remove('show');");
    await choose('Six', 'Show in Files');
    const outcome = await eventually(async () => {
      const shown = await toastText(hub.driver);
      if (shown) return shown;
      const opened = await home.opened();
      return opened.length ? `opened ${opened.at(-1)}` : null;
    });
    assert.ok(outcome?.includes(path.dirname(docs.Six)), String(outcome));

    await choose('Six', 'Forget');
    await waitForToast('Removed from recent documents.');
    assert.ok(!(await titles(hub.driver)).includes('Six'));
    assert.equal(await focused(hub.driver), 'row Five');
  });

  test('the live region is rewritten only when rows change; the minute tick touches only times', async () => {
    const watch = () =>
      hub.driver.executeScript(`
      const table = document.getElementById('recentTable');
      window.__rowsBefore = Array.from(table.querySelectorAll('.recent-row'));
      window.__changes = [];
      window.__observer = new MutationObserver((records) => window.__changes.push(...records));
      window.__observer.observe(table, { childList: true, subtree: true, characterData: true, attributes: true });`);
    const changes = () =>
      hub.driver.executeScript(`
      window.__observer.takeRecords().forEach((r) => window.__changes.push(r));
      window.__observer.disconnect();
      const rows = Array.from(document.querySelectorAll('#recentTable .recent-row'));
      return {
        sameRows: rows.length === window.__rowsBefore.length && rows.every((r, i) => r === window.__rowsBefore[i]),
        // Where each change happened: inside a cell that is not read out, or elsewhere.
        places: window.__changes.map((r) => {
          const node = r.target.nodeType === 1 ? r.target : r.target.parentElement;
          return node.closest('[aria-live="off"]') ? 'quiet ' + r.type : r.type + ' ' + (node.className || node.id);
        }),
        times: Array.from(document.querySelectorAll('#recentTable .opened'), (c) => c.textContent),
      };`);
    const refresh = () =>
      inPage(
        hub.driver,
        // The program answers in order, so a command sent after the refresh's own comes back
        // once the refresh has rendered; a frame later any layout it brought has settled.
        `window.dispatchEvent(new Event('focus'));
         await __HOST__.core.invoke('titlebar_default');
         await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));`,
      );

    await watch();
    await refresh();
    const unchanged = await changes();
    assert.deepEqual(unchanged.places, [], 'a refresh that changed nothing rewrote the table');

    await watch();
    // An hour later, as the clock of the page sees it.
    await hub.driver.executeScript(`
      const now = Date.now.bind(Date);
      Date.now = () => now() + 3_600_000;`);
    await refresh();
    const ticked = await changes();
    assert.equal(ticked.sameRows, true, 'the rows were replaced');
    assert.ok(ticked.places.length > 0, 'the times did not move on');
    assert.deepEqual(
      ticked.places.filter((p) => !p.startsWith('quiet ')),
      [],
      'changes outside the quiet time cells',
    );
    assert.ok(
      ticked.times.every((t) => t === '1 hour ago'),
      ticked.times.join(),
    );
  });

  test('no console error and no policy violation along the way', async () => {
    assert.deepEqual(await pageProblems(hub.driver), []);
  });
});
