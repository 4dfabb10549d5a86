// The app chips over the recent table, in the real engine against the real program: what
// they count, how they narrow the table with the search inside, their memory across a
// reload, the keyboard (one Tab stop, arrows round both ends), and the thirty-row cap that
// comes before them.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { Key } from 'selenium-webdriver';
import { eventually } from './harness.mjs';
import {
  addDocument,
  addDocuments,
  fixtureHome,
  fullHome,
  pageProblems,
  reloadPage,
  visibleText,
} from './page_fixture.mjs';
import { suiteSession } from './session.mjs';

const FILTER_KEY = 'fenraoffice.hub.filter';

// Each chip as "Label count", with " *" when it is the checked one; plus what the group says
// of itself and which chips are in the Tab order.
const chipsShown = (driver) =>
  driver.executeScript(`
  const group = document.querySelector('#recentFilter [role="radiogroup"]');
  if (!group) return null;
  const chips = Array.from(group.querySelectorAll('[role="radio"]'));
  return {
    label: group.getAttribute('aria-label'),
    chips: chips.map((chip) => chip.innerText.replace(/\\s+/g, ' ').trim() +
      (chip.getAttribute('aria-checked') === 'true' ? ' *' : '')),
    tabStops: chips.filter((chip) => chip.tabIndex === 0).map((chip) => chip.dataset.filter),
  };`);

const titlesShown = (driver) =>
  driver.executeScript(
    "return Array.from(document.querySelectorAll('#recentTable .recent-row .doc strong'), (s) => s.textContent);",
  );

const focused = (driver) =>
  driver.executeScript(`
  const el = document.activeElement;
  return el && el.hasAttribute('data-filter') ? 'chip:' + el.dataset.filter
    : el && el.classList.contains('recent-row') ? 'row' : el ? el.tagName + '.' + el.className : null;`);

const stored = (driver) => driver.executeScript('return localStorage.getItem(arguments[0]);', FILTER_KEY);

