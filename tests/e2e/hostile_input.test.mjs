// Hostile arguments through the real page and bridge: very long strings, NUL bytes, lone
// surrogates (the page's nearest thing to invalid UTF-8), deep JSON and oversized requests,
// then a whole session whose home and XDG directories lie under a path that is not UTF-8, and
// one whose desktop list of recent files holds what no file manager would write.
// Every command must answer with a clear message (or do its job) and the program must go on
// answering afterwards.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdir, readdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import {
  binary,
  inPage,
  invoke,
  launchHub,
  makeHome,
  readSettings,
  startAccountSite,
  writeSettings,
} from './harness.mjs';
import { poll, recordedRuns, recordingScript } from './processes.mjs';
import { bookmark, writeDesktopList } from './desktop_list.mjs';

const accountHost = process.env.FENRA_ACCOUNT_HOST || 'account.fenraoffice.example';

// Just under the bridge's 1 MiB limit once the request's envelope is added.
const long = 'x'.repeat(900_000);
const notRecognised = 'FenraOffice does not recognise that application';
const notAvailable = 'That recent document is no longer available';
const notForWindow = 'That setting is not available to the window.';
const noSuchTemplate = 'That template is no longer available.';

// Posts a request text straight to the bridge's message handler, as a page script could,
// bypassing the injected `invoke`. The text is built in the page by `build` (a function
// body that returns it), so megabytes need not cross the driver.
const postRaw = (driver, build) =>
  driver.executeAsyncScript(`
  const done = arguments[arguments.length - 1];
  const text = (() => { ${build} })();
  window.webkit.messageHandlers.fenraHost.postMessage(text).then(
    (envelope) => done(JSON.parse(envelope)), (error) => done({ thrown: String(error) }));
`);

const deepArrays = (depth) => `'['.repeat(${depth}) + ']'.repeat(${depth})`;

