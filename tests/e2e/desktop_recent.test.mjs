// The desktop's list of recently used files, both ways, through the real program and GTK's
// own recent manager: what the hub opens is added to the list (with its MIME type and the
// app's command line), forgetting a row takes its file's entry out, and the documents of the
// suite's types the list holds but no suite log names join the rows, also when another
// program adds them while the hub runs. The list is a fixture file under the test home's data
// home, read back after the program wrote it. Fake apps record how they were started.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { appendFile, mkdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { documentFolders, eventually, inPage, invoke, launchHub, makeHome, sleep } from './harness.mjs';
import { poll, recordedRuns, recordingScript } from './processes.mjs';
import { addToDesktopList, bookmark, readDesktopList, writeDesktopList } from './desktop_list.mjs';

const DOCX = 'application/vnd.openxmlformats-officedocument.wordprocessingml.document';
const XLSX = 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet';
const href = (file) => `file://${file}`;
const entryFor = (list, file) => list?.find((entry) => entry.href === href(file));
const execs = (entry) => (entry?.apps ?? []).map((app) => app.exec);

// A home with the suite's apps as recording programs and its documents folder.
async function documentHome() {
  const home = await makeHome();
  const dirs = await documentFolders(home);
  for (const slug of ['lumo', 'kaddo', 'rivo', 'yelt', 'gavro']) {
    await writeFile(path.join(dirs.bin, `fenra${slug}`), recordingScript(dirs.runs), { mode: 0o755 });
  }
  const document = async (name) => {
    const where = path.join(dirs.docs, name);
    await writeFile(where, 'fixture');
    return where;
  };
  return { home, dirs, document };
}

