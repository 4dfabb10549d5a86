import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  appCardsHtml,
  appNavHtml,
  hubMarkup,
  layoutSwitchHtml,
  recentFilterHtml,
  recentGridHtml,
  recentTableHtml,
  templatesHtml,
  TEMPLATES_EMPTY,
  upcomingHtml,
  workspaceNavHtml,
} from '../render.js';

const NOW = Date.UTC(2026, 2, 4, 12, 0, 0);
const apps = [
  { slug: 'lumo', name: 'FenraLumo', description: 'Documents', installed: true },
  { slug: 'kaddo', name: 'FenraKaddo', description: 'Spreadsheets', installed: true },
  { slug: 'rivo', name: 'FenraRivo', description: 'Presentations', installed: false },
];
const recents = [
  { id: 'r1', title: 'Budget <2025>', name: 'budget.fnka', app: 'kaddo', openedMs: NOW - 5 * 60_000 },
  { id: 'r2', title: 'Letter', name: 'letter.fnlu', app: 'lumo', openedMs: NOW - 2 * 3_600_000 },
  { id: 'r3', title: 'Scan', name: 'scan.pdf', app: 'gavro', openedMs: NOW },
];
const state = (changes = {}) => ({
  apps,
  recents,
  query: '',
  view: 'home',
  accountName: null,
  workspaces: [],
  upcoming: [],
  ...changes,
});

// The visible texts of a piece of markup, in order.
const texts = (html) =>
  html
    .replace(/<[^>]*>/g, '\n')
    .split('\n')
    .filter((t) => t.trim() !== '');

test('app cards and navigation: installed apps launch, others install', () => {
  const cards = appCardsHtml(apps, '');
  assert.match(cards, /<article class="app-card" style="--card-colour: #126ff2; --card-soft: #e5f0ff">/);
  assert.match(cards, /<article class="app-card unavailable" style="--card-colour: #ff7616;/);
  assert.match(cards, /<button class="new-button" type="button" data-launch="kaddo">\+ New<\/button>/);
  assert.match(cards, /<button class="new-button" type="button" data-download="rivo">Install<\/button>/);
  assert.match(
    cards,
    /aria-label="Open FenraLumo"><img class="app-card-icon" src=".\/assets\/lumo.png" alt="">/,
  );
  const nav = appNavHtml(apps);
  assert.deepEqual(
    [...nav.matchAll(/class="status-dot" title="([^"]+)"/g)].map((m) => m[1]),
    ['Installed', 'Installed', 'Available to install'],
  );
  for (const [query, expected] of [
    ['', 'No installed FenraOffice apps'],
    ['zz', 'No matching apps'],
  ]) {
    assert.equal(texts(appCardsHtml([], query))[0], expected, query);
  }
});

test('recent rows name their app from the installed apps, escape data and show the owner', () => {
  const html = recentTableHtml(recents, {
    starred: new Set(['lumo:letter.fnlu']),
    view: 'home',
    query: '',
    apps,
    accountName: 'Ann <B>',
    now: NOW,
  });
  const rows = html
    .split('<div class="recent-row"')
    .slice(1)
    .map((row) => texts(row.slice(row.indexOf('>') + 1)));
  assert.deepEqual(rows, [
    ['☆', 'Budget &lt;2025&gt;', 'budget.fnka', 'Kaddo', '5 minutes ago', 'Ann &lt;B&gt;', '×', '›'],
    ['★', 'Letter', 'letter.fnlu', 'Lumo', '2 hours ago', 'Ann &lt;B&gt;', '×', '›'],
    // An app missing from installed_apps is named by its slug.
    ['☆', 'Scan', 'scan.pdf', 'gavro', 'Just now', 'Ann &lt;B&gt;', '×', '›'],
  ]);
  assert.match(html, /aria-label="Forget Budget &lt;2025&gt;"/);
  assert.match(
    html,
    /<button class="star on" type="button" data-star="r2" aria-label="Remove from starred" aria-pressed="true">/,
  );
});

test('a row listed while its folder did not answer stays, marked as such', () => {
  const away = { ...recents[1], unavailable: true };
  const html = recentTableHtml([recents[0], away], {
    starred: new Set(),
    view: 'home',
    query: '',
    apps,
    accountName: null,
    now: NOW,
  });
  const rows = html.split(/<div class="recent-row(?=[ "])/).slice(1);
  assert.deepEqual(
    rows.map((row) => row.startsWith(' unavailable"')),
    [false, true],
  );
  assert.match(rows[1], /aria-label="Open Letter, its folder is not answering"/);
  assert.deepEqual(texts(rows[1].slice(rows[1].indexOf('>') + 1)).slice(1, 3), [
    'Letter',
    'letter.fnlu · Folder not answering',
  ]);
  assert.doesNotMatch(rows[0], /not answering/);
});

