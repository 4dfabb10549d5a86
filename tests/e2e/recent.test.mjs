// Recent documents through the real program: the rows it lists from the suite's logs,
// reopening one in its app, forgetting one, and the sentences for ids that no longer name a
// listed document. Fake apps in HOME/.local/bin record how they were started.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { appendFile, mkdir, readFile, rename, rm, writeFile } from 'node:fs/promises';
import { readFileSync, realpathSync } from 'node:fs';
import path from 'node:path';
import { binary, documentFolders, invoke, launchHub, makeHome, root } from './harness.mjs';
import { hubProcessId, poll, procStat, recordedRuns, recordingScript, zombieChildren } from './processes.mjs';

const NOT_AVAILABLE = 'That recent document is no longer available';

// SipHash-1-3 with both keys zero, over bytes, as a 64-bit BigInt.
function sipHash13(bytes) {
  const mask = (1n << 64n) - 1n;
  const rotl = (x, b) => ((x << BigInt(b)) | (x >> BigInt(64 - b))) & mask;
  let v0 = 0x736f6d6570736575n;
  let v1 = 0x646f72616e646f6dn;
  let v2 = 0x6c7967656e657261n;
  let v3 = 0x7465646279746573n;
  const round = () => {
    v0 = (v0 + v1) & mask;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 = (v2 + v3) & mask;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 = (v0 + v3) & mask;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 = (v2 + v1) & mask;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  };
  const word = (at, count) => {
    let m = 0n;
    for (let i = count - 1; i >= 0; i--) m = (m << 8n) | BigInt(bytes[at + i]);
    return m;
  };
  const whole = bytes.length - (bytes.length % 8);
  for (let at = 0; at < whole; at += 8) {
    const m = word(at, 8);
    v3 ^= m;
    round();
    v0 ^= m;
  }
  const last = (BigInt(bytes.length & 0xff) << 56n) | word(whole, bytes.length - whole);
  v3 ^= last;
  round();
  v0 ^= last;
  v2 ^= 0xffn;
  round();
  round();
  round();
  return v0 ^ v1 ^ v2 ^ v3;
}

// The row id the program gives a document: see recentKeyVectors below for its check.
function recentKey(slug, documentPath) {
  const mask = (1n << 64n) - 1n;
  const bytes = [...Buffer.from(slug, 'utf8'), 0xff];
  let counter = 0n;
  const pieces = Buffer.from(documentPath, 'utf8').toString('latin1').split('/');
  pieces.forEach((piece, index) => {
    const leadingDot = index === 0 && piece === '.';
    if (piece === '' || (piece === '.' && !leadingDot)) return;
    const sum = (counter + BigInt(piece.length)) & mask;
    counter = ((sum >> 2n) | (sum << 62n)) & mask;
    bytes.push(...Buffer.from(piece, 'latin1'));
  });
  for (let i = 0n; i < 8n; i++) bytes.push(Number((counter >> (8n * i)) & 0xffn));
  return `r${sipHash13(bytes).toString(16).padStart(16, '0')}`;
}

const recentKeyVectors = JSON.parse(
  readFileSync(path.join(root, '../shared/testdata/recent-key-vectors.json'), 'utf8'),
);

// The answer as the page receives it, as text, so that the members' order counts too.
const answerText = (driver, name) =>
  driver.executeAsyncScript(
    `
  const done = arguments[arguments.length - 1];
  __HOST__.core.invoke(arguments[0]).then((ok) => done(JSON.stringify(ok)), (err) => done('error: ' + err));
`,
    name,
  );

const listedIds = async (driver) => (await invoke(driver, 'recent_documents')).ok.map((row) => row.id);

test("the test's row ids agree with the reference vectors", () => {
  for (const { slug, path: documentPath, id } of recentKeyVectors) {
    assert.equal(recentKey(slug, documentPath), id, `${slug} ${documentPath}`);
  }
});