describe("the desktop's recent list through the real program", () => {
  let hub;
  let fixture;
  const files = {};
  // Whole seconds, a little before the test: the list keeps no more than that.
  const minutesAgo = (minutes) => new Date(Math.floor(Date.now() / 1000 - minutes * 60) * 1000);
  const sheetUsed = minutesAgo(2);

  const rows = async () => (await invoke(hub.driver, 'recent_documents')).ok;
  const rowNamed = async (name) => (await rows()).find((row) => row.name === name);
  const listOnDisk = () => readDesktopList(fixture.home);

  before(async () => {
    fixture = await documentHome();
    const { dirs, document } = fixture;
    files.sheet = await document('sheet.xlsx');
    files.notes = await document('notes.md');
    files.plain = await document('plain.txt');
    files.gone = path.join(dirs.docs, 'gone.pdf');
    await appendFile(
      path.join(dirs.recent, 'yelt.jsonl'),
      `${JSON.stringify({ app: 'yelt', path: files.notes, title: 'Shown notes', opened: '2024-03-06T09:00:00Z' })}\n`,
    );
    await writeDesktopList(fixture.home, [
      bookmark({ href: href(files.sheet), when: sheetUsed, mime: XLSX }),
      bookmark({ href: href(files.notes), when: minutesAgo(3), mime: 'text/markdown' }),
      bookmark({ href: href(files.plain), when: minutesAgo(4), mime: 'text/plain' }),
      bookmark({ href: href(files.gone), when: minutesAgo(5), mime: 'application/pdf' }),
    ]);
    hub = await launchHub({ home: fixture.home });
  });
  after(async () => {
    await hub?.close();
    await fixture?.home.remove();
  });

  test('a document only the desktop lists is a row of its own source; log rows stay as they are', async () => {
    const listed = await rows();
    assert.deepEqual(
      listed.map((row) => row.name),
      ['sheet.xlsx', 'notes.md'],
      'newest first; the gone file and the type no app opens are left out',
    );
    const [sheet, notes] = listed;
    // Member order is the unit tests' to check: the driver hands objects over unordered.
    assert.deepEqual(Object.keys(sheet).sort(), [
      'app',
      'folder',
      'id',
      'name',
      'openedMs',
      'source',
      'title',
    ]);
    assert.deepEqual(
      { ...sheet, id: undefined },
      {
        id: undefined,
        title: 'sheet.xlsx',
        name: 'sheet.xlsx',
        app: 'kaddo',
        openedMs: sheetUsed.getTime(),
        folder: path.basename(path.dirname(files.sheet)),
        source: 'desktop',
      },
    );
    assert.match(sheet.id, /^r[0-9a-f]{16}$/);
    // The file is in a suite log as well: the log's row, member for member.
    assert.deepEqual(Object.keys(notes).sort(), ['app', 'folder', 'id', 'name', 'openedMs', 'title']);
    assert.deepEqual(
      { ...notes, id: undefined },
      {
        id: undefined,
        title: 'Shown notes',
        name: 'notes.md',
        app: 'yelt',
        openedMs: Date.parse('2024-03-06T09:00:00Z'),
        folder: path.basename(path.dirname(files.notes)),
      },
    );
    // The commands that take a row id find the desktop's row too.
    assert.deepEqual(await invoke(hub.driver, 'recent_path', { id: sheet.id }), { ok: files.sheet });
  });

  test("opening a document adds it to the desktop's list with its type and the app's command line", async () => {
    const report = await fixture.document('report.docx');
    assert.deepEqual(await invoke(hub.driver, 'open_document', { path: report }), { ok: null });
    const sheet = await rowNamed('sheet.xlsx');
    assert.deepEqual(await invoke(hub.driver, 'launch_recent', { id: sheet.id }), { ok: null });
    const notes = await rowNamed('notes.md');
    assert.deepEqual(await invoke(hub.driver, 'launch_recent', { id: notes.id }), { ok: null });

    const runs = await poll(async () => {
      const recorded = await recordedRuns(fixture.dirs.runs, 'utf8');
      return recorded.length >= 3 ? recorded : null;
    }, 'three runs');
    assert.deepEqual(runs.map((run) => run.argv.slice(1)).sort(), [[files.notes], [report], [files.sheet]]);

    const list = await eventually(
      async () => {
        const now = await listOnDisk();
        const done =
          execs(entryFor(now, report)).includes('fenralumo %u') &&
          execs(entryFor(now, files.sheet)).includes('fenrakaddo %u') &&
          execs(entryFor(now, files.notes)).includes('fenrayelt %u');
        return done && now;
      },
      { what: "the opened documents in the desktop's list" },
    );
    assert.equal(entryFor(list, report).mime, DOCX);
    assert.equal(entryFor(list, files.sheet).mime, XLSX);
    assert.equal(entryFor(list, files.notes).mime, 'text/markdown');
    assert.deepEqual(
      entryFor(list, report).apps.map((app) => app.name),
      ['fenralumo'],
    );
  });

  test('an entry another program adds while the hub runs reaches the page without asking', async () => {
    const deck = await fixture.document('deck.fnri');
    await inPage(
      hub.driver,
      `window.desktopChanges = 0;
       await __HOST__.event.listen('recent-changed', () => { window.desktopChanges += 1; });
       return true;`,
    );
    await addToDesktopList(fixture.home, [bookmark({ href: href(deck), when: minutesAgo(1) })]);
    await eventually(async () => (await inPage(hub.driver, 'return window.desktopChanges;')).value > 0, {
      what: 'the recent-changed event',
    });
    const row = await rowNamed('deck.fnri');
    assert.ok(row, 'listed on the next call');
    assert.equal(row.source, 'desktop');
    assert.equal(row.app, 'rivo');
    // The page asked again on the event and shows the row.
    await eventually(
      async () =>
        (
          await inPage(
            hub.driver,
            `return document.querySelector('[role="row"][data-recent="${row.id}"]') !== null;`,
          )
        ).value,
      { what: 'the row on the page' },
    );
  });

  test("forgetting a row takes exactly its file's entry out of the desktop's list", async () => {
    const before = await listOnDisk();
    const hrefs = before.map((entry) => entry.href);
    assert.ok(hrefs.includes(href(files.sheet)) && hrefs.includes(href(files.notes)));

    // A row only the desktop lists.
    const sheet = await rowNamed('sheet.xlsx');
    assert.deepEqual(await invoke(hub.driver, 'forget_recent', { id: sheet.id }), { ok: null });
    const afterSheet = await eventually(
      async () => {
        const now = await listOnDisk();
        return now && !entryFor(now, files.sheet) && now;
      },
      { what: "the sheet's entry to go" },
    );
    assert.deepEqual(
      afterSheet.map((entry) => entry.href),
      hrefs.filter((entry) => entry !== href(files.sheet)),
    );
    assert.equal(await rowNamed('sheet.xlsx'), undefined);

    // A log row: its forget line, and its file's entry goes too.
    const notes = await rowNamed('notes.md');
    assert.deepEqual(await invoke(hub.driver, 'forget_recent', { id: notes.id }), { ok: null });
    const afterNotes = await eventually(
      async () => {
        const now = await listOnDisk();
        return now && !entryFor(now, files.notes) && now;
      },
      { what: "the notes' entry to go" },
    );
    assert.deepEqual(
      afterNotes.map((entry) => entry.href),
      hrefs.filter((entry) => entry !== href(files.sheet) && entry !== href(files.notes)),
    );
    assert.match(await readFile(path.join(fixture.dirs.recent, 'hub.jsonl'), 'utf8'), /notes\.md/);
    assert.equal(await rowNamed('notes.md'), undefined);
  });
});

describe('with recent files turned off in the desktop settings', () => {
  let hub;
  let fixture;

  before(async () => {
    fixture = await documentHome();
    const settings = path.join(fixture.home.env.XDG_CONFIG_HOME, 'gtk-3.0');
    await mkdir(settings, { recursive: true });
    await writeFile(path.join(settings, 'settings.ini'), '[Settings]\ngtk-recent-files-enabled=false\n');
    hub = await launchHub({ home: fixture.home });
  });
  after(async () => {
    await hub?.close();
    await fixture?.home.remove();
  });

  test('opening documents writes nothing to the list', async () => {
    const report = await fixture.document('report.docx');
    const notes = await fixture.document('notes.md');
    assert.deepEqual(await invoke(hub.driver, 'open_document', { path: report }), { ok: null });
    assert.deepEqual(await invoke(hub.driver, 'open_document', { path: notes }), { ok: null });
    await poll(async () => (await recordedRuns(fixture.dirs.runs)).length >= 2, 'two runs');
    // The manager saves a change a quarter of a second after it; give it ample time to.
    await sleep(2000);
    const list = await readDesktopList(fixture.home);
    assert.equal(entryFor(list, report), undefined);
    assert.equal(entryFor(list, notes), undefined);
  });
});