describe('hostile arguments through the real program', () => {
  let hub;
  let home;
  let site;
  let opened;
  let whoamiBody = '{}';

  before(async () => {
    site = await startAccountSite({
      'POST /api/token/': (req, body) =>
        JSON.parse(body).code === 'good'
          ? { status: 200, body: { token: 'hostile-test-token' } }
          : { status: 400, body: { error: 'expired' } },
      'GET /api/whoami/': () => ({ status: 200, body: whoamiBody }),
    });
    home = await makeHome();
    const opener = path.join(home.dir, 'opener-bin');
    opened = path.join(home.dir, 'opened');
    await mkdir(opener);
    await mkdir(opened);
    await writeFile(path.join(opener, 'xdg-open'), `#!/bin/sh\ntouch '${opened}'/$$\n`, { mode: 0o755 });
    await writeSettings(home, { accountSite: site.url });
    hub = await launchHub({ home, env: { PATH: `${opener}:/usr/bin:/bin` } });
  });
  after(async () => {
    await hub?.close();
    await site?.close();
    await home?.remove();
  });

  test("string arguments that are very long or hold NUL bytes get the command's own message", async () => {
    const cases = [
      ['launch_app', { slug: long }, notRecognised],
      ['launch_app', { slug: 'lumo\u0000' }, notRecognised],
      ['launch_recent', { id: long }, notAvailable],
      ['launch_recent', { id: '\u0000' }, notAvailable],
      ['forget_recent', { id: long }, notAvailable],
      ['show_in_folder', { id: long }, notAvailable],
      ['show_in_folder', { id: '\u0000' }, notAvailable],
      ['new_from_template', { id: long }, noSuchTemplate],
      ['new_from_template', { id: 'r0000000000000000\u0000' }, noSuchTemplate],
      ['open_document', { path: `/${long}` }, 'That document has moved or been deleted'],
      // Cut at the NUL, this would open another file than the one checked.
      ['open_document', { path: '/etc/passwd\u0000.pdf' }, 'That path is not valid.'],
      ['get_setting', { key: long }, notForWindow],
      ['get_setting', { key: 'titlebar\u0000' }, notForWindow],
      ['set_setting', { key: `ui.${long}`, value: 1 }, notForWindow],
      ['set_setting', { key: 'ui.a\u0000b', value: 1 }, notForWindow],
      // Cut at the NUL, this would open another address than the one checked.
      [
        'open_in_browser',
        { url: `https://${accountHost}/a\u0000b` },
        'Only a secure web address can be opened',
      ],
      [
        'open_in_browser',
        { url: `https://evil.example\u0000@${accountHost}/` },
        'FenraOffice refused to open a link outside its own site',
      ],
      // One argument of the opener may not exceed what exec takes.
      [
        'open_in_browser',
        { url: `https://${accountHost}/${long}` },
        'Could not open the browser: Argument list too long (os error 7)',
      ],
    ];
    for (const [name, args, message] of cases) {
      const label = `${name} ${JSON.stringify(args).slice(0, 60)}`;
      assert.deepEqual(await invoke(hub.driver, name, args), { err: message }, label);
    }
    assert.deepEqual(await readdir(opened), [], 'no refused address reached the opener');
    assert.equal((await readSettings(home)).accountSite, site.url, 'no refused key was written');
  });

  test('long and NUL-holding values are kept exactly', async () => {
    for (const value of [long, 'a\u0000b', { nested: ['\u0000', long.slice(0, 1000)] }]) {
      assert.deepEqual(await invoke(hub.driver, 'set_setting', { key: 'ui.hostile', value }), { ok: null });
      assert.deepEqual(await invoke(hub.driver, 'get_setting', { key: 'ui.hostile' }), { ok: value });
    }
    const verifier = `v\u0000${'v'.repeat(42)}`;
    assert.deepEqual(await invoke(hub.driver, 'account_exchange', { code: long, verifier }), {
      err: 'expired',
    });
    const sent = JSON.parse(site.requests.at(-1).body);
    assert.equal(sent.code, long);
    assert.equal(sent.verifier, verifier);
  });

  test("odd numbers for the caption's button are taken without harm", async () => {
    for (const [x, y, width, height] of [
      [1e308, -1e308, 5e-324, 0],
      [-1, -1, -1, -1],
    ]) {
      assert.deepEqual(await invoke(hub.driver, 'titlebar_set_max_button', { x, y, width, height }), {
        ok: null,
      });
    }
  });

  test('the template commands take no wrong types and ignore what they do not take', async () => {
    const wrong = (reason) => ({ err: `invalid args \`id\` for command \`new_from_template\`: ${reason}` });
    for (const [args, expected] of [
      [{}, wrong('command new_from_template missing required key id')],
      [{ id: 5 }, wrong('invalid type: number `5`, expected a string')],
      [{ id: null }, wrong('invalid type: null, expected a string')],
      [{ id: ['r0000000000000000'] }, wrong('invalid type: array, expected a string')],
      [{ id: { id: 'x' } }, wrong('invalid type: object, expected a string')],
    ]) {
      assert.deepEqual(await invoke(hub.driver, 'new_from_template', args), expected, JSON.stringify(args));
    }
    assert.deepEqual(await invoke(hub.driver, 'new_from_template', { id: '\ud800' }), {
      err: 'the request is not a JSON text',
    });
    // This home has no Templates folder: nothing to list, whatever comes along.
    assert.deepEqual(await invoke(hub.driver, 'templates', { folder: '/etc', id: long }), { ok: [] });
  });

  test('recent_thumbnail: odd ids name no row, wrong types are refused, a lone surrogate never arrives', async () => {
    const wrong = (found) =>
      `invalid args \`id\` for command \`recent_thumbnail\`: invalid type: ${found}, expected a string`;
    for (const [args, answer] of [
      [{ id: long }, { ok: null }],
      [{ id: '\u0000' }, { ok: null }],
      [{ id: `${'r0123456789abcdef'}\u0000` }, { ok: null }],
      [{ id: '' }, { ok: null }],
      [{ id: '\ud800' }, { err: 'the request is not a JSON text' }],
      [{ id: 42 }, { err: wrong('number `42`') }],
      [{ id: null }, { err: wrong('null') }],
      [{ id: ['r0123456789abcdef'] }, { err: wrong('array') }],
      [{ id: { id: 'x' } }, { err: wrong('object') }],
      [
        {},
        {
          err: 'invalid args `id` for command `recent_thumbnail`: command recent_thumbnail missing required key id',
        },
      ],
    ]) {
      assert.deepEqual(
        await invoke(hub.driver, 'recent_thumbnail', args),
        answer,
        JSON.stringify(args).slice(0, 60),
      );
    }
  });

  test('a lone surrogate, an oversized or a deep request is refused by the bridge', async () => {
    assert.deepEqual(await invoke(hub.driver, 'get_setting', { key: '\ud800' }), {
      err: 'the request is not a JSON text',
    });
    assert.deepEqual(await invoke(hub.driver, 'set_setting', { key: 'ui.big', value: `${long}${long}` }), {
      err: 'the request is larger than 1 MiB',
    });
    assert.deepEqual(
      await invoke(hub.driver, 'set_setting', { key: 'ui.big', value: 'é'.repeat(600_000) }),
      { err: 'the request is larger than 1 MiB' },
      'the limit counts bytes, not characters',
    );

    const tooDeep = { err: 'the request is nested more than 128 levels deep' };
    // The request object and its "args" are two levels; the value may add 126 more.
    const nested = (depth) => JSON.parse('['.repeat(depth) + ']'.repeat(depth));
    assert.deepEqual(await invoke(hub.driver, 'set_setting', { key: 'ui.deep', value: nested(126) }), {
      ok: null,
    });
    assert.deepEqual(
      await invoke(hub.driver, 'set_setting', { key: 'ui.deep', value: nested(127) }),
      tooDeep,
    );
    // Deep enough that copying or writing the value out would exhaust any thread's stack.
    assert.deepEqual(
      await postRaw(
        hub.driver,
        `return '{"cmd":"set_setting","args":{"key":"ui.deep","value":' + ${deepArrays(400_000)} + '}}';`,
      ),
      tooDeep,
    );
    assert.deepEqual(
      await postRaw(
        hub.driver,
        `return '{"cmd":"event.emit","args":{"event":"resized","payload":' + ${deepArrays(400_000)} + '}}';`,
      ),
      tooDeep,
    );
    assert.deepEqual(await postRaw(hub.driver, `return ${deepArrays(400_000)};`), tooDeep);

    for (const [build, message] of [
      ['return \'{"cmd":"titlebar_default"\\u0000}\';', 'the request is not a JSON text'],
      ['return \'{"cmd":"titlebar_default"} trailing\';', 'the request is not a JSON text'],
      [
        'return \'{"cmd":"titlebar_default","args":\' + \'[\'.repeat(400000);',
        'the request is not a JSON text',
      ],
      ['return "x".repeat(2 << 20);', 'the request is larger than 1 MiB'],
      ['return \'{"cmd":5}\';', 'the request has no command name'],
    ]) {
      assert.deepEqual(await postRaw(hub.driver, build), { err: message }, build.slice(0, 60));
    }
  });

  test('an account site that answers with deep JSON is read as no JSON', async () => {
    assert.deepEqual(
      await invoke(hub.driver, 'account_exchange', { code: 'good', verifier: 'v'.repeat(43) }),
      { ok: null },
    );
    whoamiBody = '['.repeat(400_000) + ']'.repeat(400_000);
    assert.deepEqual(await invoke(hub.driver, 'account_whoami'), { ok: { status: 200, body: null } });
    whoamiBody = '{"name":"Ada"}';
    assert.deepEqual(await invoke(hub.driver, 'account_whoami'), {
      ok: { status: 200, body: { name: 'Ada' } },
    });
  });

  test('after all of it the program still answers', async () => {
    assert.deepEqual(await invoke(hub.driver, 'titlebar_default'), { ok: true });
    assert.equal((await invoke(hub.driver, 'installed_apps')).ok.length, 0);
  });
});

