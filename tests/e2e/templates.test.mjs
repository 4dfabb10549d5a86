// Templates through the real program: a home whose Templates folder is localised through
// user-dirs.dirs ("Vorlagen"), the templates command over the bridge, new_from_template
// copying into a Documents folder ("Dokumente") that it makes and starting the recording
// stand-in app with the copy, the templates' bytes and times checked before and after, and
// the Templates view driven by keyboard.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, readdir, readFile, rename, rm, stat, symlink, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { Key } from 'selenium-webdriver';
import { documentFolders, eventually, invoke, launchHub, makeHome } from './harness.mjs';
import { poll, recordedRuns, recordingScript } from './processes.mjs';
import { pageReady, toastText, visibleText } from './page_fixture.mjs';

const NO_SUCH_TEMPLATE = 'That template is no longer available.';

describe('templates from a localised Templates folder', () => {
  let hub;
  let home;
  const dirs = {};

  // Each template's bytes, inode and modification time to the nanosecond.
  const fingerprint = async (file) => {
    const { ino, mtimeNs } = await stat(file, { bigint: true });
    return { bytes: await readFile(file, 'latin1'), ino, mtimeNs };
  };
  const fingerprints = async () => {
    const seen = {};
    for (const name of (await readdir(dirs.templates)).sort()) {
      seen[name] = (await stat(path.join(dirs.templates, name))).isFile()
        ? await fingerprint(path.join(dirs.templates, name))
        : 'folder';
    }
    return seen;
  };
  const runs = () => recordedRuns(dirs.runs, 'utf8');
  const clearRuns = () => rm(dirs.runs, { recursive: true }).then(() => mkdir(dirs.runs));
  const press = (key) => hub.driver.actions().sendKeys(key).perform();
  const focused = () =>
    hub.driver.executeScript(
      'const el = document.activeElement; return el.getAttribute("aria-label") || el.id || el.tagName;',
    );

  before(async () => {
    home = await makeHome();
    Object.assign(dirs, await documentFolders(home));
    dirs.templates = path.join(home.dir, 'Vorlagen');
    dirs.documents = path.join(home.dir, 'Dokumente');
    await writeFile(
      path.join(home.env.XDG_CONFIG_HOME, 'user-dirs.dirs'),
      'XDG_TEMPLATES_DIR="$HOME/Vorlagen"\nXDG_DOCUMENTS_DIR="$HOME/Dokumente"\n',
    );
    await mkdir(dirs.templates);
    await writeFile(path.join(dirs.templates, 'Invoice.fnka'), 'PK\u0003\u0004 invoice template', 'latin1');
    await writeFile(path.join(dirs.templates, 'Brief an "Kunden".FNLU'), 'letter template');
    await writeFile(path.join(dirs.templates, 'notes.txt'), 'not a template');
    await mkdir(path.join(dirs.templates, 'Folder.fnka'));
    await writeFile(path.join(home.dir, 'shared.fnka'), 'shared template');
    await symlink(path.join(home.dir, 'shared.fnka'), path.join(dirs.templates, 'Shared.fnka'));
    for (const slug of ['lumo', 'kaddo']) {
      await writeFile(path.join(dirs.bin, `fenra${slug}`), recordingScript(dirs.runs), { mode: 0o755 });
    }
    hub = await launchHub({ home });
    await pageReady(hub.driver);
  });
  after(async () => {
    await hub?.close();
    await home?.remove();
  });

  test('templates lists the suite files of the Templates folder, each with its app', async () => {
    const answer = await invoke(hub.driver, 'templates');
    assert.ok(Array.isArray(answer.ok), JSON.stringify(answer));
    assert.deepEqual(
      answer.ok.map(({ name, app, path: where }) => ({ name, app, path: where })),
      [
        {
          name: 'Brief an "Kunden".FNLU',
          app: 'lumo',
          path: path.join(dirs.templates, 'Brief an "Kunden".FNLU'),
        },
        { name: 'Invoice.fnka', app: 'kaddo', path: path.join(dirs.templates, 'Invoice.fnka') },
        { name: 'Shared.fnka', app: 'kaddo', path: path.join(dirs.templates, 'Shared.fnka') },
      ],
    );
    for (const row of answer.ok) assert.match(row.id, /^r[0-9a-f]{16}$/);
    assert.equal(new Set(answer.ok.map((row) => row.id)).size, 3);
  });

  test('new_from_template copies into a new Documents folder under fresh names and opens each copy', async () => {
    await clearRuns();
    const before = await fingerprints();
    const { ok: listed } = await invoke(hub.driver, 'templates');
    const id = listed.find((row) => row.name === 'Invoice.fnka').id;
    const made = [];
    for (let i = 0; i < 2; i++) made.push(await invoke(hub.driver, 'new_from_template', { id }));
    assert.deepEqual(made, [
      { ok: path.join(dirs.documents, 'Invoice.fnka') },
      { ok: path.join(dirs.documents, 'Invoice (2).fnka') },
    ]);
    for (const { ok: copy } of made) {
      assert.equal(await readFile(copy, 'latin1'), 'PK\u0003\u0004 invoice template');
      assert.ok((await stat(copy)).isFile());
    }
    const argvs = (await poll(async () => ((await runs()).length >= 2 ? runs() : null), 'two runs')).map(
      (run) => run.argv,
    );
    const kaddo = path.join(dirs.bin, 'fenrakaddo');
    assert.deepEqual(argvs.sort(), [
      [kaddo, path.join(dirs.documents, 'Invoice (2).fnka')],
      [kaddo, path.join(dirs.documents, 'Invoice.fnka')],
    ]);
    // The linked template is copied as a file of its own, its target untouched.
    const shared = listed.find((row) => row.name === 'Shared.fnka').id;
    const { ok: copy } = await invoke(hub.driver, 'new_from_template', { id: shared });
    assert.equal(copy, path.join(dirs.documents, 'Shared.fnka'));
    assert.ok((await stat(copy)).isFile());
    await writeFile(copy, 'edited');
    assert.equal(await readFile(path.join(home.dir, 'shared.fnka'), 'utf8'), 'shared template');
    // Nothing in the Templates folder changed: no file, no byte, no time.
    assert.deepEqual(await fingerprints(), before);
  });

  test('new_from_template says why it made nothing', async () => {
    const cases = [
      [{ id: 'r0000000000000000' }, { err: NO_SUCH_TEMPLATE }],
      [{ id: '' }, { err: NO_SUCH_TEMPLATE }],
    ];
    for (const [args, expected] of cases) {
      assert.deepEqual(await invoke(hub.driver, 'new_from_template', args), expected, JSON.stringify(args));
    }
  });

  test('the Templates view by keyboard: Tab reaches each Use button, Enter and Space use it', async () => {
    await clearRuns();
    await hub.driver.executeScript('document.querySelector(\'.nav-link[data-action="templates"]\').focus();');
    await press(Key.ENTER);
    await eventually(
      async () => (await visibleText(hub.driver, '#templatesList .template-row')).length === 3,
    );
    assert.deepEqual(await visibleText(hub.driver, '#templatesList .template-text'), [
      'Brief an "Kunden".FNLU\nLumo',
      'Invoice.fnka\nKaddo',
      'Shared.fnka\nKaddo',
    ]);
    assert.equal(await focused(), 'templatesSection');
    await press(Key.TAB);
    assert.equal(await focused(), 'Use Brief an "Kunden".FNLU');
    await press(Key.TAB);
    assert.equal(await focused(), 'Use Invoice.fnka');
    await press(Key.SPACE);
    const made = path.join(dirs.documents, 'Invoice (3).fnka');
    assert.equal(
      await eventually(async () => {
        const shown = await toastText(hub.driver);
        return shown?.startsWith('Made') ? shown : null;
      }),
      `Made Invoice (3).fnka in ${dirs.documents}.`,
    );
    await press(Key.TAB);
    assert.equal(await focused(), 'Use Shared.fnka');
    for (let i = 0; i < 2; i++)
      await hub.driver.actions().keyDown(Key.SHIFT).sendKeys(Key.TAB).keyUp(Key.SHIFT).perform();
    assert.equal(await focused(), 'Use Brief an "Kunden".FNLU');
    await press(Key.ENTER);
    const letter = path.join(dirs.documents, 'Brief an "Kunden".FNLU');
    const argvs = (await poll(async () => ((await runs()).length >= 2 ? runs() : null), 'two runs')).map(
      (run) => run.argv,
    );
    assert.deepEqual(argvs.sort(), [
      [path.join(dirs.bin, 'fenrakaddo'), made],
      [path.join(dirs.bin, 'fenralumo'), letter],
    ]);
  });

  test('an emptied Templates folder shows where templates come from', async () => {
    const away = path.join(home.dir, 'Vorlagen-away');
    await rename(dirs.templates, away);
    try {
      await hub.driver.executeScript('document.querySelector(\'.nav-link[data-action="home"]\').click();');
      await hub.driver.executeScript(
        'document.querySelector(\'.nav-link[data-action="templates"]\').click();',
      );
      await eventually(
        async () => (await visibleText(hub.driver, '#templatesList strong'))[0] === 'No templates yet',
      );
      assert.deepEqual(await visibleText(hub.driver, '#templatesList span'), [
        'Templates are the FenraOffice documents in your Templates folder: put one there and it appears here, ready to start a new document from.',
      ]);
      assert.deepEqual(await invoke(hub.driver, 'templates'), { ok: [] });
    } finally {
      await rename(away, dirs.templates);
    }
  });
});