test('the page markup follows the search, the view and the stars', () => {
  const starred = new Set(['kaddo:budget.fnka']);
  const ids = (markup) =>
    [...markup.recentTable.matchAll(/class="recent-row"[^>]*data-recent="([^"]+)"/g)].map((m) => m[1]);
  for (const [changes, expected, empty] of [
    [{}, ['r1', 'r2', 'r3'], null],
    [{ query: 'LETTER' }, ['r2'], null],
    [{ view: 'starred' }, ['r1'], null],
    // Starred documents hidden by a search: the search's message, not "Nothing starred yet".
    [{ view: 'starred', query: 'letter' }, [], 'No matching documents'],
    [{ view: 'starred', recents: recents.slice(1) }, [], 'Nothing starred yet'],
    [{ query: 'nothing like it' }, [], 'No matching documents'],
    [{ apps: [], recents: [] }, [], 'No app history to show'],
    [{ recents: [] }, [], 'No recent documents yet'],
  ]) {
    const markup = hubMarkup(state(changes), starred, NOW);
    assert.deepEqual(ids(markup), expected, JSON.stringify(changes));
    if (empty) assert.equal(texts(markup.recentTable)[0], empty, JSON.stringify(changes));
  }
  const all = hubMarkup(state(), starred, NOW);
  assert.equal(all.installedSummary, '3 installed FenraOffice apps. One place to start.');
  assert.equal(all.suiteIcons.match(/<img /g).length, 3);
  // The navigation lists every app whatever the search finds.
  assert.equal(
    hubMarkup(state({ query: 'kaddo' }), starred, NOW).appNav.match(/<button class="app-link/g).length,
    3,
  );
});

test('workspaces and upcoming work: signed out, empty, and listed', () => {
  assert.deepEqual(texts(workspaceNavHtml(null, [])), ['♧', 'Sign in to see workspaces']);
  assert.deepEqual(texts(workspaceNavHtml('Ann', [])), ['♙', 'No workspaces yet']);
  const workspaces = workspaceNavHtml('Ann', [
    { id: 'w1', title: 'Board', kind: 'hollo' },
    { id: 'w2', title: 'Team <list>', kind: 'vinta', shared: true, owner: 'Bo "B"' },
  ]);
  assert.deepEqual(texts(workspaces), ['▣', 'Board', '♧', 'Team &lt;list&gt;']);
  assert.match(workspaces, /data-workspace="vinta" title="Shared by Bo &quot;B&quot;"/);

  assert.equal(texts(upcomingHtml(null, [], NOW))[0], 'Sign in to see upcoming work');
  assert.equal(texts(upcomingHtml('Ann', [], NOW))[0], 'Nothing due in the next 14 days');
  const now = new Date(2026, 2, 4, 9, 0).getTime();
  const upcoming = upcomingHtml(
    'Ann',
    [
      {
        id: 'u1',
        title: 'Review',
        source: 'hollo',
        dueAt: new Date(2026, 2, 4, 15, 30).toISOString(),
        label: 'Board',
      },
      { id: 'u2', title: 'Call', source: 'elsewhere', dueAt: '2026-03-05', allDay: true },
    ],
    now,
  );
  assert.deepEqual(texts(upcoming), ['Review', 'Board · Today, 15:30', 'Call', 'Tomorrow']);
  assert.match(upcoming, /<span class="upcoming-mark hollo" aria-hidden="true">/);
  assert.match(upcoming, /<span class="upcoming-mark" aria-hidden="true">/);
});

test('the app chips: one per app with rows, counted within the search and the view', () => {
  const starred = new Set(['kaddo:budget.fnka']);
  // The chips' labels, counts and states, and the ids the table shows.
  const chipsOf = (markup) =>
    [
      ...markup.recentFilter.matchAll(
        /<button class="chip[^"]*"([^>]*)>([^<]*) <span class="chip-count">(\d+)<\/span>/g,
      ),
    ].map(
      ([, attributes, label, count]) =>
        `${label} ${count}${/aria-checked="true" tabindex="0"/.test(attributes) ? ' *' : ''}`,
    );
  const ids = (markup) =>
    [...markup.recentTable.matchAll(/class="recent-row"[^>]*data-recent="([^"]+)"/g)].map((m) => m[1]);
  for (const [changes, chips, shown, empty] of [
    // In the order of the installed apps, then the rest; "All" is chosen by default.
    [{}, ['All 3 *', 'Lumo 1', 'Kaddo 1', 'gavro 1'], ['r1', 'r2', 'r3']],
    [{ filter: 'kaddo' }, ['All 3', 'Lumo 1', 'Kaddo 1 *', 'gavro 1'], ['r1']],
    // The search applies within the chosen app; a chip the search empties stays, at 0.
    [{ filter: 'lumo', query: 'letter' }, ['All 1', 'Lumo 1 *', 'Kaddo 0', 'gavro 0'], ['r2']],
    [
      { filter: 'kaddo', query: 'letter' },
      ['All 1', 'Lumo 1', 'Kaddo 0 *', 'gavro 0'],
      [],
      'No Kaddo documents here',
    ],
    [
      { filter: 'lumo', view: 'starred' },
      ['All 1', 'Lumo 0 *', 'Kaddo 1', 'gavro 0'],
      [],
      'No Lumo documents here',
    ],
    // Nothing left under "All" either: the table's own empty state, not the chip's.
    [
      { filter: 'kaddo', query: 'nothing like it' },
      ['All 0', 'Lumo 0', 'Kaddo 0 *', 'gavro 0'],
      [],
      'No matching documents',
    ],
    // A remembered app with no rows left is no choice at all.
    [{ filter: 'rivo' }, ['All 3 *', 'Lumo 1', 'Kaddo 1', 'gavro 1'], ['r1', 'r2', 'r3']],
    [{ filter: 'kaddo', recents: [] }, [], [], 'No recent documents yet'],
  ]) {
    const markup = hubMarkup(state(changes), starred, NOW);
    const what = JSON.stringify(changes);
    assert.deepEqual(chipsOf(markup), chips, what);
    assert.deepEqual(ids(markup), shown, what);
    if (empty) assert.equal(texts(markup.recentTable)[0], empty, what);
  }
});