describe('a home whose path is not UTF-8', () => {
  let hub;
  let base;
  let report;
  let workDir;

  before(async () => {
    base = await makeHome();
    // "café" in Latin-1: the byte E9 alone is not UTF-8. Node cannot pass such bytes through
    // an environment, so a wrapper sets the directories and starts the program.
    const strange = Buffer.concat([Buffer.from(`${base.dir}/caf`), Buffer.from([0xe9])]);
    await mkdir(strange);
    const bin = Buffer.concat([strange, Buffer.from('/.local/bin')]);
    await mkdir(bin, { recursive: true });
    await writeFile(Buffer.concat([bin, Buffer.from('/fenralumo')]), '#!/bin/sh\n', { mode: 0o755 });
    // The log lives beneath the strange path; the document itself where a log line can name it.
    const logs = Buffer.concat([strange, Buffer.from('/.local/state/fenraoffice/recent')]);
    await mkdir(logs, { recursive: true });
    report = path.join(base.dir, 'report.fnlu');
    await writeFile(report, 'fixture');
    await writeFile(
      Buffer.concat([logs, Buffer.from('/lumo.jsonl')]),
      `${JSON.stringify({ app: 'lumo', path: report, title: 'Report', opened: '2024-03-05T10:00:00Z' })}\n`,
    );
    // A template in a Templates folder beneath it.
    const config = Buffer.concat([strange, Buffer.from('/.config')]);
    await mkdir(config, { recursive: true });
    await writeFile(
      Buffer.concat([config, Buffer.from('/user-dirs.dirs')]),
      'XDG_TEMPLATES_DIR="$HOME/Vorlagen"\n',
    );
    const templates = Buffer.concat([strange, Buffer.from('/Vorlagen')]);
    await mkdir(templates);
    await writeFile(Buffer.concat([templates, Buffer.from('/Brief.fnlu')]), 'letter template');
    // The program's working directory, which nothing may be written into.
    workDir = path.join(base.dir, 'work');
    await mkdir(workDir);
    const wrapper = path.join(base.dir, 'hub-in-strange-home');
    await writeFile(
      wrapper,
      `#!/bin/sh
strange="$(printf '%s/caf\\351' '${base.dir}')"
export HOME="$strange" XDG_CONFIG_HOME="$strange/.config" XDG_DATA_HOME="$strange/.local/share"
export XDG_STATE_HOME="$strange/.local/state" XDG_CACHE_HOME="$strange/.cache"
cd '${workDir}'
exec '${binary}' "$@"
`,
      { mode: 0o755 },
    );
    hub = await launchHub({ home: base, program: wrapper });
  });
  after(async () => {
    await hub?.close();
    // Node's own removal reads names as UTF-8 and would miss the strange directory.
    if (base) execFileSync('rm', ['-rf', base.dir]);
  });

  test('apps are found, settings kept and recent documents read beneath it', async () => {
    assert.deepEqual(
      (await invoke(hub.driver, 'installed_apps')).ok.map((app) => app.slug),
      ['lumo'],
    );
    assert.deepEqual(await invoke(hub.driver, 'set_setting', { key: 'uiTheme', value: 'dark' }), {
      ok: null,
    });
    assert.deepEqual(await invoke(hub.driver, 'get_setting', { key: 'uiTheme' }), { ok: 'dark' });
    const rows = (await invoke(hub.driver, 'recent_documents')).ok;
    assert.deepEqual(
      rows.map((row) => [row.title, row.app]),
      [['Report', 'lumo']],
    );
    assert.deepEqual(await invoke(hub.driver, 'launch_recent', { id: rows[0].id }), { ok: null });
    assert.deepEqual(await invoke(hub.driver, 'forget_recent', { id: rows[0].id }), { ok: null });
    assert.deepEqual(await invoke(hub.driver, 'recent_documents'), { ok: [] });
    // Paths under it reach the page as text, each stray byte a U+FFFD; the copy is made
    // beneath the home itself.
    const shown = `${base.dir}/caf\ufffd`;
    const listed = (await invoke(hub.driver, 'templates')).ok;
    assert.deepEqual(
      listed.map(({ name, app, path: where }) => ({ name, app, path: where })),
      [{ name: 'Brief.fnlu', app: 'lumo', path: `${shown}/Vorlagen/Brief.fnlu` }],
    );
    assert.deepEqual(await invoke(hub.driver, 'new_from_template', { id: listed[0].id }), {
      ok: `${shown}/Documents/Brief.fnlu`,
    });
    const made = await readdir(
      Buffer.concat([Buffer.from(`${base.dir}/caf`), Buffer.from([0xe9]), Buffer.from('/Documents')]),
    );
    assert.deepEqual(made, ['Brief.fnlu']);
    const settings = await readdir(
      Buffer.concat([Buffer.from(`${base.dir}/caf`), Buffer.from([0xe9]), Buffer.from('/.config')]),
      { encoding: 'buffer' },
    );
    assert.equal(
      settings.filter((name) => name.toString() !== 'user-dirs.dirs').length,
      1,
      'the settings directory was made beneath the home',
    );
  });

  test("the engine's storage does not land in the working directory", async () => {
    // The page stores its stars and pane widths; the engine cannot name a directory beneath
    // this home, so it must keep them in memory rather than in the working directory.
    assert.deepEqual(
      await inPage(
        hub.driver,
        `
      localStorage.setItem('fenraoffice.e2e', 'kept');
      return localStorage.getItem('fenraoffice.e2e');`,
      ),
      { value: 'kept' },
    );
    await hub.close();
    hub = null;
    assert.deepEqual(await readdir(workDir), []);
  });
});

