// Pure functions behind the hub page: no DOM, no host, no clock unless one is passed in.
// app.js renders with them; node's test runner checks them directly.

// The build writes the deployment's website host in place of the token below. Every link
// opens through open_in_browser, which only lets https addresses on the account site's host
// through, so by default the website's pages live on that host.
const WEBSITE_HOST = '@FENRA_WEBSITE_HOST@';
export const WEBSITE_ORIGIN = `https://${WEBSITE_HOST}`;

export const STARRED_KEY = 'fenraoffice.hub.starred';
// The app the recent table is narrowed to: its slug, or nothing for every app.
export const FILTER_KEY = 'fenraoffice.hub.filter';
// How the recent documents are laid out: 'list' (the table) or 'grid' (tiles with thumbnails).
export const LAYOUT_KEY = 'fenraoffice.hub.layout';

// The remembered layout; anything but 'grid' is the list.
export function parseLayout(value) {
  return value === 'grid' ? 'grid' : 'list';
}

const APP_COLOURS = {
  lumo: ['#126ff2', '#e5f0ff'],
  kaddo: ['#0db56c', '#e4f8ec'],
  rivo: ['#ff7616', '#fff0e3'],
  zandu: ['#6d3be8', '#efe9ff'],
  oppi: ['#6548e7', '#eeeaff'],
  yelt: ['#2449ed', '#e8edff'],
  hollo: ['#ef334f', '#ffe9ed'],
  gavro: ['#8c6e00', '#fcf6d8'],
};
const OTHER_COLOURS = ['#0869e8', '#e7f1ff'];

const has = (table, key) => Object.prototype.hasOwnProperty.call(table, key);

const ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', "'": '&#39;', '"': '&quot;' };