test('the chips are one radio group with the chosen chip the only Tab stop', () => {
  const html = recentFilterHtml(
    [
      { slug: 'lumo', count: 2 },
      { slug: 'x"y<z>', count: 1 },
    ],
    'lumo',
    apps,
  );
  assert.match(html, /^<div class="chip-row" role="radiogroup" aria-label="Show documents from">/);
  assert.deepEqual(
    [...html.matchAll(/<button ([^>]*)>/g)].map((m) => m[1]),
    [
      'class="chip" type="button" role="radio" aria-checked="false" tabindex="-1" data-filter=""',
      'class="chip on" type="button" role="radio" aria-checked="true" tabindex="0" data-filter="lumo"',
      'class="chip" type="button" role="radio" aria-checked="false" tabindex="-1" data-filter="x&quot;y&lt;z&gt;"',
    ],
  );
  // A slug from data is escaped where it is shown too.
  assert.deepEqual(texts(html), ['All ', '3', 'Lumo ', '2', 'x&quot;y&lt;z&gt; ', '1']);
  assert.equal(recentFilterHtml([], '', apps), '');
});

// Every text the stylesheet may cut with an ellipsis carries its whole self as a tooltip.
test('texts that may be cut short carry their full text as a title', () => {
  const long = 'A title long enough to be cut <short> in any column & more';
  const titled = (html) => [...html.matchAll(/<(strong|small|span)[^>]* title="([^"]*)">([^<]*)</g)];
  for (const [what, html, expected] of [
    ['app cards', appCardsHtml([{ ...apps[0], name: long }], ''), [long, 'Documents']],
    ['app navigation', appNavHtml([{ ...apps[0], name: long }]), [long]],
    [
      'recent rows',
      recentTableHtml([{ ...recents[0], title: long, name: `${long}.fnka` }], {
        starred: new Set(),
        view: 'home',
        query: '',
        apps,
        accountName: null,
        now: NOW,
      }),
      [long, `${long}.fnka`, 'Kaddo'],
    ],
    ['the signed-out workspaces', workspaceNavHtml(null, []), ['Sign in to see workspaces']],
    ['workspaces', workspaceNavHtml('Ann', [{ id: 'w', title: long, kind: 'vinta' }]), [long]],
    [
      'upcoming work',
      upcomingHtml('Ann', [{ id: 'u', title: long, source: 'hollo', dueAt: 'x', label: long }], NOW),
      [long, `${long} · Upcoming`],
    ],
  ]) {
    const found = titled(html);
    const escaped = expected.map((t) => t.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;'));
    assert.deepEqual(
      found.map((m) => m[2]),
      escaped,
      what,
    );
    for (const m of found) assert.equal(m[2], m[3], `${what}: the title is the text itself`);
  }
});

test('the Templates view: each template with its app and a Use button, its texts escaped', () => {
  const templates = [
    { id: 'r1"x', name: 'Invoice <draft> & "co".fnka', app: 'kaddo', path: "/home/p/Vorlagen/it's.fnka" },
    { id: 'r2', name: 'Deck.frsl', app: 'rivo', path: '/home/p/Vorlagen/Deck.frsl' },
  ];
  const html = templatesHtml(templates, apps);
  assert.deepEqual(texts(html), [
    'Invoice &lt;draft&gt; &amp; &quot;co&quot;.fnka',
    'Kaddo',
    'Use',
    'Deck.frsl',
    'Rivo',
    'Use',
  ]);
  assert.match(html, /^<ul class="template-rows" role="list" aria-labelledby="templatesHeading">/);
  assert.match(html, /<img class="template-icon" src=".\/assets\/kaddo.png" alt="">/);
  assert.match(html, /title="\/home\/p\/Vorlagen\/it&#39;s.fnka"/);
  assert.match(
    html,
    /<button class="template-use" type="button" data-template="r1&quot;x" aria-label="Use Invoice &lt;draft&gt; &amp; &quot;co&quot;.fnka">Use<\/button>/,
  );
  assert.doesNotMatch(html, /<draft>/);
  // None yet: where templates come from; still on their way: a line that says so.
  assert.deepEqual(texts(templatesHtml([], apps)), TEMPLATES_EMPTY);
  assert.deepEqual(texts(templatesHtml(null, apps)), ['Looking for templates…']);
  assert.equal(hubMarkup(state({ templates }), new Set(), NOW).templatesList, html);
  assert.equal(hubMarkup(state(), new Set(), NOW).templatesList, templatesHtml(null, apps));
});

test("the grid shows each row as a tile: picture, name and folder, escaped, with the rows' controls", () => {
  const rows = [
    { ...recents[0], id: 'r"1<', folder: 'Q1 <drafts> & "final"' },
    { ...recents[1], folder: 'Letters', unavailable: true },
  ];
  const html = recentGridHtml(rows, {
    starred: new Set(['lumo:letter.fnlu']),
    view: 'home',
    query: '',
    apps,
    now: NOW,
  });
  assert.match(html, /^<div class="recent-rows recent-tiles" role="table" aria-labelledby="recentHeading">/);
  const tiles = html.split(/<div class="recent-row recent-tile(?=[ "])/).slice(1);
  assert.equal(tiles.length, 2);
  assert.deepEqual(texts(tiles[0].slice(tiles[0].indexOf('>') + 1)), [
    'Budget &lt;2025&gt;',
    'Q1 &lt;drafts&gt; &amp; &quot;final&quot;',
    '5 minutes ago',
    '☆',
    '×',
    '›',
  ]);
  assert.deepEqual(texts(tiles[1].slice(tiles[1].indexOf('>') + 1)).slice(0, 2), [
    'Letter',
    'Letters · Folder not answering',
  ]);
  // Until its thumbnail comes, the picture is the app's icon, marked with the row it is for.
  assert.match(
    tiles[0],
    /role="row" tabindex="-1" data-recent="r&quot;1&lt;" aria-label="Open Budget &lt;2025&gt;">/,
  );
  assert.match(
    tiles[0],
    /<img class="tile-image" data-thumb="r&quot;1&lt;" src=".\/assets\/kaddo.png" alt="" title="Kaddo">/,
  );
  assert.match(tiles[0], /title="Q1 &lt;drafts&gt; &amp; &quot;final&quot;"/);
  assert.match(tiles[1], /^ unavailable" role="row"/);
  assert.match(tiles[1], /aria-label="Open Letter, its folder is not answering"/);
  assert.match(tiles[1], /data-star="r2" aria-label="Remove from starred" aria-pressed="true"/);
  assert.doesNotMatch(html, /<(?!\/?(div|span|img|strong|small|button)\b)/);
});