describe('a hostile desktop list of recent files', () => {
  let hub;
  let home;
  let runs;
  let docs;

  before(async () => {
    home = await makeHome();
    const bin = path.join(home.dir, '.local/bin');
    runs = path.join(home.dir, 'runs');
    docs = path.join(home.dir, 'docs');
    for (const dir of [bin, runs, docs]) await mkdir(dir, { recursive: true });
    for (const slug of ['lumo', 'yelt', 'gavro']) {
      await writeFile(path.join(bin, `fenra${slug}`), recordingScript(runs), { mode: 0o755 });
    }
    // Files that exist: a name like an option, and one that is not UTF-8 ("café" in Latin-1).
    await writeFile(path.join(docs, '-x.md'), 'fixture');
    await writeFile(
      Buffer.concat([Buffer.from(`${docs}/caf`), Buffer.from([0xe9, 0x2e, 0x6d, 0x64])]),
      'fixture',
    );
    await writeFile(path.join(docs, 'plain.pdf'), 'fixture');
    const when = new Date(Math.floor(Date.now() / 1000 - 60) * 1000);
    const hrefs = [
      `file://${docs}/-x.md`,
      `file://${docs}/caf%E9.md`,
      '-y.md',
      'notes.md',
      `${docs}/plain.pdf`,
      'https://example.com/remote.pdf',
      `file://elsewhere${docs}/plain.pdf`,
      `file://${docs}/nul%00.md`,
      `file://${docs}/${'a'.repeat(200_000)}.md`,
      `file:///--help.pdf`,
    ];
    await writeDesktopList(
      home,
      hrefs.map((href) => bookmark({ href, when, mime: 'x'.repeat(100_000) })),
    );
    hub = await launchHub({ home });
  });
  after(async () => {
    await hub?.close();
    await home?.remove();
  });

  test('only local files that exist become rows, and none reaches an app as an option', async () => {
    const rows = (await invoke(hub.driver, 'recent_documents')).ok;
    assert.deepEqual(rows.map((row) => [row.name, row.app, row.source]).sort(), [
      ['-x.md', 'yelt', 'desktop'],
      ['caf\ufffd.md', 'yelt', 'desktop'],
    ]);
    for (const row of rows) {
      assert.deepEqual(await invoke(hub.driver, 'launch_recent', { id: row.id }), { ok: null });
    }
    const started = await poll(async () => {
      const recorded = await recordedRuns(runs);
      return recorded.length >= rows.length ? recorded : null;
    }, 'the launches');
    const argv = started.map((run) => run.argv.slice(1));
    assert.deepEqual(
      argv.map((args) => args.length),
      [1, 1],
    );
    for (const [document] of argv) assert.ok(document.startsWith(`${docs}/`), document);
    assert.deepEqual(await invoke(hub.driver, 'installed_apps').then((answer) => answer.ok.length), 3);
  });
});
