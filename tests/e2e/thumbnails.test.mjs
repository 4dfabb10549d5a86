// Thumbnails of recent documents through the real program: recent_thumbnail for rows whose
// cached thumbnail is valid, stale, made from another file or recorded as failed, one made
// by the desktop's real thumbnailer, the size that follows the display scale, and the grid
// on the page: its switch, its tiles and their pictures, remembered across a reload.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdir, mkdtemp, readFile, rm, utimes, writeFile } from 'node:fs/promises';
import { existsSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { Key } from 'selenium-webdriver';
import { eventually, invoke } from './harness.mjs';
import { addDocument, fixtureHome, pageProblems, reloadPage } from './page_fixture.mjs';
import { suiteSession } from './session.mjs';

const run = promisify(execFile);
const LAYOUT_KEY = 'fenraoffice.hub.layout';
const DATA_URL = 'data:image/png;base64,';
// Every fixture document was last changed at this second.
const MTIME = 1_760_000_000;

const fileUri = (where) => `file://${where}`;
const cacheFile = (home, size, uri) =>
  path.join(
    home.env.XDG_CACHE_HOME,
    'thumbnails',
    size,
    `${createHash('md5').update(uri).digest('hex')}.png`,
  );

// A thumbnail as the cache keeps one: a PNG naming the file it was made from.
async function writeThumbnail(file, { uri, mtime, colour }) {
  await mkdir(path.dirname(file), { recursive: true });
  await run('convert', [
    '-size',
    '16x12',
    `xc:${colour}`,
    '-set',
    'Thumb::URI',
    uri,
    '-set',
    'Thumb::MTime',
    String(mtime),
    `png:${file}`,
  ]);
}

// An OpenDocument text carrying a preview picture, under a name of the suite's own: the
// desktop tells its type from its content.
async function writeOdt(file) {
  const parts = await mkdtemp(path.join(os.tmpdir(), 'fenra-odt-'));
  try {
    await writeFile(path.join(parts, 'mimetype'), 'application/vnd.oasis.opendocument.text');
    await writeFile(
      path.join(parts, 'content.xml'),
      '<?xml version="1.0" encoding="UTF-8"?><office:document-content ' +
        'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" office:version="1.2"/>',
    );
    await mkdir(path.join(parts, 'Thumbnails'));
    await run('convert', ['-size', '100x140', 'xc:#2a7f3c', path.join(parts, 'Thumbnails/thumbnail.png')]);
    await rm(file, { force: true });
    await run('zip', ['-q', '-0', '-X', file, 'mimetype'], { cwd: parts });
    await run('zip', ['-q', '-r', '-X', file, 'content.xml', 'Thumbnails'], { cwd: parts });
  } finally {
    await rm(parts, { recursive: true, force: true });
  }
}

// The fixture: four documents with a cached thumbnail each (valid in both sizes, stale, made
// from another file, and one whose making failed), one with none, made on demand.
async function prepare({ home }, docs) {
  const add = async (file, title, minutesAgo) => {
    docs[title] = await addDocument(home, { app: 'lumo', file, title, minutesAgo });
  };
  await add('valid.fnlu', 'Valid', 1);
  await add('stale.fnlu', 'Stale', 2);
  await add('other.fnlu', 'Other', 3);
  await add('failed.fnlu', 'Failed', 4);
  await add('made.fnlu', 'Made', 5);
  await writeOdt(docs.Made);
  for (const where of Object.values(docs)) await utimes(where, MTIME, MTIME);
  const uri = (title) => fileUri(docs[title]);
  await writeThumbnail(cacheFile(home, 'normal', uri('Valid')), {
    uri: uri('Valid'),
    mtime: MTIME,
    colour: '#336699',
  });
  await writeThumbnail(cacheFile(home, 'large', uri('Valid')), {
    uri: uri('Valid'),
    mtime: MTIME,
    colour: '#993366',
  });
  await writeThumbnail(cacheFile(home, 'normal', uri('Stale')), {
    uri: uri('Stale'),
    mtime: MTIME - 60,
    colour: '#ff0000',
  });
  await writeThumbnail(cacheFile(home, 'normal', uri('Other')), {
    uri: fileUri(path.join(home.dir, 'Documents/another.fnlu')),
    mtime: MTIME,
    colour: '#ff0000',
  });
  // The made-one's case shows the record is heeded: this document is one the thumbnailer can do.
  await writeOdt(docs.Failed);
  await utimes(docs.Failed, MTIME, MTIME);
  await writeThumbnail(
    path.join(
      home.env.XDG_CACHE_HOME,
      'thumbnails/fail/gnome-thumbnail-factory',
      path.basename(cacheFile(home, 'normal', uri('Failed'))),
    ),
    { uri: uri('Failed'), mtime: MTIME, colour: '#000000' },
  );
}

const asDataUrl = async (file) => DATA_URL + (await readFile(file)).toString('base64');

async function rowIds(driver) {
  const { ok } = await invoke(driver, 'recent_documents');
  return Object.fromEntries(ok.map((row) => [row.title, row.id]));
}

// The desktop's settings come from a backend of the program's own, not the machine's.
const ENV = { GSETTINGS_BACKEND: 'memory' };

describe('recent_thumbnail and the grid at scale 1', () => {
  let hub;
  let home;
  const docs = {};
  suiteSession((session) => ({ hub, home } = session), {
    home: () => fixtureHome({ apps: ['lumo'] }),
    prepare: (session) => prepare(session, docs),
    env: () => ENV,
    screen: { width: 1600, height: 1000 },
    watch: true,
  });

  test('a valid cached thumbnail comes as a data URL; a stale, foreign or failed one never', async () => {
    const ids = await rowIds(hub.driver);
    const valid = await asDataUrl(cacheFile(home, 'normal', fileUri(docs.Valid)));
    for (const [title, expected] of [
      ['Valid', valid],
      ['Stale', null],
      ['Other', null],
      ['Failed', null],
    ]) {
      assert.deepEqual(
        await invoke(hub.driver, 'recent_thumbnail', { id: ids[title] }),
        { ok: expected },
        title,
      );
    }
    // A failure stays recorded, and no thumbnail was made for it.
    assert.equal(existsSync(cacheFile(home, 'normal', fileUri(docs.Failed))), false);
    // No row has this id.
    assert.deepEqual(await invoke(hub.driver, 'recent_thumbnail', { id: 'r0000000000000000' }), { ok: null });
  });

  test('a missing thumbnail is made by the desktop thumbnailer and kept in the cache', async () => {
    const ids = await rowIds(hub.driver);
    const answer = await invoke(hub.driver, 'recent_thumbnail', { id: ids.Made });
    const cached = cacheFile(home, 'normal', fileUri(docs.Made));
    assert.ok(existsSync(cached), 'the thumbnail is in the cache');
    assert.deepEqual(answer, { ok: await asDataUrl(cached) });
  });

  const layoutShown = (driver) =>
    driver.executeScript(
      `
    const group = document.querySelector('#layoutSwitch [role="radiogroup"]');
    const options = Array.from(group.querySelectorAll('[role="radio"]'));
    return {
      label: group.getAttribute('aria-label'),
      options: options.map((o) => o.textContent.replace(/\\s+/g, ' ').trim() + (o.getAttribute('aria-checked') === 'true' ? ' *' : '')),
      tabStops: options.filter((o) => o.tabIndex === 0).map((o) => o.dataset.layout),
      stored: localStorage.getItem(arguments[0]),
      tiles: document.querySelectorAll('#recentTable .recent-tile').length,
    };`,
      LAYOUT_KEY,
    );

  const tiles = (driver) =>
    driver.executeScript(`
    return Array.from(document.querySelectorAll('#recentTable .recent-tile'), (tile) => ({
      text: tile.querySelector('.tile-text').innerText.split('\\n').filter(Boolean),
      picture: tile.querySelector('img[data-thumb]').getAttribute('src'),
    }));`);

  test('the grid: tiles with the thumbnails, the app icon elsewhere, name and folder always', async () => {
    assert.deepEqual(await layoutShown(hub.driver), {
      label: 'Layout',
      options: ['☰ List *', '▦ Grid'],
      tabStops: ['list'],
      stored: null,
      tiles: 0,
    });
    await hub.driver.executeScript('document.querySelector(\'[data-layout="grid"]\').click();');
    const valid = await asDataUrl(cacheFile(home, 'normal', fileUri(docs.Valid)));
    const made = await asDataUrl(cacheFile(home, 'normal', fileUri(docs.Made)));
    const icon = './assets/lumo.png';
    const expected = [
      { text: ['Valid', 'Documents'], picture: valid },
      { text: ['Stale', 'Documents'], picture: icon },
      { text: ['Other', 'Documents'], picture: icon },
      { text: ['Failed', 'Documents'], picture: icon },
      { text: ['Made', 'Documents'], picture: made },
    ];
    let shown;
    await eventually(
      async () => {
        shown = await tiles(hub.driver);
        return JSON.stringify(shown) === JSON.stringify(expected);
      },
      { what: () => JSON.stringify(shown).replace(/base64,[^"]*/g, 'base64,…') },
    ).catch(() => {});
    assert.deepEqual(shown, expected);
    assert.equal((await layoutShown(hub.driver)).stored, 'grid');
  });

  test('the choice survives a reload; the keyboard moves along the tiles and the switch', async () => {
    await reloadPage(hub.driver);
    assert.deepEqual(await layoutShown(hub.driver), {
      label: 'Layout',
      options: ['☰ List', '▦ Grid *'],
      tabStops: ['grid'],
      stored: 'grid',
      tiles: 5,
    });
    const focusedTile = () =>
      hub.driver.executeScript(
        "const el = document.activeElement; return el.classList.contains('recent-tile') ? el.querySelector('strong').textContent : el.className;",
      );
    await hub.driver.executeScript("document.querySelector('#recentTable .recent-tile').focus();");
    const press = (key) => hub.driver.actions().sendKeys(key).perform();
    await press(Key.ARROW_RIGHT);
    assert.equal(await focusedTile(), 'Stale');
    await press(Key.END);
    assert.equal(await focusedTile(), 'Made');
    await press(Key.ARROW_LEFT);
    assert.equal(await focusedTile(), 'Failed');
    await press(Key.HOME);
    assert.equal(await focusedTile(), 'Valid');
    // The switch by keyboard: an arrow takes the other layout, and the focus stays on it.
    await hub.driver.executeScript('document.querySelector(\'[data-layout="grid"]\').focus();');
    await press(Key.ARROW_LEFT);
    assert.deepEqual(await layoutShown(hub.driver), {
      label: 'Layout',
      options: ['☰ List *', '▦ Grid'],
      tabStops: ['list'],
      stored: 'list',
      tiles: 0,
    });
    assert.equal(await hub.driver.executeScript('return document.activeElement.dataset.layout;'), 'list');
  });

  test('no console error and no policy violation along the way', async () => {
    assert.deepEqual(await pageProblems(hub.driver), []);
  });
});

describe('recent_thumbnail at scale 2', () => {
  let hub;
  let home;
  const docs = {};
  suiteSession((session) => ({ hub, home } = session), {
    home: () => fixtureHome({ apps: ['lumo'] }),
    prepare: (session) => prepare(session, docs),
    env: () => ({ ...ENV, GDK_SCALE: '2' }),
    watch: true,
  });

  test('the large thumbnail is the one answered', async () => {
    const ids = await rowIds(hub.driver);
    assert.deepEqual(await invoke(hub.driver, 'recent_thumbnail', { id: ids.Valid }), {
      ok: await asDataUrl(cacheFile(home, 'large', fileUri(docs.Valid))),
    });
    assert.deepEqual(await invoke(hub.driver, 'recent_thumbnail', { id: ids.Stale }), { ok: null });
  });
});
