import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  appColours,
  appDisplayName,
  documentKey,
  downloadUrl,
  dueLabel,
  escapeHtml,
  filterHub,
  greetingFor,
  initials,
  installedSummary,
  normaliseHubSummary,
  parseStarred,
  recentEmptyState,
  relativeOpened,
  welcomeName,
} from '../core.js';

const apps = [
  { slug: 'lumo', name: 'FenraLumo', description: 'Documents', installed: true },
  { slug: 'kaddo', name: 'FenraKaddo', description: 'Spreadsheets', installed: true },
  { slug: 'gavro', name: 'FenraGavro', description: 'PDF files', installed: true },
];
const recents = [
  { id: 'r1', title: 'Budget 2025', name: 'budget.fnka', app: 'kaddo', openedMs: 1 },
  { id: 'r2', title: 'Letter', name: 'letter.fnlu', app: 'lumo', openedMs: 2 },
  { id: 'r3', title: null, name: 'scan.pdf', app: 'gavro', openedMs: 3 },
];

test('filterHub matches names, descriptions, slugs, titles and file names, ignoring case', () => {
  const ids = (query) => {
    const { apps: a, recents: r } = filterHub(apps, recents, query);
    return [a.map((x) => x.slug), r.map((x) => x.id)];
  };
  for (const [query, expected] of [
    ['KADDO', [['kaddo'], ['r1']]], // the slug in capitals finds the app and its rows
    ['  spread ', [['kaddo'], []]], // description, trimmed
    ['LETTER.FN', [[], ['r2']]], // file name
    ['budget', [[], ['r1']]], // title
    ['pdf', [['gavro'], ['r3']]], // a row whose title is missing still matches by name
    ['nothing like it', [[], []]],
  ])
    assert.deepEqual(ids(query), expected, query);
});

test('filterHub returns both lists unchanged for an empty or blank query', () => {
  for (const query of ['', '   ', '\t\n', null, undefined]) {
    const result = filterHub(apps, recents, query);
    assert.equal(result.apps, apps);
    assert.equal(result.recents, recents);
  }
});

test('relativeOpened rounds down at each unit and never goes below zero', () => {
  const now = 1_000_000_000_000;
  for (const [ago, expected] of [
    [0, 'Just now'],
    [59_999, 'Just now'],
    [60_000, '1 minute ago'],
    [119_999, '1 minute ago'],
    [120_000, '2 minutes ago'],
    [3_599_999, '59 minutes ago'],
    [3_600_000, '1 hour ago'],
    [90 * 60_000, '1 hour ago'],
    [86_399_999, '23 hours ago'],
    [86_400_000, '1 day ago'],
    [10 * 86_400_000 + 5, '10 days ago'],
    [-5 * 60_000, 'Just now'], // opened in the future
  ])
    assert.equal(relativeOpened(now - ago, now), expected, `${ago} ms ago`);
  assert.equal(relativeOpened(undefined, 30_000), 'Just now', 'missing counts as 0');
  assert.equal(relativeOpened(undefined, 2 * 86_400_000), '2 days ago');
});

test('greetingFor switches at noon and at six', () => {
  const morning = 'Good morning';
  const afternoon = 'Good afternoon';
  const evening = 'Good evening';
  // Every hour of the day, so that no hour inside a span can slip into its neighbour's.
  const expected = [
    [0, morning],
    [1, morning],
    [2, morning],
    [3, morning],
    [4, morning],
    [5, morning],
    [6, morning],
    [7, morning],
    [8, morning],
    [9, morning],
    [10, morning],
    [11, morning],
    [12, afternoon],
    [13, afternoon],
    [14, afternoon],
    [15, afternoon],
    [16, afternoon],
    [17, afternoon],
    [18, evening],
    [19, evening],
    [20, evening],
    [21, evening],
    [22, evening],
    [23, evening],
  ];
  assert.deepEqual(
    Array.from({ length: 24 }, (_, hour) => [hour, greetingFor(hour)]),
    expected,
  );
});

test('escapeHtml escapes the five markup characters and drops null and undefined', () => {
  assert.equal(
    escapeHtml(`<img src=x onerror="a('b')">&amp;`),
    '&lt;img src=x onerror=&quot;a(&#39;b&#39;)&quot;&gt;&amp;amp;',
  );
  assert.equal(escapeHtml(null), '');
  assert.equal(escapeHtml(undefined), '');
  assert.equal(escapeHtml(0), '0');
});

test('welcomeName takes the first word and capitalises only a to z', () => {
  for (const [name, expected] of [
    ['jane q. doe', 'Jane'],
    ['  Jane Doe ', 'Jane'],
    ['élodie martin', 'élodie'],
    ['1st user', '1st'],
    ['', 'there'],
    ['   ', 'there'],
    // local_user's own answer when the system knows no name stays the lower-case word.
    ['there', 'there'],
    ['  there ', 'there'],
  ])
    assert.equal(welcomeName(name), expected, JSON.stringify(name));
});