// Text from data on its way into markup; null and undefined become nothing.
export function escapeHtml(value) {
  if (value === null || value === undefined) return '';
  return String(value).replace(/[&<>'"]/g, (c) => ESCAPES[c]);
}

// The suite's apps carry its brand in their full names ("FenraLumo"); where space is short
// the page names an app without it.
const SUITE_PREFIX = 'Fenra';

// An app's short name, from its row of installed_apps: its full name without the suite's
// prefix. An app not in the rows is shown as its slug.
export function appDisplayName(slug, apps = []) {
  const app = apps.find((row) => row?.slug === slug);
  if (!app) return String(slug ?? '');
  const name = String(app.name ?? '');
  const short = name.startsWith(SUITE_PREFIX) ? name.slice(SUITE_PREFIX.length) : name;
  return short || name || String(slug);
}

export function appColours(slug) {
  const [main, soft] = has(APP_COLOURS, slug) ? APP_COLOURS[slug] : OTHER_COLOURS;
  return { main, soft };
}

export function appIcon(slug) {
  return `./assets/${encodeURIComponent(String(slug ?? ''))}.png`;
}

// Stars follow the file name within an app, not the path: the same report kept in two
// folders is one starred document.
export function documentKey(row) {
  return `${row.app}:${row.name}`;
}

const contains = (value, query) =>
  String(value ?? '')
    .toLocaleLowerCase()
    .includes(query);

export function filterHub(apps, recents, query) {
  const needle = String(query ?? '')
    .trim()
    .toLocaleLowerCase();
  if (!needle) return { apps, recents };
  return {
    apps: apps.filter((a) => [a.name, a.description, a.slug].some((v) => contains(v, needle))),
    recents: recents.filter((r) => [r.title, r.name, r.app].some((v) => contains(v, needle))),
  };
}

const plural = (n, unit) => `${n} ${unit}${n === 1 ? '' : 's'} ago`;

export function relativeOpened(openedMs, now = Date.now()) {
  const elapsed = Math.max(0, now - (Number(openedMs) || 0));
  if (elapsed < 60_000) return 'Just now';
  if (elapsed < 3_600_000) return plural(Math.floor(elapsed / 60_000), 'minute');
  if (elapsed < 86_400_000) return plural(Math.floor(elapsed / 3_600_000), 'hour');
  return plural(Math.floor(elapsed / 86_400_000), 'day');
}

export function greetingFor(hour) {
  if (hour < 12) return 'Good morning';
  if (hour < 18) return 'Good afternoon';
  return 'Good evening';
}

// The word the greeting ends with when no name is known ("Good morning, there"); local_user
// answers it too when the system has no name for the person.
const NO_NAME = 'there';

// The greeting's name: the first word of the local user's name, its first letter a to z
// capitalised (a name that starts otherwise is left as the person wrote it).
export function welcomeName(localUser) {
  const first = String(localUser ?? '')
    .trim()
    .split(/\s+/)[0];
  if (!first || first === NO_NAME) return NO_NAME;
  return /^[a-z]/.test(first) ? first[0].toUpperCase() + first.slice(1) : first;
}

export function installedSummary(count) {
  if (count === 0) return 'Install a FenraOffice app to bring it into the Hub.';
  return `${count} installed FenraOffice app${count === 1 ? '' : 's'}. One place to start.`;
}

// The empty recent table's message: the first that applies.
export function recentEmptyState({ view, query, appCount }) {
  // A search that finds nothing says so in every view: "Nothing starred yet" would be
  // wrong while starred documents are only hidden by the search.
  if (String(query ?? '').trim()) return ['No matching documents', 'Try another search.'];
  if (view === 'starred') {
    return ['Nothing starred yet', 'Use the star beside a recent document to keep it here.'];
  }
  if (appCount === 0) {
    return [
      'No app history to show',
      'Recent files will appear after a FenraOffice app is installed and used.',
    ];
  }
  return ['No recent documents yet', 'Documents opened in FenraOffice apps will appear here.'];
}

export function appsEmptyState(query) {
  return String(query ?? '').trim()
    ? ['No matching apps', 'Try another search.']
    : ['No installed FenraOffice apps', 'Install an app and it will appear here.'];
}

// The chips over the recent table: one per app that has rows in `listed` (the list as the
// host sent it), in the order of the installed apps and then of first appearance, each with
// the number of rows it would show out of `shown` (the rows left by the search and the view).
// Apps whose rows the search hides keep their chip, counting 0, so the row of chips holds
// still while the person types.
export function appChips(listed, shown, apps = []) {
  const slugs = [];
  const add = (slug) => {
    if (!slugs.includes(slug) && listed.some((row) => row.app === slug)) slugs.push(slug);
  };
  for (const app of apps) add(app?.slug);
  for (const row of listed) add(row.app);
  return slugs.map((slug) => ({ slug, count: shown.filter((row) => row.app === slug).length }));
}

// The app the table is narrowed to: the chosen one while it has rows in the list, else none
// (every app), so a remembered choice never hides the whole list behind a missing chip.
export function chosenApp(filter, listed) {
  return typeof filter === 'string' && filter !== '' && listed.some((row) => row.app === filter)
    ? filter
    : '';
}

// The stored stars: a JSON array of document keys; anything else counts as none.
export function parseStarred(text) {
  try {
    const value = JSON.parse(text);
    return new Set(Array.isArray(value) ? value.filter((k) => typeof k === 'string') : []);
  } catch {
    return new Set();
  }
}

export function websiteUrl(path) {
  return WEBSITE_ORIGIN + path;
}

export function downloadUrl(slug) {
  return websiteUrl(`/download/#${encodeURIComponent(String(slug ?? ''))}`);
}

// --- The account view's helpers ---

export function initials(name) {
  const words = String(name ?? '')
    .trim()
    .split(/\s+/)
    .filter(Boolean);
  if (!words.length) return 'FO';
  return words
    .slice(0, 2)
    .map((w) => Array.from(w)[0].toLocaleUpperCase())
    .join('');
}

const twoDigits = (n) => String(n).padStart(2, '0');

// A date without a time ("2026-03-05") is a calendar day where the person is: the engine
// would read it as midnight UTC, which west of Greenwich is the evening before.
const DATE_ONLY = /^(\d{4})-(\d{2})-(\d{2})$/;

function parseDue(value) {
  // Missing is not a date (the engine would read null as 1970).
  if (value === null || value === undefined) return new Date(NaN);
  const day = typeof value === 'string' ? DATE_ONLY.exec(value) : null;
  if (!day) return new Date(value);
  const [year, month, date] = day.slice(1).map(Number);
  const local = new Date(year, month - 1, date);
  // The constructor rolls 2026-02-30 over into March; such a day does not exist.
  return local.getMonth() === month - 1 && local.getDate() === date ? local : new Date(NaN);
}

export function dueLabel(value, allDay, now = new Date()) {
  const due = parseDue(value);
  if (Number.isNaN(due.getTime())) return 'Upcoming';
  const day = (d) => Date.UTC(d.getFullYear(), d.getMonth(), d.getDate());
  const days = Math.round((day(due) - day(now)) / 86_400_000);
  const time = `${twoDigits(due.getHours())}:${twoDigits(due.getMinutes())}`;
  if (days === 0) return allDay ? 'Today' : `Today, ${time}`;
  if (days === 1) return allDay ? 'Tomorrow' : `Tomorrow, ${time}`;
  return due
    .toLocaleDateString('en-GB', { weekday: 'short', day: 'numeric', month: 'short' })
    .replace(',', '');
}

const isObject = (v) => typeof v === 'object' && v !== null && !Array.isArray(v);

export function normaliseHubSummary(value) {
  if (!isObject(value)) return { workspaces: [], upcoming: [] };
  const rows = (list, required) =>
    (Array.isArray(list) ? list : []).filter((row) => isObject(row) && required.every((key) => row[key]));
  return {
    workspaces: rows(value.workspaces, ['id', 'title', 'kind']),
    upcoming: rows(value.upcoming, ['id', 'title', 'source', 'dueAt']),
  };
}

// The time left before a deadline as minutes and seconds ("4:59"). Part seconds count as
// whole ones, so a five-minute wait reads "5:00" at its start and "0:00" only once it is over.
export function timeLeft(deadline, now = Date.now()) {
  const ms = Number(deadline) - Number(now);
  if (!Number.isFinite(ms) || ms <= 0) return '0:00';
  const seconds = Math.ceil(ms / 1000);
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;
}
