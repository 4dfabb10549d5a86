// The hub page's apps side, in the real engine against the real program: cards and the app
// navigation for the installed apps, launching, the download page, search, keys, toasts.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { rm } from 'node:fs/promises';
import path from 'node:path';
import { Key } from 'selenium-webdriver';
import { eventually, inPage } from './harness.mjs';
import { CATALOGUE, fixtureHome, pageProblems, toastText, visibleText } from './page_fixture.mjs';
import { suiteSession } from './session.mjs';

const SITE = `https://${process.env.FENRA_WEBSITE_HOST || 'account.fenraoffice.example'}`;

describe('the hub page with three apps installed', () => {
  let hub;
  let home;
  const click = (selector) =>
    hub.driver.executeScript('document.querySelector(arguments[0]).click();', selector);

  suiteSession((session) => ({ hub, home } = session), {
    home: () => fixtureHome({ apps: ['lumo', 'kaddo', 'gavro'], broken: ['rivo'] }),
    screen: { width: 1600, height: 1000 },
    watch: true,
  });

  test('greets the local user by the first word of their name', async () => {
    const [greeting, name] = await visibleText(hub.driver, '#greeting, #welcomeName');
    assert.match(greeting, /^Good (morning|afternoon|evening)$/);
    assert.equal(name, 'Ada');
  });

  test('shows a card and a navigation row for each installed app, in catalogue order', async () => {
    const cards = await hub.driver.executeScript(`
      return Array.from(document.querySelectorAll('#appCards .app-card'), (card) => ({
        name: card.querySelector('strong').textContent,
        description: card.querySelector('small').textContent,
        label: card.querySelector('.app-open').getAttribute('aria-label'),
        second: card.querySelector('.new-button').textContent,
        launch: card.querySelector('.new-button').dataset.launch,
        colour: card.style.getPropertyValue('--card-colour').trim(),
        icon: card.querySelector('img').getAttribute('src'),
        iconLoaded: card.querySelector('img').naturalWidth,
        iconDrawn: card.querySelector('img').getBoundingClientRect().width,
      }));`);
    // fenrarivo is there but not executable: it counts as installed.
    assert.deepEqual(
      cards.map((c) => c.name),
      ['FenraLumo', 'FenraKaddo', 'FenraRivo', 'FenraGavro'],
    );
    assert.deepEqual(cards[1], {
      name: 'FenraKaddo',
      description: 'Spreadsheets',
      label: 'Open FenraKaddo',
      second: '+ New',
      launch: 'kaddo',
      colour: '#0db56c',
      icon: './assets/kaddo.png',
      iconLoaded: 256,
      iconDrawn: 76,
    });
    const nav = await hub.driver.executeScript(`
      return Array.from(document.querySelectorAll('#appNav button'), (b) => [b.dataset.launch,
        b.textContent.trim(), b.querySelector('.status-dot').title]);`);
    assert.deepEqual(nav, [
      ['lumo', 'FenraLumo', 'Installed'],
      ['kaddo', 'FenraKaddo', 'Installed'],
      ['rivo', 'FenraRivo', 'Installed'],
      ['gavro', 'FenraGavro', 'Installed'],
    ]);
    assert.deepEqual(await visibleText(hub.driver, '#installedSummary'), [
      '4 installed FenraOffice apps. One place to start.',
    ]);
    assert.equal(
      await hub.driver.executeScript('return document.querySelectorAll("#suiteIcons img").length;'),
      4,
    );
  });

  test('a card, its "+ New" button and a navigation row each start the app once', async () => {
    await click('#appCards .app-card:nth-child(2) .app-open');
    await click('#appCards .app-card:nth-child(4) .new-button');
    await click('#appNav [data-launch="lumo"] .app-link-name');
    const expected = ['kaddo', 'gavro', 'lumo'].map((s) => `${path.join(home.bin, `fenra${s}`)} `);
    const launched = await eventually(async () => {
      const lines = await home.launches();
      return lines.length >= 3 ? lines : null;
    });
    // Three separate processes append to the log, so their order is theirs.
    assert.deepEqual([...launched].sort(), [...expected].sort());
  });

  test("a failing launch shows the program's own message and keeps the page", async () => {
    await click('#appCards [data-launch="rivo"]');
    assert.equal(
      await eventually(() => toastText(hub.driver)),
      'Could not open FenraRivo: Permission denied (os error 13)',
    );
    assert.equal(
      await hub.driver.executeScript('return document.querySelectorAll("#appCards .app-card").length;'),
      4,
    );
  });

  test('an app removed since the list was shown is refused with its message, then leaves', async () => {
    await rm(path.join(home.bin, 'fenragavro'));
    await click('#appNav [data-launch="gavro"]');
    const message = await eventually(async () => {
      const shown = await toastText(hub.driver);
      return shown?.startsWith('FenraGavro') ? shown : null;
    });
    assert.match(message, /^FenraGavro is not installed\. Install it from .+ to open it from here\.$/);
    // The failed launch refreshed the list.
    assert.ok(
      await eventually(() =>
        hub.driver.executeScript('return !document.querySelector("#appNav [data-launch=gavro]");'),
      ),
    );
  });

  test("the website actions open the suite's pages through the browser", async () => {
    await click('.suite-card [data-action="website"]');
    await eventually(async () => (await home.opened()).length === 1);
    const [opened] = await home.opened();
    assert.equal(opened.split(' ').slice(1).join(' '), `${SITE}/`);
  });

  test('a toast fades after a while', async () => {
    // A row id the host no longer lists: its answer is the toast.
    await hub.driver.executeScript(`
      const row = document.createElement('button');
      row.hidden = true;
      row.dataset.recent = 'r0000000000000000';
      document.body.append(row);
      row.click();
      row.remove();`);
    // An earlier test's toast may still show: wait for this one's words.
    const expected = 'That recent document is no longer available';
    assert.equal(
      await eventually(async () => ((await toastText(hub.driver)) === expected ? expected : null)),
      expected,
    );
    assert.ok(await eventually(async () => (await toastText(hub.driver)) === null, { timeout: 6000 }));
  });

  test('Templates opens its view, which says where templates come from when there are none', async () => {
    await click('.nav-link[data-action="templates"]');
    await eventually(async () =>
      (await visibleText(hub.driver, '#templatesList'))[0]?.startsWith('No templates yet'),
    );
    assert.deepEqual(
      await visibleText(hub.driver, '#templatesSection h2, #templatesList strong, #templatesList span'),
      [
        'Templates',
        'No templates yet',
        'Templates are the FenraOffice documents in your Templates folder: put one there and it appears here, ready to start a new document from.',
      ],
    );
    assert.equal(
      await hub.driver.executeScript("return document.getElementById('appsSection').hidden;"),
      true,
    );
    await click('.nav-link[data-action="home"]');
    assert.deepEqual(
      await hub.driver.executeScript(
        "return ['templatesSection', 'appsSection', 'recentSection'].map((id) => document.getElementById(id).hidden);",
      ),
      [true, false, false],
    );
  });

  test('search finds an app by its slug in capitals; blanks show everything', async () => {
    const search = await hub.driver.findElement({ id: 'search' });
    const names = () => visibleText(hub.driver, '#appCards .app-card strong');
    await search.sendKeys('KADDO');
    assert.deepEqual(await names(), ['FenraKaddo']);
    await search.clear();
    await search.sendKeys('   ');
    assert.deepEqual(await names(), ['FenraLumo', 'FenraKaddo', 'FenraRivo']);
    await search.sendKeys('zzz');
    assert.deepEqual(await visibleText(hub.driver, '#appCards .empty-recents'), [
      'No matching apps\nTry another search.',
    ]);
    // "View all apps" clears the query and shows every card again.
    await click('.apps-section [data-action="apps"]');
    assert.equal(await search.getAttribute('value'), '');
    assert.equal((await names()).length, 3);
  });

  test('Ctrl+K and Ctrl+Shift+K focus the search box from anywhere', async () => {
    const body = await hub.driver.findElement({ css: 'body' });
    for (const keys of [
      [Key.CONTROL, 'k'],
      [Key.CONTROL, Key.SHIFT, 'k'],
    ]) {
      await hub.driver.executeScript('document.querySelector(".brand").focus();');
      await body.sendKeys(Key.chord(...keys));
      assert.equal(await hub.driver.executeScript('return document.activeElement.id;'), 'search');
    }
  });

  test('every action is reachable with Tab and shows a focus ring', async () => {
    await hub.driver.executeScript('document.activeElement?.blur(); window.scrollTo(0, 0);');
    const seen = [];
    // Round the whole page once: until focus comes back to where it started.
    for (let i = 0; i < 150 && !(seen.length > 1 && seen.at(-1).uid === seen[0].uid); i++) {
      await hub.driver.actions().sendKeys(Key.TAB).perform();
      const focused = await hub.driver.executeScript(`
        const el = document.activeElement;
        if (!el || el === document.body) return null;
        // The search box draws its ring around the whole field.
        const ringed = el.closest('.global-search') || el;
        const style = getComputedStyle(ringed);
        const ids = window.__tabIds || (window.__tabIds = new WeakMap());
        if (!ids.has(el)) ids.set(el, (window.__tabCount = (window.__tabCount || 0) + 1));
        return { uid: ids.get(el), key: el.id || el.dataset.action || el.dataset.launch || el.className,
                 ring: el.matches(':focus-visible') && style.outlineStyle !== 'none'
                   && parseFloat(style.outlineWidth) >= 2 };`);
      if (focused) seen.push(focused);
    }
    const keys = new Set(seen.map((f) => f.key));
    const required = [
      'home',
      'recent',
      'starred',
      'account',
      'templates',
      'sidebar-handle',
      'search',
      'profileButton',
      'accountStateButton',
      'apps',
      'website',
      'kaddo',
    ];
    for (const key of required) {
      assert.ok(keys.has(key), `${key} was not reached: ${[...keys].join(', ')}`);
    }
    assert.deepEqual(
      seen.filter((f) => !f.ring),
      [],
      'every focused control draws its ring',
    );
  });

  test('the profile and account buttons open the account dialog, signed out', async () => {
    for (const opener of ['#profileButton', '#accountStateButton', '.nav-link[data-action="account"]']) {
      await click(opener);
      const shown = await hub.driver.executeScript(`
        const dialog = document.getElementById('accountDialog');
        return { open: dialog.open, signOut: !document.getElementById('signOutButton').hidden,
                 copy: document.getElementById('accountDialogCopy').textContent };`);
      assert.deepEqual(
        shown,
        {
          open: true,
          signOut: false,
          copy: 'Sign in through your browser to connect this Hub to your FenraOffice account.',
        },
        opener,
      );
      await click('.dialog-close');
      assert.equal(
        await hub.driver.executeScript('return document.getElementById("accountDialog").open;'),
        false,
      );
    }
    assert.equal(
      await hub.driver.executeScript(
        'return document.getElementById("accountStateButton").classList.contains("signed-out");',
      ),
      true,
    );
  });

  test('no console error and no policy violation along the way', async () => {
    assert.deepEqual(await pageProblems(hub.driver), []);
    const started = await inPage(
      hub.driver,
      `
      return { panes: typeof window.Panes, sheets: Array.from(document.styleSheets,
        (s) => s.href && s.href.split('/').pop()).filter(Boolean) };`,
    );
    assert.equal(started.value.panes, 'object');
    for (const sheet of ['theme.css', 'style.css']) assert.ok(started.value.sheets.includes(sheet));
  });
});

describe('the hub page with no app installed', () => {
  let hub;
  let home;
  suiteSession((session) => ({ hub, home } = session), { home: fixtureHome, watch: true });

  test('says so in the cards, the summary and the recent table', async () => {
    assert.deepEqual(await visibleText(hub.driver, '#appCards, #installedSummary'), [
      'No installed FenraOffice apps\nInstall an app and it will appear here.',
      'Install a FenraOffice app to bring it into the Hub.',
    ]);
    assert.deepEqual(await visibleText(hub.driver, '#recentTable'), [
      'No app history to show\nRecent files will appear after a FenraOffice app is installed and used.',
    ]);
    assert.deepEqual(await pageProblems(hub.driver), []);
  });

  test('an app installed while the hub runs appears when the window regains focus', async () => {
    const { installApp } = await import('./page_fixture.mjs');
    await installApp(home, 'yelt');
    await hub.driver.executeScript('window.dispatchEvent(new Event("focus"));');
    assert.ok(
      await eventually(() =>
        hub.driver.executeScript('return !!document.querySelector("#appCards [data-launch=yelt]");'),
      ),
    );
    assert.equal(CATALOGUE.yelt.name, (await visibleText(hub.driver, '#appCards strong'))[0]);
  });
});
