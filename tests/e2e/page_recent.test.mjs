// The hub page's recent documents, in the real engine against the real program: the table,
// markup in titles, search, stars and the starred view, forgetting, reopening and its
// failures, and a full table of thirty rows.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile, rm } from 'node:fs/promises';
import path from 'node:path';
import { Key } from 'selenium-webdriver';
import { eventually } from './harness.mjs';
import {
  addDocument,
  fixtureHome,
  fullHome,
  pageProblems,
  reloadPage,
  settled,
  toastText,
  visibleText,
} from './page_fixture.mjs';
import { suiteSession } from './session.mjs';

const MARKUP_TITLE = '<img src=x onerror="window.__pwned=1"><b>Plan</b> & "co"';

const rowsShown = (driver) =>
  driver.executeScript(`
  return Array.from(document.querySelectorAll('#recentTable .recent-row'), (row) => ({
    id: row.dataset.recent,
    star: row.querySelector('[data-star]').textContent,
    title: row.querySelector('.doc strong').textContent,
    name: row.querySelector('.doc small').textContent,
    app: row.querySelector('.app').textContent,
    opened: row.querySelector('.opened').textContent,
    owner: row.querySelector('.owner').textContent,
  }));`);

describe('recent documents on the hub page', () => {
  let hub;
  let home;
  const docs = {};
  const click = (selector) =>
    hub.driver.executeScript('document.querySelector(arguments[0]).click();', selector);
  const rowOf = async (title) => (await rowsShown(hub.driver)).find((r) => r.title === title);

  const documents = async (home) => {
    docs.deck = await addDocument(home, {
      app: 'rivo',
      file: 'deck.frsl',
      title: 'Launch deck',
      minutesAgo: 0,
    });
    docs.budget = await addDocument(home, {
      app: 'kaddo',
      file: 'budget.fnka',
      title: 'Budget 2025',
      minutesAgo: 5,
    });
    docs.plan = await addDocument(home, {
      app: 'lumo',
      file: 'plan.fnlu',
      title: MARKUP_TITLE,
      minutesAgo: 90,
    });
    docs.letter = await addDocument(home, {
      app: 'lumo',
      file: 'letter.fnlu',
      title: 'Letter to Sam',
      minutesAgo: 150,
    });
    docs.gone = await addDocument(home, {
      app: 'kaddo',
      file: 'gone.fnka',
      title: 'Old sheet',
      minutesAgo: 200,
    });
    docs.archive = await addDocument(home, {
      app: 'kaddo',
      file: 'budget.fnka',
      title: 'Budget (archive)',
      minutesAgo: 3 * 24 * 60 + 10,
      folder: 'Archive',
    });
    // A document whose app is not installed is not listed.
    await addDocument(home, { app: 'gavro', file: 'scan.pdf', title: 'Scan', minutesAgo: 1 });
  };
  suiteSession((session) => ({ hub, home } = session), {
    home: () => fixtureHome({ apps: ['lumo', 'kaddo', 'rivo'] }),
    prepare: (session) => documents(session.home),
    screen: { width: 1600, height: 1000 },
    watch: true,
  });

  test('lists the documents newest first with title, file, app, time and owner', async () => {
    assert.deepEqual(
      await hub.driver.executeScript(
        'return Array.from(document.querySelectorAll(".recent-head > span"), (s) => s.textContent);',
      ),
      ['', 'Name', 'App', 'Last opened', 'Owner', ''],
    );
    const rows = await rowsShown(hub.driver);
    assert.deepEqual(
      rows.map(({ id, ...rest }) => rest),
      [
        { star: '☆', title: 'Launch deck', name: 'deck.frsl', app: 'Rivo', opened: 'Just now', owner: 'You' },
        {
          star: '☆',
          title: 'Budget 2025',
          name: 'budget.fnka',
          app: 'Kaddo',
          opened: '5 minutes ago',
          owner: 'You',
        },
        {
          star: '☆',
          title: MARKUP_TITLE,
          name: 'plan.fnlu',
          app: 'Lumo',
          opened: '1 hour ago',
          owner: 'You',
        },
        {
          star: '☆',
          title: 'Letter to Sam',
          name: 'letter.fnlu',
          app: 'Lumo',
          opened: '2 hours ago',
          owner: 'You',
        },
        {
          star: '☆',
          title: 'Old sheet',
          name: 'gone.fnka',
          app: 'Kaddo',
          opened: '3 hours ago',
          owner: 'You',
        },
        {
          star: '☆',
          title: 'Budget (archive)',
          name: 'budget.fnka',
          app: 'Kaddo',
          opened: '3 days ago',
          owner: 'You',
        },
      ],
    );
    for (const row of rows) assert.match(row.id, /^r[0-9a-f]{16}$/);
  });

  test('a title holding markup is shown as text and builds no elements', async () => {
    const { id } = await rowOf(MARKUP_TITLE);
    const answer = await hub.driver.executeScript(
      `
      const row = document.querySelector('.recent-row[data-recent="' + arguments[0] + '"]');
      return { images: row.querySelectorAll('img').length, bold: row.querySelectorAll('b').length,
               label: row.getAttribute('aria-label'),
               forget: row.querySelector('[data-forget]').getAttribute('aria-label'),
               pwned: window.__pwned === 1 };`,
      id,
    );
    assert.deepEqual(answer, {
      images: 2,
      bold: 0,
      label: `Open ${MARKUP_TITLE}`,
      forget: `Forget ${MARKUP_TITLE}`,
      pwned: false,
    });
  });

  test('search finds documents by app slug in capitals, by title and by file name', async () => {
    const search = await hub.driver.findElement({ id: 'search' });
    const titles = async () => (await rowsShown(hub.driver)).map((r) => r.title);
    for (const [query, expected] of [
      ['KADDO', ['Budget 2025', 'Old sheet', 'Budget (archive)']],
      ['LETTER.F', ['Letter to Sam']],
      ['<b>', [MARKUP_TITLE]],
      [
        '    ',
        ['Launch deck', 'Budget 2025', MARKUP_TITLE, 'Letter to Sam', 'Old sheet', 'Budget (archive)'],
      ],
    ]) {
      await search.clear();
      await search.sendKeys(query);
      assert.deepEqual(await titles(), expected, JSON.stringify(query));
    }
    await search.sendKeys('nothing of the sort');
    assert.deepEqual(await visibleText(hub.driver, '#recentTable'), [
      'No matching documents\nTry another search.',
    ]);
    await click('.nav-link[data-action="home"]');
    assert.equal(await search.getAttribute('value'), '');
  });

  test('a star marks every row of that app and file name, and survives a reload', async () => {
    const before = (await home.launches()).length;
    const { id } = await rowOf('Budget 2025');
    await click(`[data-star="${id}"]`);
    const starred = async () =>
      (await rowsShown(hub.driver)).filter((r) => r.star === '★').map((r) => r.title);
    assert.deepEqual(await starred(), ['Budget 2025', 'Budget (archive)']);
    assert.equal(
      await hub.driver.executeScript('return localStorage.getItem("fenraoffice.hub.starred");'),
      '["kaddo:budget.fnka"]',
    );
    await reloadPage(hub.driver);
    assert.deepEqual(await starred(), ['Budget 2025', 'Budget (archive)']);
    assert.equal(
      await hub.driver.executeScript(
        `return document.querySelector('[data-star="${id}"]').getAttribute('aria-label');`,
      ),
      'Remove from starred',
    );
    const { launches } = await settled(hub.driver, home);
    assert.equal(launches.length, before, 'a star click never opens the row');
  });

  test('the starred view shows only starred rows, then its empty state', async () => {
    await click('.nav-link[data-action="starred"]');
    assert.deepEqual(
      (await rowsShown(hub.driver)).map((r) => r.title),
      ['Budget 2025', 'Budget (archive)'],
    );
    assert.deepEqual(
      await hub.driver.executeScript(
        'return Array.from(document.querySelectorAll(".nav-link.active"), (l) => l.dataset.action);',
      ),
      ['starred'],
    );
    const { id } = await rowOf('Budget (archive)');
    await click(`[data-star="${id}"]`);
    assert.deepEqual(await visibleText(hub.driver, '#recentTable'), [
      'Nothing starred yet\nUse the star beside a recent document to keep it here.',
    ]);
    await click('.nav-link[data-action="recent"]');
    assert.equal((await rowsShown(hub.driver)).length, 6);
  });

  test('Enter on a row opens its document once; so does Enter on its open button', async () => {
    const { id } = await rowOf('Letter to Sam');
    for (const target of [`.recent-row[data-recent="${id}"]`, `.open[data-recent="${id}"]`]) {
      const before = (await home.launches()).length;
      await hub.driver.executeScript('document.querySelector(arguments[0]).focus();', target);
      await hub.driver.actions().sendKeys(Key.ENTER).perform();
      const launched = (await settled(hub.driver, home)).launches.slice(before);
      assert.deepEqual(launched, [`${path.join(home.bin, 'fenralumo')} ${docs.letter}`], target);
    }
  });

  test('forget removes the row, says so, and writes a forget line', async () => {
    const before = (await home.launches()).length;
    const { id } = await rowOf('Letter to Sam');
    await click(`[data-forget="${id}"]`);
    assert.equal(await eventually(() => toastText(hub.driver)), 'Removed from recent documents.');
    assert.ok(!(await rowOf('Letter to Sam')));
    const forgotten = await readFile(path.join(home.recentDir, 'hub.jsonl'), 'utf8');
    assert.equal(JSON.parse(forgotten.trim()).path, docs.letter);
    const { launches } = await settled(hub.driver, home);
    assert.equal(launches.length, before, 'forgetting never opens the row');
  });

  test("a document gone since the list was shown answers with the program's message", async () => {
    const { id } = await rowOf('Old sheet');
    await rm(docs.gone);
    await click(`.open[data-recent="${id}"]`);
    assert.equal(
      await eventually(async () => {
        const shown = await toastText(hub.driver);
        return shown && shown !== 'Removed from recent documents.' ? shown : null;
      }),
      'That recent document is no longer available',
    );
    // The failed launch reloaded the rows.
    assert.ok(await eventually(async () => !(await rowOf('Old sheet'))));
  });

  test('a document opened elsewhere shows up on focus, and the keyboard keeps its place', async () => {
    const { id } = await rowOf('Budget 2025');
    await hub.driver.executeScript(`document.querySelector('[data-star="${id}"]').focus();`);
    await addDocument(home, { app: 'lumo', file: 'fresh.fnlu', title: 'Fresh notes', minutesAgo: 0 });
    await hub.driver.executeScript('window.dispatchEvent(new Event("focus"));');
    assert.ok(await eventually(async () => (await rowsShown(hub.driver))[0]?.title === 'Fresh notes'));
    assert.equal(await hub.driver.executeScript('return document.activeElement.dataset.star;'), id);
  });

  test('no console error and no policy violation along the way', async () => {
    assert.deepEqual(await pageProblems(hub.driver), []);
  });
});

