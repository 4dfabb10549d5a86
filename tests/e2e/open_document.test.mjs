// Opening any file through the real program: open_document over a table of files, the
// desktop's file chooser driven for real under Xvfb, and show_in_folder against a stand-in
// file manager on a private session bus, then without it through the desktop's opener.
// Fake apps (and a fake xdg-open) record how they were started.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { appendFile, mkdir, readFile, rm, writeFile } from 'node:fs/promises';
import { execFileSync, spawn } from 'node:child_process';
import path from 'node:path';
import {
  documentFolders,
  eventually,
  inPage,
  invoke,
  launchHub,
  makeHome,
  sleep,
  startSessionBus,
  stopProcess,
  visibleWindows,
  x11,
} from './harness.mjs';
import { poll, recordedRuns, recordingScript } from './processes.mjs';
import { dragOntoHub } from './drag_source.mjs';

const NOT_AVAILABLE = 'That recent document is no longer available';

// The stand-in file manager on the bus at `address`, writing what it is asked to show into
// `record`.
async function startFileManager(address, record) {
  const program = process.env.FENRA_FAKE_FILE_MANAGER;
  assert.ok(program, 'FENRA_FAKE_FILE_MANAGER names the stand-in file manager');
  const child = spawn(program, [record], {
    env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: address },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  await new Promise((resolve, reject) => {
    child.stdout.on('data', (chunk) => String(chunk).includes('ready') && resolve());
    child.once('exit', (code) => reject(new Error(`the file manager exited with ${code}`)));
  });
  return { stop: () => stopProcess(child) };
}

const recentKey = async (driver, title) =>
  (await invoke(driver, 'recent_documents')).ok.find((row) => row.title === title)?.id;

describe('opening any file through the real program', () => {
  let hub;
  let home;
  let bus;
  const dirs = {};

  const runs = () => recordedRuns(dirs.runs, 'utf8');
  const runsOf = async (count) =>
    poll(async () => ((await runs()).length >= count ? runs() : null), `${count} runs`);
  const clearRuns = () => rm(dirs.runs, { recursive: true }).then(() => mkdir(dirs.runs));
  const document = async (name, text = 'fixture') => {
    const where = path.join(dirs.docs, name);
    await writeFile(where, text);
    return where;
  };

  before(async () => {
    home = await makeHome();
    Object.assign(dirs, await documentFolders(home));
    dirs.opener = path.join(home.dir, 'opener-bin');
    await mkdir(dirs.opener);
    for (const slug of ['lumo', 'kaddo', 'rivo', 'zandu', 'oppi', 'yelt', 'gavro']) {
      await writeFile(path.join(dirs.bin, `fenra${slug}`), recordingScript(dirs.runs), { mode: 0o755 });
    }
    await writeFile(path.join(dirs.opener, 'xdg-open'), recordingScript(dirs.runs), { mode: 0o755 });
    const notes = await document('shown notes.md');
    await appendFile(
      path.join(dirs.recent, 'yelt.jsonl'),
      `${JSON.stringify({ app: 'yelt', path: notes, title: 'Shown notes', opened: '2024-03-06T09:00:00Z' })}\n`,
    );
    bus = await startSessionBus(home);
    hub = await launchHub({
      home,
      env: { DBUS_SESSION_BUS_ADDRESS: bus.address, PATH: `${dirs.opener}:${process.env.PATH}` },
    });
  });
  after(async () => {
    await hub?.close();
    await bus?.stop();
    await home?.remove();
  });

  test('open_document starts the app of each file type with the path as its one argument', async () => {
    await clearRuns();
    const files = [
      ['report.fnlu', 'lumo'],
      ['Sheet.XLSX', 'kaddo'],
      ['deck.fnri', 'rivo'],
      ['data.sqlite3', 'zandu'],
      ['notes.markdown', 'yelt'],
      ['paper.pdf', 'gavro'],
      ['Q3 report "final" été ✓.docx', 'lumo'],
    ];
    const expected = [];
    for (const [name, slug] of files) {
      const where = await document(name);
      assert.deepEqual(await invoke(hub.driver, 'open_document', { path: where }), { ok: null }, name);
      expected.push([path.join(dirs.bin, `fenra${slug}`), where]);
    }
    const references = path.join(dirs.docs, 'refs.fnop');
    await mkdir(references);
    assert.deepEqual(await invoke(hub.driver, 'open_document', { path: references }), { ok: null });
    expected.push([path.join(dirs.bin, 'fenraoppi'), references]);
    const argvs = (await runsOf(expected.length)).map((run) => run.argv);
    assert.deepEqual(argvs.sort(), expected.sort());
  });

  test('open_document says why a file cannot be opened and starts nothing', async () => {
    await clearRuns();
    const fifo = path.join(dirs.docs, 'pipe.md');
    execFileSync('mkfifo', [fifo]);
    const cases = [
      [await document('plain.txt'), 'No installed app opens this file.'],
      [path.join(dirs.docs, 'missing.pdf'), 'That document has moved or been deleted'],
      [dirs.docs, 'No installed app opens this folder.'],
      [fifo, 'That is not an ordinary file.'],
      ['/dev/null', 'That is not an ordinary file.'],
      ['Documents/paper.pdf', 'That path is not a full path.'],
      ['', 'No file was named.'],
      [`${await document('nul.md')}\u0000.pdf`, 'That path is not valid.'],
    ];
    for (const [where, message] of cases) {
      assert.deepEqual(await invoke(hub.driver, 'open_document', { path: where }), { err: message }, where);
    }
    assert.deepEqual(await invoke(hub.driver, 'open_document', {}), {
      err: 'invalid args `path` for command `open_document`: command open_document missing required key path',
    });
    // One that opens afterwards, so that a late start from the cases above would show.
    const last = await document('last.md');
    assert.deepEqual(await invoke(hub.driver, 'open_document', { path: last }), { ok: null });
    const argvs = (await runsOf(1)).map((run) => run.argv);
    assert.deepEqual(argvs, [[path.join(dirs.bin, 'fenrayelt'), last]]);
  });

  // GTK's own dialog (no portal on this bus): the location bar takes a typed path.
  const visibleChooser = async () => (await visibleWindows(hub.display, '^Open a document$'))[0] ?? null;
  const chooserWindow = () => poll(visibleChooser, 'the file chooser');

  test('choose_document: a path typed into the chooser comes back, and opens in its app', async () => {
    await clearRuns();
    const chosen = await document('chosen deck.frsl');
    let answered = null;
    const answer = invoke(hub.driver, 'choose_document').then((value) => (answered = value));
    const dialog = await chooserWindow();
    // The location bar completes names as they are typed; on a busy machine a keystroke can
    // cross a completion, so the path is typed afresh until the dialog takes it.
    for (let attempt = 0; attempt < 3 && answered === null; attempt++) {
      await x11(hub.display, 'xdotool', ['windowfocus', '--sync', dialog]);
      await x11(hub.display, 'xdotool', ['key', '--clearmodifiers', 'ctrl+l']);
      await sleep(200);
      await x11(hub.display, 'xdotool', ['key', '--clearmodifiers', 'ctrl+a']);
      await x11(hub.display, 'xdotool', ['type', '--delay', '40', chosen]);
      await sleep(300);
      await x11(hub.display, 'xdotool', ['key', 'Return']);
      // A dialog that missed the path is still open, and the next round types it again.
      await eventually(() => answered !== null, { timeout: 5000 }).catch((error) => {
        if (error.name !== 'TimeoutError') throw error;
      });
    }
    assert.deepEqual(await answer, { ok: chosen });
    assert.ok(await eventually(async () => (await visibleChooser()) === null), 'the chooser is gone');
    assert.deepEqual(await invoke(hub.driver, 'open_document', { path: chosen }), { ok: null });
    const argvs = (await runsOf(1)).map((run) => run.argv);
    assert.deepEqual(argvs, [[path.join(dirs.bin, 'fenrarivo'), chosen]]);
  });

  test('choose_document: Escape answers null and opens nothing', async () => {
    await clearRuns();
    const answer = invoke(hub.driver, 'choose_document');
    const dialog = await chooserWindow();
    await x11(hub.display, 'xdotool', ['windowfocus', '--sync', dialog]);
    await x11(hub.display, 'xdotool', ['key', 'Escape']);
    assert.deepEqual(await answer, { ok: null });
    assert.ok(await eventually(async () => (await visibleChooser()) === null), 'the chooser is gone');
    assert.deepEqual(await runs(), []);
  });

  test('show_in_folder asks the session file manager to show the file by its URI', async () => {
    await clearRuns();
    const record = path.join(home.dir, 'file-manager.txt');
    const fileManager = await startFileManager(bus.address, record);
    try {
      const id = await recentKey(hub.driver, 'Shown notes');
      assert.ok(id, 'the logged document is listed');
      assert.deepEqual(await invoke(hub.driver, 'show_in_folder', { id }), { ok: null });
      const uri = `file://${dirs.docs.split('/').map(encodeURIComponent).join('/')}/shown%20notes.md`;
      assert.equal(await readFile(record, 'utf8'), `ShowItems ${uri}\n`);
      assert.deepEqual(await invoke(hub.driver, 'show_in_folder', { id: 'r0000000000000000' }), {
        err: NOT_AVAILABLE,
      });
    } finally {
      await fileManager.stop();
    }
    assert.deepEqual(await runs(), [], 'the opener is not used while the file manager answers');
  });

  test('show_in_folder without a file manager opens the folder through the opener', async () => {
    await clearRuns();
    const id = await recentKey(hub.driver, 'Shown notes');
    assert.deepEqual(await invoke(hub.driver, 'show_in_folder', { id }), { ok: null });
    const argvs = (await runsOf(1)).map((run) => run.argv);
    assert.deepEqual(argvs, [[path.join(dirs.opener, 'xdg-open'), dirs.docs]]);
  });
});

// A real drag from another program under Xvfb: a stand-in file manager window drags a
// text/uri-list onto the hub's window with the pointer (xdotool).
describe('dropping files on the window', () => {
  let hub;
  let home;
  const dirs = {};

  before(async () => {
    home = await makeHome();
    Object.assign(dirs, await documentFolders(home));
    for (const slug of ['yelt', 'gavro']) {
      await writeFile(path.join(dirs.bin, `fenra${slug}`), recordingScript(dirs.runs), { mode: 0o755 });
    }
    hub = await launchHub({ home });
    // The page's side: every event of a drag, in order.
    await inPage(
      hub.driver,
      `window.dragEvents = [];
       for (const name of ['file-drag-enter', 'file-drag-leave', 'file-drop']) {
         await __HOST__.event.listen(name, (e) => window.dragEvents.push([e.event, e.payload]));
       }`,
    );
  });
  after(async () => {
    await hub?.close();
    await home?.remove();
  });

  // The page's events of one real drag of `list` onto the window.
  async function drag(list) {
    try {
      await dragOntoHub(hub, list, () =>
        poll(
          async () => (await hub.driver.executeScript('return window.dragEvents.length')) > 0,
          'the page to hear of the drag',
        ),
      );
      return await poll(async () => {
        const events = await hub.driver.executeScript('return window.dragEvents');
        return events.some(([name]) => name === 'file-drop') ? events : null;
      }, 'the drop to reach the page');
    } finally {
      await hub.driver.executeScript('window.dragEvents = [];');
    }
  }

  test('dropped local files open in their apps; the page hears enter, leave and the outcome', async () => {
    const notes = path.join(dirs.docs, 'dropped notes é.md');
    const paper = path.join(dirs.docs, 'paper.pdf');
    await writeFile(notes, 'fixture');
    await writeFile(paper, 'fixture');
    const list = `file://${encodeURI(notes)}\r\nfile://${paper}\r\n`;
    assert.deepEqual(await drag(list), [
      ['file-drag-enter', null],
      ['file-drag-leave', null],
      ['file-drop', { opened: 2, message: null }],
    ]);
    const argvs = (
      await poll(async () => {
        const found = await recordedRuns(dirs.runs, 'utf8');
        return found.length >= 2 ? found : null;
      }, 'two apps to start')
    ).map((run) => run.argv);
    assert.deepEqual(argvs.sort(), [
      [path.join(dirs.bin, 'fenragavro'), paper],
      [path.join(dirs.bin, 'fenrayelt'), notes],
    ]);
  });

  test('a drop of a remote address opens nothing and says why once', async () => {
    await rm(dirs.runs, { recursive: true });
    await mkdir(dirs.runs);
    assert.deepEqual(await drag('https://example.com/paper.pdf\r\n'), [
      ['file-drag-enter', null],
      ['file-drag-leave', null],
      ['file-drop', { opened: 0, message: 'Only files on this computer can be opened.' }],
    ]);
    assert.deepEqual(await recordedRuns(dirs.runs), []);
  });

  test('a drop of more than ten files asks first, and opens them only when told to', async () => {
    await rm(dirs.runs, { recursive: true });
    await mkdir(dirs.runs);
    const files = [];
    for (let i = 1; i <= 11; i++) {
      const file = path.join(dirs.docs, `many ${i}.md`);
      await writeFile(file, 'fixture');
      files.push(file);
    }
    const list = files.map((file) => `file://${encodeURI(file)}\r\n`).join('');
    // Answers the question with `key` once it shows.
    const answer = async (key) => {
      const [dialog] = await poll(
        () => visibleWindows(hub.display, '^Open documents$').then((found) => (found.length ? found : null)),
        'the question',
      );
      await x11(hub.display, 'xdotool', ['windowfocus', '--sync', dialog, 'key', key]);
    };
    for (const [key, opened] of [
      ['Escape', 0],
      ['Return', 11],
    ]) {
      const dropping = drag(list);
      await answer(key);
      assert.deepEqual(
        (await dropping).filter(([name]) => name === 'file-drop'),
        [['file-drop', { opened, message: null }]],
        key,
      );
    }
    const argvs = (
      await poll(
        async () =>
          (await recordedRuns(dirs.runs, 'utf8')).length >= 11 ? recordedRuns(dirs.runs, 'utf8') : null,
        'eleven apps to start',
      )
    ).map((run) => run.argv);
    assert.deepEqual(argvs.map(([, file]) => file).sort(), [...files].sort());
  });
});