describe('the app chips over the recent table', () => {
  let hub;
  let home;
  const click = (selector) =>
    hub.driver.executeScript('document.querySelector(arguments[0]).click();', selector);
  const press = (...keys) =>
    hub.driver
      .actions()
      .sendKeys(...keys)
      .perform();
  // A key pressed while a modifier is held down.
  const withKey = (modifier, key) =>
    hub.driver.actions().keyDown(modifier).sendKeys(key).keyUp(modifier).perform();

  const documents = [
    ['rivo', 'deck.frsl', 'Launch deck'],
    ['kaddo', 'budget.fnka', 'Budget 2025'],
    ['lumo', 'plan.fnlu', 'Plan'],
    ['lumo', 'letter.fnlu', 'Letter to Sam'],
    ['kaddo', 'costs.fnka', 'Costs'],
    ['lumo', 'budget-notes.fnlu', 'Budget notes'],
  ];
  suiteSession((session) => ({ hub, home } = session), {
    home: () => fixtureHome({ apps: ['lumo', 'kaddo', 'rivo'] }),
    prepare: (started) => addDocuments(started.home, documents, { step: 10 }),
    screen: { width: 1600, height: 1000 },
    watch: true,
  });

  test('one chip per app with rows, in catalogue order, each with its count; All is chosen', async () => {
    assert.deepEqual(await chipsShown(hub.driver), {
      label: 'Show documents from',
      chips: ['All 6 *', 'Lumo 3', 'Kaddo 2', 'Rivo 1'],
      tabStops: [''],
    });
    assert.equal(await stored(hub.driver), null);
  });

  test('a chip narrows the table; the search applies within it; the counts follow the search', async () => {
    await click('[data-filter="lumo"]');
    assert.deepEqual(await titlesShown(hub.driver), ['Plan', 'Letter to Sam', 'Budget notes']);
    assert.equal(await stored(hub.driver), 'lumo');
    const search = await hub.driver.findElement({ id: 'search' });
    await search.sendKeys('budget');
    assert.deepEqual(await titlesShown(hub.driver), ['Budget notes']);
    assert.deepEqual((await chipsShown(hub.driver)).chips, ['All 2', 'Lumo 1 *', 'Kaddo 1', 'Rivo 0']);
    // Nothing of the chosen app matches, though another app's rows do.
    await click('[data-filter="rivo"]');
    assert.deepEqual(await visibleText(hub.driver, '#recentTable'), [
      'No Rivo documents here\nChoose All to see every app.',
    ]);
    // Home clears the search; the chosen app stays.
    await click('.nav-link[data-action="home"]');
    assert.equal(await search.getAttribute('value'), '');
    assert.deepEqual(await titlesShown(hub.driver), ['Launch deck']);
  });

  test('the choice survives a reload, and All forgets it', async () => {
    await click('[data-filter="kaddo"]');
    await reloadPage(hub.driver);
    assert.deepEqual((await chipsShown(hub.driver)).chips, ['All 6', 'Lumo 3', 'Kaddo 2 *', 'Rivo 1']);
    assert.deepEqual(await titlesShown(hub.driver), ['Budget 2025', 'Costs']);
    await click('[data-filter=""]');
    assert.equal(await stored(hub.driver), null);
    assert.equal((await titlesShown(hub.driver)).length, 6);
  });

  test('the keyboard: one Tab stop, arrows move the choice round both ends, Space chooses', async () => {
    // From "View all", the control before the chips.
    await hub.driver.executeScript(
      'document.querySelector(\'.recent-section [data-action="recent"]\').focus();',
    );
    await press(Key.TAB);
    assert.equal(await focused(hub.driver), 'chip:');
    for (const [key, chip, titles] of [
      [Key.ARROW_RIGHT, 'lumo', ['Plan', 'Letter to Sam', 'Budget notes']],
      [Key.ARROW_DOWN, 'kaddo', ['Budget 2025', 'Costs']],
      [Key.ARROW_LEFT, 'lumo', ['Plan', 'Letter to Sam', 'Budget notes']],
      [Key.ARROW_UP, '', null],
      // Round the start to the end, and the end to the start.
      [Key.ARROW_LEFT, 'rivo', ['Launch deck']],
      [Key.ARROW_RIGHT, '', null],
    ]) {
      await press(key);
      assert.equal(await focused(hub.driver), `chip:${chip}`, chip);
      const shown = await chipsShown(hub.driver);
      assert.deepEqual(shown.tabStops, [chip], chip);
      assert.equal(await stored(hub.driver), chip || null, chip);
      if (titles) assert.deepEqual(await titlesShown(hub.driver), titles, chip);
      else assert.equal((await titlesShown(hub.driver)).length, 6);
    }
    // Tab leaves the group for the table; Shift+Tab comes back to the chosen chip.
    await press(Key.TAB);
    assert.equal(await focused(hub.driver), 'row');
    await withKey(Key.SHIFT, Key.TAB);
    assert.equal(await focused(hub.driver), 'chip:');
    // Space (and Enter) choose the chip that has focus.
    await hub.driver.executeScript('document.querySelector(\'[data-filter="rivo"]\').focus();');
    await press(Key.SPACE);
    assert.deepEqual((await chipsShown(hub.driver)).chips, ['All 6', 'Lumo 3', 'Kaddo 2', 'Rivo 1 *']);
    await hub.driver.executeScript('document.querySelector(\'[data-filter=""]\').focus();');
    await press(Key.ENTER);
    assert.deepEqual((await chipsShown(hub.driver)).chips, ['All 6 *', 'Lumo 3', 'Kaddo 2', 'Rivo 1']);
  });

  test('a refresh recounts and keeps the focused chip focused', async () => {
    await click('[data-filter="kaddo"]');
    await hub.driver.executeScript('document.querySelector(\'[data-filter="kaddo"]\').focus();');
    await addDocument(home, { app: 'kaddo', file: 'fresh.fnka', title: 'Fresh sheet', minutesAgo: 0 });
    await hub.driver.executeScript('window.dispatchEvent(new Event("focus"));');
    assert.ok(await eventually(async () => (await titlesShown(hub.driver))[0] === 'Fresh sheet'));
    assert.deepEqual((await chipsShown(hub.driver)).chips, ['All 7', 'Lumo 3', 'Kaddo 3 *', 'Rivo 1']);
    assert.equal(await focused(hub.driver), 'chip:kaddo');
  });

  test('no console error and no policy violation along the way', async () => {
    assert.deepEqual(await pageProblems(hub.driver), []);
  });
});

describe('the chips count within the thirty rows the program lists', () => {
  let hub;
  // Thirty-five documents, five for each of the seven apps with a log.
  suiteSession((session) => ({ hub } = session), {
    home: fullHome,
    screen: { width: 1600, height: 1000 },
    watch: true,
  });

  test('the five oldest rows are cut before counting, so only the two newest apps keep five', async () => {
    assert.deepEqual((await chipsShown(hub.driver)).chips, [
      'All 30 *',
      'Lumo 5',
      'Kaddo 5',
      'Rivo 4',
      'Zandu 4',
      'Oppi 4',
      'Yelt 4',
      'Gavro 4',
    ]);
    await hub.driver.executeScript('document.querySelector(\'[data-filter="gavro"]\').click();');
    assert.deepEqual(await titlesShown(hub.driver), [
      'Document 6',
      'Document 13',
      'Document 20',
      'Document 27',
    ]);
  });

  test('no console error and no policy violation', async () => {
    assert.deepEqual(await pageProblems(hub.driver), []);
  });
});