test('the List/Grid switch is a radio pair whose chosen option is the one Tab stop', () => {
  for (const [layout, chosen] of [
    ['list', 'list'],
    ['grid', 'grid'],
    ['<b>', 'list'],
    [undefined, 'list'],
  ]) {
    const html = layoutSwitchHtml(layout);
    assert.match(html, /^<div class="layout-switch" role="radiogroup" aria-label="Layout">/);
    assert.deepEqual(
      [...html.matchAll(/aria-checked="(true|false)" tabindex="(0|-1)" data-layout="(\w+)"/g)].map((m) =>
        m.slice(1),
      ),
      [
        [String(chosen === 'list'), chosen === 'list' ? '0' : '-1', 'list'],
        [String(chosen === 'grid'), chosen === 'grid' ? '0' : '-1', 'grid'],
      ],
      String(layout),
    );
    assert.deepEqual(texts(html), ['☰', ' List', '▦', ' Grid']);
  }
});

test('the page markup lays the recent documents out as the chosen layout', () => {
  const starred = new Set();
  const grid = hubMarkup(state({ layout: 'grid' }), starred, NOW);
  assert.equal((grid.recentTable.match(/class="recent-row recent-tile"/g) ?? []).length, 3);
  assert.doesNotMatch(grid.recentTable, /recent-head/);
  assert.match(grid.layoutSwitch, /aria-checked="true" tabindex="0" data-layout="grid"/);
  // The frame leaves the times out, in the grid as in the list.
  assert.doesNotMatch(grid.recentFrame, /minutes ago/);
  for (const layout of [undefined, 'list']) {
    const list = hubMarkup(state({ layout }), starred, NOW);
    assert.match(list.recentTable, /^<div class="recent-head"/);
    assert.doesNotMatch(list.recentTable, /recent-tile/);
  }
});