describe('recent documents through the real program', () => {
  let hub;
  let home;
  const dirs = {};
  const docs = {};

  const log = (app, line) => appendFile(path.join(dirs.recent, `${app}.jsonl`), `${JSON.stringify(line)}\n`);
  async function addDocument(app, name, title, opened) {
    const where = path.join(dirs.docs, name);
    if (app === 'oppi') await mkdir(where, { recursive: true });
    else await writeFile(where, 'fixture');
    await log(app, { app, path: where, title, opened });
    return where;
  }

  before(async () => {
    home = await makeHome();
    Object.assign(dirs, await documentFolders(home));
    for (const slug of ['lumo', 'yelt', 'oppi']) {
      await writeFile(path.join(dirs.bin, `fenra${slug}`), recordingScript(dirs.runs), { mode: 0o755 });
    }
    docs.notes = await addDocument('yelt', 'notes.md', '   ', '2024-03-06T09:00:00Z');
    docs.report = await addDocument(
      'lumo',
      'Q3 report "final".fnlu',
      'Quarterly report',
      '2024-03-05T10:20:30.123456789+02:00',
    );
    docs.refs = await addDocument('oppi', 'refs.fnop', 'References', '2024-03-04T12:00:00Z');
    docs.moving = await addDocument('lumo', 'moving.fnlu', 'Moving', '2024-03-03T12:00:00Z');
    // Not listed: kaddo is not installed.
    await addDocument('kaddo', 'sheet.fnka', 'Sheet', '2024-03-07T12:00:00Z');
    hub = await launchHub({ home });
  });
  after(async () => {
    await hub?.close();
    await home?.remove();
  });

  test('recent_documents lists the rows newest first, exactly as the page receives them', async () => {
    const row = (slug, where, title, name, openedMs) => ({
      id: recentKey(slug, where),
      title,
      name,
      app: slug,
      openedMs,
      folder: path.basename(path.dirname(where)),
    });
    assert.equal(
      await answerText(hub.driver, 'recent_documents'),
      JSON.stringify([
        row('yelt', docs.notes, 'notes.md', 'notes.md', Date.UTC(2024, 2, 6, 9, 0, 0)),
        row(
          'lumo',
          docs.report,
          'Quarterly report',
          'Q3 report "final".fnlu',
          Date.UTC(2024, 2, 5, 8, 20, 30, 123),
        ),
        row('oppi', docs.refs, 'References', 'refs.fnop', Date.UTC(2024, 2, 4, 12, 0, 0)),
        row('lumo', docs.moving, 'Moving', 'moving.fnlu', Date.UTC(2024, 2, 3, 12, 0, 0)),
      ]),
    );
  });

  test('launch_recent starts the app with the path as its one argument and leaves no zombie', async () => {
    assert.deepEqual(await invoke(hub.driver, 'launch_recent', { id: recentKey('lumo', docs.report) }), {
      ok: null,
    });
    const [run] = await poll(async () => {
      const runs = await recordedRuns(dirs.runs, 'utf8');
      return runs.length ? runs : null;
    }, 'the app to start');
    assert.deepEqual(run.argv, [path.join(dirs.bin, 'fenralumo'), docs.report]);

    const hubPid = await hubProcessId(binary, home.dir);
    assert.ok(hubPid, 'the hub process is found');
    await poll(() => {
      const stat = procStat(run.pid);
      return stat === null || stat.state === 'Z';
    }, 'the app to exit');
    assert.deepEqual(zombieChildren(hubPid), []);
  });

  test('forget_recent writes one forget line and the document leaves the list', async () => {
    const id = recentKey('yelt', docs.notes);
    assert.deepEqual(await invoke(hub.driver, 'forget_recent', { id }), { ok: null });
    const written = await readFile(path.join(dirs.recent, 'hub.jsonl'), 'utf8');
    const pathText = JSON.stringify(realpathSync(docs.notes));
    assert.match(
      written,
      new RegExp(
        `^\\{"path":${pathText.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')},"forget":"\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ"\\}\\n$`,
      ),
    );
    assert.ok(!(await listedIds(hub.driver)).includes(id));
    assert.deepEqual(await invoke(hub.driver, 'forget_recent', { id }), { err: NOT_AVAILABLE });
    assert.deepEqual(await invoke(hub.driver, 'launch_recent', { id }), { err: NOT_AVAILABLE });
    assert.equal(await readFile(path.join(dirs.recent, 'hub.jsonl'), 'utf8'), written);
  });

  test("stale ids, moved files and changed file types answer the program's sentences", async () => {
    const runsBefore = (await recordedRuns(dirs.runs, 'utf8')).length;
    const movedId = recentKey('lumo', docs.moving);
    const retypedId = recentKey('oppi', docs.refs);
    assert.deepEqual(await listedIds(hub.driver), [recentKey('lumo', docs.report), retypedId, movedId]);

    // Moved: the listed path no longer names a file, so the fresh list no longer holds it.
    await rename(docs.moving, path.join(dirs.docs, 'moved.fnlu'));
    // Changed type: the references app opens folders, and this one became a plain file.
    await rm(docs.refs, { recursive: true });
    await writeFile(docs.refs, 'no longer a folder');

    const ids = [
      movedId,
      retypedId,
      'r0000000000000000',
      recentKey('kaddo', path.join(dirs.docs, 'sheet.fnka')),
      '',
    ];
    for (const id of ids) {
      for (const command of ['launch_recent', 'forget_recent']) {
        assert.deepEqual(
          await invoke(hub.driver, command, { id }),
          { err: NOT_AVAILABLE },
          `${command} ${id}`,
        );
      }
    }
    assert.deepEqual(await listedIds(hub.driver), [recentKey('lumo', docs.report)]);

    for (const command of ['launch_recent', 'forget_recent']) {
      assert.deepEqual(await invoke(hub.driver, command, {}), {
        err: `invalid args \`id\` for command \`${command}\`: command ${command} missing required key id`,
      });
      assert.deepEqual(await invoke(hub.driver, command, { id: 5 }), {
        err: `invalid args \`id\` for command \`${command}\`: invalid type: number \`5\`, expected a string`,
      });
    }
    assert.equal((await recordedRuns(dirs.runs, 'utf8')).length, runsBefore, 'nothing was started');
    assert.equal(
      (await readFile(path.join(dirs.recent, 'hub.jsonl'), 'utf8')).split('\n').length,
      2,
      'nothing more was forgotten',
    );
  });

  test('thirty-five documents give the thirty newest', async () => {
    const added = [];
    for (let i = 0; i < 35; i++) {
      // One minute apart, oldest first, all newer than the fixture's documents.
      const opened = new Date(Date.UTC(2025, 0, 1, 0, i)).toISOString();
      added.push(await addDocument('lumo', `doc-${String(i).padStart(2, '0')}.docx`, `Doc ${i}`, opened));
    }
    const rows = (await invoke(hub.driver, 'recent_documents')).ok;
    const newest = added.slice(5).reverse();
    assert.deepEqual(
      rows.map((row) => [row.id, row.title, row.openedMs]),
      newest.map((where, k) => [recentKey('lumo', where), `Doc ${34 - k}`, Date.UTC(2025, 0, 1, 0, 34 - k)]),
    );
  });
});