test('app names, colours and keys fall back for slugs outside the suite', () => {
  assert.equal(appDisplayName('kaddo', apps), 'Kaddo');
  assert.equal(appDisplayName('mystery', apps), 'mystery');
  assert.deepEqual(appColours('hollo'), { main: '#ef334f', soft: '#ffe9ed' });
  assert.deepEqual(appColours('toString'), { main: '#0869e8', soft: '#e7f1ff' });
  assert.equal(documentKey({ app: 'lumo', name: 'a.fnlu', id: 'r9' }), 'lumo:a.fnlu');
  // The page is read from source here, where the build has not yet put the website's host in
  // place of its token.
  assert.equal(downloadUrl('a b#c'), 'https://@FENRA_WEBSITE_HOST@/download/#a%20b%23c');
});

test('stored stars: only an array of strings counts', () => {
  assert.deepEqual([...parseStarred('["lumo:a.fnlu", 3, null, "kaddo:b"]')], ['lumo:a.fnlu', 'kaddo:b']);
  for (const text of [null, '', 'not json', '{"a":1}', '"lumo:a"']) {
    assert.equal(parseStarred(text).size, 0, String(text));
  }
});

test('the summary and the empty states read as the page shows them', () => {
  assert.equal(installedSummary(0), 'Install a FenraOffice app to bring it into the Hub.');
  assert.equal(installedSummary(1), '1 installed FenraOffice app. One place to start.');
  assert.equal(installedSummary(8), '8 installed FenraOffice apps. One place to start.');
  const first = (state) => recentEmptyState(state)[0];
  assert.equal(first({ view: 'starred', query: 'x', appCount: 0 }), 'No matching documents');
  assert.equal(first({ view: 'starred', query: '', appCount: 2 }), 'Nothing starred yet');
  assert.deepEqual(recentEmptyState({ view: 'home', query: '', appCount: 0 }), [
    'No app history to show',
    'Recent files will appear after a FenraOffice app is installed and used.',
  ]);
  assert.equal(first({ view: 'recent', query: 'x', appCount: 0 }), 'No matching documents');
  assert.equal(first({ view: 'home', query: '  ', appCount: 0 }), 'No app history to show');
  assert.equal(first({ view: 'home', query: '', appCount: 2 }), 'No recent documents yet');
});

test('initials take the first letters of the first two words', () => {
  assert.equal(initials('  ada   king lovelace '), 'AK');
  assert.equal(initials('émile'), 'É');
  assert.equal(initials('   '), 'FO');
  assert.equal(initials(null), 'FO');
});

test('dueLabel names today and tomorrow and dates the rest', () => {
  const now = new Date(2025, 2, 3, 15, 0); // Mon 3 Mar 2025, local time
  assert.equal(dueLabel(new Date(2025, 2, 3, 9, 30).toISOString(), false, now), 'Today, 09:30');
  assert.equal(dueLabel(new Date(2025, 2, 3, 23, 59).toISOString(), true, now), 'Today');
  assert.equal(dueLabel(new Date(2025, 2, 4, 8, 5).toISOString(), false, now), 'Tomorrow, 08:05');
  assert.equal(dueLabel(new Date(2025, 2, 2, 12).toISOString(), false, now), 'Sun 2 Mar');
  assert.equal(dueLabel(new Date(2025, 2, 11).toISOString(), true, now), 'Tue 11 Mar');
  assert.equal(dueLabel('not a date', false, now), 'Upcoming');
});

test('normaliseHubSummary drops rows without their required members', () => {
  assert.deepEqual(normaliseHubSummary(null), { workspaces: [], upcoming: [] });
  assert.deepEqual(normaliseHubSummary([1]), { workspaces: [], upcoming: [] });
  const summary = normaliseHubSummary({
    workspaces: [{ id: 'w1', title: 'Team', kind: 'hollo' }, { id: 'w2', title: '', kind: 'vinta' }, 7],
    upcoming: { not: 'a list' },
  });
  assert.deepEqual(
    summary.workspaces.map((w) => w.id),
    ['w1'],
  );
  assert.deepEqual(summary.upcoming, []);
  const due = normaliseHubSummary({
    upcoming: [
      { id: 'u1', title: 'Review', source: 'vinta', dueAt: '2025-03-04' },
      { id: 'u2', title: 'No date', source: 'hollo' },
    ],
  });
  assert.deepEqual(
    due.upcoming.map((u) => u.id),
    ['u1'],
  );
  assert.deepEqual(due.workspaces, []);
});
