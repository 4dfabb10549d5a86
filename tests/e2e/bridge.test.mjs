import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { inPage, invoke, launchHub } from './harness.mjs';
import { desktopHome } from './titlebar_session.mjs';

describe('the command bridge through the real page', () => {
  let hub;
  before(async () => {
    hub = await launchHub();
  });
  after(async () => {
    await hub?.close();
  });

  test('answers a known command with compact JSON values', async () => {
    assert.deepEqual(await invoke(hub.driver, 'titlebar_default'), { ok: true });
    // A false the page stored comes back false, not as nothing stored (null) or as text.
    const key = 'ui.bridge.probe';
    assert.deepEqual(await invoke(hub.driver, 'get_setting', { key }), { ok: null });
    assert.deepEqual(await invoke(hub.driver, 'set_setting', { key, value: false }), { ok: null });
    assert.deepEqual(await invoke(hub.driver, 'get_setting', { key }), { ok: false });
    assert.deepEqual(
      await invoke(hub.driver, 'titlebar_set_max_button', { x: 1, y: 2, width: 3, height: 4 }),
      { ok: null },
    );
  });

  test('refuses names that are not exactly in the table', async () => {
    for (const name of [
      'no_such_command',
      'Titlebar_default',
      'titlebar_default ',
      '',
      // Dotted names outside the shell's own families are the program's, not the shell's.
      'launch_app.x',
      'titlebar_default.',
      'a.b',
      '.',
      'windows.close',
      'Window.close',
    ]) {
      assert.deepEqual(await invoke(hub.driver, name), { err: `Command ${name} not found` });
    }
  });

  test('reports the first argument that cannot be had, in table order', async () => {
    const err = (key, reason) => ({
      err: `invalid args \`${key}\` for command \`titlebar_set_max_button\`: ${reason}`,
    });
    const missing = (key) => err(key, `command titlebar_set_max_button missing required key ${key}`);
    assert.deepEqual(await invoke(hub.driver, 'titlebar_set_max_button', {}), missing('x'));
    assert.deepEqual(await invoke(hub.driver, 'titlebar_set_max_button', { x: 1, y: 2 }), missing('width'));
    assert.deepEqual(
      await invoke(hub.driver, 'titlebar_set_max_button', { height: 1, width: 'wide', y: 2, x: 1 }),
      err('width', 'invalid type: string "wide", expected a number'),
    );
    assert.deepEqual(
      await invoke(hub.driver, 'titlebar_set_max_button', { x: null, y: 2, width: 3, height: 4 }),
      err('x', 'invalid type: null, expected a number'),
    );
  });

  test('ignores members a command does not take', async () => {
    assert.deepEqual(
      await invoke(hub.driver, 'titlebar_set_max_button', {
        x: 1,
        y: 2,
        width: 3,
        height: 4,
        extra: 'ignored',
      }),
      { ok: null },
    );
    assert.deepEqual(await invoke(hub.driver, 'titlebar_default', { slug: 5 }), { ok: true });
  });

  test('refuses shell operations the window is not allowed', async () => {
    for (const name of [
      'updater.check',
      'updater.download_and_install',
      'process.exit',
      'process.restart',
      'window.set_size',
      'window.Minimize',
    ]) {
      assert.deepEqual(await invoke(hub.driver, name), { err: `Command ${name} not allowed by ACL` });
    }
    // The page is still alive and answering.
    assert.deepEqual(await invoke(hub.driver, 'titlebar_default'), { ok: true });
  });
});

describe("the caption's appearance through the real page", () => {
  test('titlebar_appearance answers platform, style, layout, icons, cornerRadius in that order', async () => {
    const home = await desktopHome({ gtkLayout: 'close,minimize:maximize', iconTheme: 'Adwaita' });
    const hub = await launchHub({ home, env: { XDG_CURRENT_DESKTOP: 'ubuntu:GNOME' } });
    try {
      // The answer's text as the page receives it: members keep the order they arrived in.
      const { value: text } = await inPage(
        hub.driver,
        'return JSON.stringify(await __HOST__.core.invoke("titlebar_appearance"));',
      );
      const { icons } = JSON.parse(text);
      const names = ['close', 'maximise', 'minimise', 'restore'];
      assert.deepEqual(Object.keys(icons), names);
      for (const name of names) {
        assert.match(icons[name], /^data:image\/png;base64,[A-Za-z0-9+/]+={0,2}$/, name);
      }
      const iconsText = `{${names.map((name) => `"${name}":"${icons[name]}"`).join(',')}}`;
      assert.equal(
        text,
        '{"platform":"linux","style":"adwaita","layout":"close,minimize:maximize",' +
          `"icons":${iconsText},"cornerRadius":12}`,
      );
    } finally {
      await hub.close();
      await home.remove();
    }
  });
});