describe('a full hub: eight apps and thirty-five documents', () => {
  let hub;
  // Thirty-five documents, five for each of the seven apps with a log.
  suiteSession((session) => ({ hub } = session), {
    home: fullHome,
    screen: { width: 1600, height: 1000 },
    watch: true,
  });

  test('renders the thirty newest rows and eight cards in one pass', async (t) => {
    const titles = (await rowsShown(hub.driver)).map((r) => r.title);
    assert.deepEqual(
      titles,
      Array.from({ length: 30 }, (_, i) => `Document ${i}`),
    );
    // Typing re-renders everything; each container is replaced in one mutation, and the
    // time of a render with its layout is reported.
    const answer = await hub.driver.executeScript(`
      const search = document.getElementById('search');
      const records = [];
      const observer = new MutationObserver((list) => records.push(...list));
      for (const id of ['recentTable', 'appCards']) {
        observer.observe(document.getElementById(id), { childList: true });
      }
      const times = [];
      for (const value of ['Document 1', '']) {
        const start = performance.now();
        search.value = value;
        search.dispatchEvent(new Event('input', { bubbles: true }));
        document.body.offsetHeight;
        times.push(performance.now() - start);
      }
      const batches = observer.takeRecords().concat(records);
      observer.disconnect();
      return { times, batches: batches.length,
               rows: document.querySelectorAll('.recent-row').length,
               cards: document.querySelectorAll('.app-card').length };`);
    t.diagnostic(
      `render and layout of 30 rows and 8 cards: ${answer.times.map((ms) => ms.toFixed(1)).join(' ms, ')} ms`,
    );
    assert.equal(answer.rows, 30);
    assert.equal(answer.cards, 8);
    // Two renders, each replacing the table and the cards in one mutation apiece.
    assert.equal(answer.batches, 4);
  });

  test('no console error and no policy violation', async () => {
    assert.deepEqual(await pageProblems(hub.driver), []);
  });
});
