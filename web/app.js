// The hub page's wiring: asks the host for the installed apps, the recent documents and the
// local user's name, keeps them in the page's state, puts the markup of render.js into the
// page, and turns clicks and keys into commands. The account dialog is account_dialog.js.
import { accountDialog, accountModule } from './account_dialog.js';
import {
  FILTER_KEY,
  LAYOUT_KEY,
  STARRED_KEY,
  documentKey,
  downloadUrl,
  greetingFor,
  initials,
  normaliseHubSummary,
  parseLayout,
  parseStarred,
  websiteUrl,
  welcomeName,
} from './core.js';
import { watchDesktopActions } from './desktop_actions.js';
import { keepDropsOffThePage, watchDrops } from './drop_target.js';
import { fitToWidth } from './layout.js';
import { hubMarkup, upcomingHtml, workspaceNavHtml } from './render.js';
import { rowMenu } from './row_menu.js';

const NO_HOST = 'FenraOffice Hub needs its desktop window for this action.';
const REFRESH_MS = 15_000;
const TOAST_MS = 2_800;

const state = {
  apps: [],
  recents: [],
  query: '',
  view: 'home',
  filter: readFilter(),
  layout: readLayout(),
  refreshing: false,
  accountName: null,
  workspaces: [],
  upcoming: [],
  accountRefreshing: false,
  templates: null,
};

const $ = (id) => document.getElementById(id);

// The shared bridge wrapper (shell/bridge.js, a classic script loaded before this module).
const bridge = window.FenraBridge;
const hasBridge = () => bridge.available();
// Commands that touch documents answer from the host's workers, after the page has moved on;
// `window.FenraHubSettled()` resolves once every command the page has sent so far has
// answered, so that whoever drives the page can tell a command still on its way from one
// that did nothing.
let pendingCalls = Promise.resolve();
const native = (command, args = {}) => {
  const call = bridge.invoke(command, args, NO_HOST);
  const done = call.then(
    () => {},
    () => {},
  );
  const before = pendingCalls;
  pendingCalls = Promise.all([before, done]).then(() => {});
  return call;
};
window.FenraHubSettled = () => pendingCalls;

// --- Toast ---

let toastTimer = null;
function toast(message) {
  const element = $('toast');
  element.textContent = String(message);
  element.classList.add('show');
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => element.classList.remove('show'), TOAST_MS);
}

// --- Stars ---

function readStarred() {
  try {
    return parseStarred(localStorage.getItem(STARRED_KEY));
  } catch {
    return new Set();
  }
}

function writeStarred(starred) {
  try {
    localStorage.setItem(STARRED_KEY, JSON.stringify([...starred]));
  } catch {
    // without storage a star lasts until the next render
  }
}

// --- The app filter ---

function readFilter() {
  try {
    return localStorage.getItem(FILTER_KEY) || '';
  } catch {
    return '';
  }
}

function chooseFilter(slug) {
  state.filter = slug;
  try {
    if (slug) localStorage.setItem(FILTER_KEY, slug);
    else localStorage.removeItem(FILTER_KEY);
  } catch {
    // without storage the choice lasts as long as the page
  }
  render();
}

// Arrow keys move the choice along the chips, round from either end, as in any radio group.
const CHIP_STEPS = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 };
function moveFilter(chip, step) {
  const chips = [...chip.parentElement.querySelectorAll('[data-filter]')];
  const next = chips[(chips.indexOf(chip) + step + chips.length) % chips.length];
  const slug = next.getAttribute('data-filter');
  chooseFilter(slug);
  const chosen = $('recentFilter').querySelector(`[data-filter="${CSS.escape(slug)}"]`);
  chosen?.focus();
}

// --- The layout: the list or the grid ---

function readLayout() {
  try {
    return parseLayout(localStorage.getItem(LAYOUT_KEY));
  } catch {
    return 'list';
  }
}

function chooseLayout(layout) {
  state.layout = parseLayout(layout);
  try {
    localStorage.setItem(LAYOUT_KEY, state.layout);
  } catch {
    // without storage the choice lasts as long as the page
  }
  render();
  $('layoutSwitch').querySelector(`[data-layout="${state.layout}"]`)?.focus();
}

// --- Thumbnails ---

// The grid asks the host for the thumbnails of the tiles that come into view, two at a time
// (the host makes missing ones with the desktop's thumbnailers, two at a time too). An answer
// is kept per row and its opening time, so a document opened again is asked again, and is
// put only on the tile that shows that row when it arrives.
const THUMBNAILS_AT_ONCE = 2;
const thumbnails = new Map();
const thumbnailQueue = [];
let thumbnailsAsking = 0;
const thumbnailKey = (row) => `${row.id}|${row.openedMs}`;
const listedRow = (id) => state.recents.find((row) => row.id === id) ?? null;

function placeThumbnail(id) {
  const row = listedRow(id);
  const url = row ? thumbnails.get(thumbnailKey(row)) : null;
  if (typeof url !== 'string') return;
  const image = $('recentTable').querySelector(`img[data-thumb="${CSS.escape(id)}"]`);
  if (!image || image.getAttribute('src') === url) return;
  image.src = url;
  image.classList.add('thumbnail');
}

function askThumbnails() {
  while (thumbnailsAsking < THUMBNAILS_AT_ONCE && thumbnailQueue.length) {
    const key = thumbnailQueue.shift();
    const id = key.slice(0, key.lastIndexOf('|'));
    const row = listedRow(id);
    if (!row || thumbnailKey(row) !== key || thumbnails.has(key)) continue;
    thumbnailsAsking += 1;
    native('recent_thumbnail', { id })
      .then(
        (url) =>
          thumbnails.set(
            key,
            typeof url === 'string' && url.startsWith('data:image/png;base64,') ? url : null,
          ),
        () => thumbnails.set(key, null),
      )
      .then(() => {
        thumbnailsAsking -= 1;
        placeThumbnail(id);
        askThumbnails();
      });
  }
}

const thumbnailWatch =
  typeof IntersectionObserver === 'function'
    ? new IntersectionObserver((entries) => {
        for (const { target, isIntersecting } of entries) {
          if (!isIntersecting) continue;
          thumbnailWatch.unobserve(target);
          const row = listedRow(target.dataset.thumb);
          if (!row) continue;
          const key = thumbnailKey(row);
          if (thumbnails.has(key)) placeThumbnail(row.id);
          else if (!thumbnailQueue.includes(key)) thumbnailQueue.push(key);
        }
        askThumbnails();
      })
    : null;

// After each render: the tiles shown now are watched, and those whose thumbnail is known get it.
function showThumbnails() {
  const listed = new Set(state.recents.map(thumbnailKey));
  for (const key of thumbnails.keys()) if (!listed.has(key)) thumbnails.delete(key);
  thumbnailWatch?.disconnect();
  if (!hasBridge() || state.layout !== 'grid') {
    thumbnailQueue.length = 0;
    return;
  }
  for (const image of $('recentTable').querySelectorAll('img[data-thumb]')) {
    placeThumbnail(image.dataset.thumb);
    thumbnailWatch?.observe(image);
  }
}

// --- Render ---

// Remembers which control had the keyboard so a re-render (a refresh every few seconds)
// does not throw the person's place away.
const FOCUS_KEYS = [
  'data-star',
  'data-forget',
  'data-recent',
  'data-launch',
  'data-download',
  'data-filter',
  'data-template',
  'data-layout',
];
function focusedSelector(container) {
  const active = document.activeElement;
  if (!active || active === container || !container.contains(active)) return null;
  const attribute = FOCUS_KEYS.find((name) => active.hasAttribute(name));
  if (!attribute) return null;
  return `${active.tagName.toLowerCase()}.${active.classList[0]}[${attribute}="${CSS.escape(active.getAttribute(attribute))}"]`;
}

const shown = new Map();
function fill(container, html) {
  if (shown.get(container) === html) return;
  const selector = focusedSelector(container);
  container.innerHTML = html;
  shown.set(container, html);
  if (selector) container.querySelector(selector)?.focus({ preventScroll: true });
}

// --- The recent table ---

// The id of the one row in the Tab order: Up and Down move it, the rest of the rows are
// reached with the arrows, so the table costs a Tab user one stop, not thirty.
let currentRow = null;
const tableRows = () => [...$('recentTable').querySelectorAll('.recent-row[data-recent]')];
const rowOf = (element) => element?.closest?.('#recentTable .recent-row[data-recent]') ?? null;

function markCurrentRow() {
  const rows = tableRows();
  const current = rows.find((row) => row.dataset.recent === currentRow) ?? rows[0];
  currentRow = current?.dataset.recent ?? null;
  for (const row of rows) {
    const tabIndex = row === current ? 0 : -1;
    row.tabIndex = tabIndex;
    for (const button of row.querySelectorAll('button')) button.tabIndex = tabIndex;
  }
}

function focusRow(row) {
  if (!row) return;
  currentRow = row.dataset.recent;
  markCurrentRow();
  row.focus();
}

// The table is a polite live region: it is replaced (and so read out) only when its rows or
// their texts change. When only the relative times moved on, just those texts are updated.
// If the focused control goes with its row, the keyboard carries on from the row that took
// its place (the next one, else the one before), or from the table when it is empty.
function fillRecent(table, markup) {
  if (shown.get(table) === markup.recentFrame) {
    const cells = table.querySelectorAll('.recent-row .opened');
    markup.recentTimes.forEach((text, i) => {
      if (cells[i] && cells[i].textContent !== text) cells[i].textContent = text;
    });
    return;
  }
  const selector = focusedSelector(table);
  const focusedRow = rowOf(document.activeElement);
  const before = tableRows().map((row) => row.dataset.recent);
  table.innerHTML = markup.recentTable;
  shown.set(table, markup.recentFrame);
  markCurrentRow();
  const again = selector && table.querySelector(selector);
  if (again) {
    if (rowOf(again)) {
      currentRow = rowOf(again).dataset.recent;
      markCurrentRow();
    }
    again.focus({ preventScroll: true });
    return;
  }
  if (!focusedRow) return;
  const rows = new Map(tableRows().map((row) => [row.dataset.recent, row]));
  const at = before.indexOf(focusedRow.dataset.recent);
  const next =
    before.slice(at + 1).find((id) => rows.has(id)) ??
    before
      .slice(0, at)
      .reverse()
      .find((id) => rows.has(id));
  const row = rows.get(next) ?? tableRows()[Math.min(at, rows.size - 1)];
  if (row) focusRow(row);
  else table.focus({ preventScroll: true });
}

function render() {
  const markup = hubMarkup(state, readStarred(), Date.now());
  for (const id of [
    'appCards',
    'appNav',
    'suiteIcons',
    'recentFilter',
    'layoutSwitch',
    'workspaceNav',
    'upcomingList',
    'templatesList',
  ]) {
    fill($(id), markup[id]);
  }
  // The Templates view takes the place of the apps and the recent documents.
  const templatesView = state.view === 'templates';
  $('templatesSection').hidden = !templatesView;
  $('appsSection').hidden = templatesView;
  $('recentSection').hidden = templatesView;
  fillRecent($('recentTable'), markup);
  $('recentTable').classList.toggle('grid', state.layout === 'grid');
  showThumbnails();
  $('installedSummary').textContent = markup.installedSummary;
  for (const link of document.querySelectorAll('.nav-link')) {
    const active = link.dataset.action === state.view;
    link.classList.toggle('active', active);
    if (active) link.setAttribute('aria-current', 'page');
    else link.removeAttribute('aria-current');
  }
}

// --- Local state ---

// recent_documents answers from a worker, so two answers may arrive out of order: only an
// answer to a newer request than the one last applied is taken.
let recentsAsked = 0;
let recentsApplied = 0;
async function reloadRecents() {
  const asked = ++recentsAsked;
  const recents = await native('recent_documents');
  if (asked < recentsApplied) return;
  recentsApplied = asked;
  state.recents = Array.isArray(recents) ? recents : [];
}

// A refresh that starts while another is in flight is dropped; a caller that needs the
// answer (start-up) waits for the one in flight instead.
let inFlight = null;
function refreshLocal() {
  if (!hasBridge()) return Promise.resolve();
  if (state.refreshing) return inFlight;
  state.refreshing = true;
  inFlight = (async () => {
    try {
      const [apps] = await Promise.all([native('installed_apps'), reloadRecents()]);
      state.apps = Array.isArray(apps) ? apps : [];
      render();
    } catch (error) {
      toast(error);
    } finally {
      state.refreshing = false;
    }
  })();
  return inFlight;
}

// --- Account ---

function setAccountName(name) {
  state.accountName = typeof name === 'string' && name.trim() !== '' ? name.trim() : null;
  const signedIn = state.accountName !== null;
  if (!signedIn) {
    state.workspaces = [];
    state.upcoming = [];
  }
  $('profileName').textContent = state.accountName || 'FenraOffice account';
  $('profileAvatar').textContent = initials(state.accountName || '');
  if (signedIn) $('welcomeName').textContent = state.accountName.split(/\s+/)[0];
  $('accountStateButton').classList.toggle('signed-out', !signedIn);
  $('accountStateTitle').textContent = signedIn ? 'Signed in to FenraOffice' : 'Sign in to FenraOffice';
  $('accountStateText').textContent = signedIn
    ? 'Your account and plan are connected.'
    : 'Keep your plan and settings with you.';
  dialog.accountChanged();
  render();
}

// The workspaces and upcoming work of the signed-in account. Offline, or on any answer but
// 200, the rows shown stay as they are.
async function refreshAccountData() {
  if (!hasBridge() || !state.accountName || state.accountRefreshing) return;
  state.accountRefreshing = true;
  const asked = state.accountName;
  try {
    const answer = await native('hub_account_summary');
    // Signed out (or in as someone else) while the answer was on its way: it is not theirs.
    if (answer?.status !== 200 || state.accountName !== asked) return;
    const summary = normaliseHubSummary(answer.body);
    state.workspaces = summary.workspaces;
    state.upcoming = summary.upcoming;
    fill($('workspaceNav'), workspaceNavHtml(state.accountName, state.workspaces));
    fill($('upcomingList'), upcomingHtml(state.accountName, state.upcoming, Date.now()));
  } catch {
    // keep the last rows shown
  } finally {
    state.accountRefreshing = false;
  }
}

async function refreshAccount() {
  const module = accountModule();
  if (!module || !hasBridge()) return;
  let name = null;
  try {
    name = await module.whoAmI();
  } catch {
    name = null;
  }
  setAccountName(name);
  await refreshAccountData();
}

// --- Actions ---

async function openWebsite(path) {
  try {
    await native('open_in_browser', { url: websiteUrl(path) });
  } catch (error) {
    toast(error);
  }
}

async function download(slug) {
  try {
    await native('open_in_browser', { url: downloadUrl(slug) });
  } catch (error) {
    toast(error);
  }
}

async function launchApp(slug) {
  if (!state.apps.some((app) => app.slug === slug && app.installed === true)) {
    await download(slug);
    return;
  }
  try {
    await native('launch_app', { slug });
  } catch (error) {
    toast(error);
    await refreshLocal();
  }
}

async function launchRecent(id) {
  try {
    await native('launch_recent', { id });
  } catch (error) {
    toast(error);
    try {
      await reloadRecents();
    } catch {
      // keep the rows that are shown
    }
    render();
  }
}

function toggleStar(id) {
  const row = state.recents.find((r) => r.id === id);
  if (!row) return;
  const starred = readStarred();
  const key = documentKey(row);
  if (starred.has(key)) starred.delete(key);
  else starred.add(key);
  writeStarred(starred);
  render();
}

async function forgetRecent(id) {
  try {
    await native('forget_recent', { id });
    await reloadRecents();
    render();
    toast('Removed from recent documents.');
  } catch (error) {
    toast(error);
  }
}

// A file from anywhere: the desktop's file chooser picks it, and the host opens it in the app
// whose file type it has. One chooser at a time.
let choosing = false;
async function openDocument() {
  if (choosing) return;
  choosing = true;
  try {
    const path = await native('choose_document');
    if (typeof path !== 'string' || path === '') return;
    const message = await native('open_document', { path });
    if (message) toast(message);
  } catch (error) {
    toast(error);
  } finally {
    choosing = false;
  }
}

// --- Templates ---

// The templates in the person's Templates folder, asked each time the view opens: the
// folder is theirs to change at any time.
let templatesAsked = 0;
async function showTemplates() {
  state.view = 'templates';
  render();
  $('templatesSection').focus({ preventScroll: true });
  const asked = ++templatesAsked;
  let templates = [];
  try {
    const answer = await native('templates');
    templates = Array.isArray(answer) ? answer : [];
  } catch (error) {
    toast(error);
  }
  if (asked !== templatesAsked) return;
  state.templates = templates;
  render();
}

// "Use": the host copies the template into the Documents folder under a fresh name and opens
// the copy in its app.
async function useTemplate(id) {
  try {
    const path = await native('new_from_template', { id });
    const cut = String(path).lastIndexOf('/');
    toast(`Made ${String(path).slice(cut + 1)} in ${String(path).slice(0, cut) || '/'}.`);
    await reloadRecents();
    render();
  } catch (error) {
    toast(error);
  }
}

function clearQuery() {
  state.query = '';
  $('search').value = '';
}

const smoothly = { behavior: 'smooth', block: 'start' };

function runAction(action) {
  switch (action) {
    case 'account':
      dialog.open();
      break;
    case 'website':
      openWebsite('/');
      break;
    case 'templates':
      showTemplates();
      break;
    case 'open':
      openDocument();
      break;
    case 'apps':
      state.view = 'home';
      clearQuery();
      render();
      $('appsSection').scrollIntoView(smoothly);
      break;
    case 'recent':
    case 'starred':
      state.view = action;
      render();
      $('recentSection').scrollIntoView(smoothly);
      break;
    case 'home':
      state.view = 'home';
      clearQuery();
      render();
      document.querySelector('.content-grid').scrollTo({ top: 0, behavior: 'smooth' });
      break;
    default:
      break;
  }
}

// One listener for every click; the first attribute in this order that an enclosing
// element carries decides, so a star or forget button inside a row never opens the row.
function onClick(event) {
  const origin = event.target instanceof Element ? event.target : null;
  if (!origin) return;
  const nearest = (attribute) => origin.closest(`[${attribute}]`);
  let el;
  if ((el = nearest('data-launch'))) {
    launchApp(el.getAttribute('data-launch'));
  } else if ((el = nearest('data-download'))) {
    download(el.getAttribute('data-download'));
  } else if ((el = nearest('data-star'))) {
    event.stopPropagation();
    toggleStar(el.getAttribute('data-star'));
  } else if ((el = nearest('data-forget'))) {
    event.stopPropagation();
    forgetRecent(el.getAttribute('data-forget'));
  } else if ((el = nearest('data-recent'))) {
    launchRecent(el.getAttribute('data-recent'));
  } else if ((el = nearest('data-workspace'))) {
    const kind = el.getAttribute('data-workspace');
    if (kind === 'hollo') launchApp('hollo');
    else if (kind === 'vinta') openWebsite('/vinta/');
    else {
      state.view = 'home';
      render();
    }
  } else if ((el = nearest('data-upcoming'))) {
    if (el.getAttribute('data-upcoming') === 'hollo') launchApp('hollo');
    else openWebsite('/vinta/');
  } else if ((el = nearest('data-template'))) {
    useTemplate(el.getAttribute('data-template'));
  } else if ((el = nearest('data-filter'))) {
    chooseFilter(el.getAttribute('data-filter'));
  } else if ((el = nearest('data-layout'))) {
    chooseLayout(el.getAttribute('data-layout'));
  } else if ((el = nearest('data-action'))) {
    runAction(el.getAttribute('data-action'));
  }
}

// The row menu: the row's actions for the pointer (a right click) and the keyboard (the
// Menu key, Shift+F10). Each action works on the row's id, so a refresh that replaces the
// table while the menu is open changes nothing.
const menu = rowMenu(document, {
  rowById: (id) => tableRows().find((row) => row.dataset.recent === id) ?? null,
});

// The clipboard takes a write only while the person's click is being handled, before the
// path has come back from the host: the write is started at once with the path to follow.
async function copyPath(id) {
  const path = native('recent_path', { id });
  try {
    const text = path.then((value) => new Blob([value], { type: 'text/plain' }));
    await navigator.clipboard.write([new ClipboardItem({ 'text/plain': text })]);
    toast('Path copied.');
  } catch (error) {
    // The host's sentence when it has one (a row that is gone), else the clipboard's refusal.
    toast(
      await path.then(
        () => error,
        (reason) => reason,
      ),
    );
  }
}

async function showInFiles(id) {
  try {
    await native('show_in_folder', { id });
  } catch (error) {
    toast(error);
  }
}

function openRowMenu(row, at) {
  const id = row.dataset.recent;
  const listed = state.recents.find((r) => r.id === id);
  if (!listed) return;
  focusRow(row);
  const starred = readStarred().has(documentKey(listed));
  menu.open(row, at, [
    { label: 'Open', run: () => launchRecent(id) },
    { label: 'Show in Files', run: () => showInFiles(id) },
    { label: 'Copy path', run: () => copyPath(id) },
    { label: starred ? 'Remove from starred' : 'Add to starred', run: () => toggleStar(id) },
    { label: 'Forget', run: () => forgetRecent(id) },
  ]);
}

function onContextMenu(event) {
  const row = rowOf(event.target);
  if (!row) return;
  event.preventDefault();
  // A menu the keyboard opened a moment ago is the same menu.
  if (menu.isOpenFor(row.dataset.recent)) return;
  const byPointer = event.button === 2 || event.clientX > 0 || event.clientY > 0;
  openRowMenu(row, byPointer ? { x: event.clientX, y: event.clientY } : null);
}

// The tiles on the grid's first line: those as high as the first.
function tilesPerLine(rows) {
  const top = rows[0]?.offsetTop;
  const count = rows.filter((tile) => tile.offsetTop === top).length;
  return Math.max(count, 1);
}

// Keys on a row or on one of its buttons: Up and Down go from row to row, Home and End to
// the first and last, Delete forgets the row, Enter and Space on the row open it (on the
// row's own buttons they click the button), and the Menu key or Shift+F10 opens its menu.
function onRowKey(event, row) {
  const rows = tableRows();
  const at = rows.indexOf(row);
  const onRow = event.target === row;
  // In the grid Left and Right go from tile to tile and Up and Down a line of tiles at a time.
  const tiles = row.classList.contains('recent-tile');
  const line = tiles ? tilesPerLine(rows) : 1;
  let next = null;
  switch (event.key) {
    case 'ArrowDown':
      next = rows[Math.min(at + line, rows.length - 1)];
      break;
    case 'ArrowUp':
      next = rows[Math.max(at - line, 0)];
      break;
    case 'ArrowRight':
      if (!tiles) return false;
      next = rows[Math.min(at + 1, rows.length - 1)];
      break;
    case 'ArrowLeft':
      if (!tiles) return false;
      next = rows[Math.max(at - 1, 0)];
      break;
    case 'Home':
      next = rows[0];
      break;
    case 'End':
      next = rows[rows.length - 1];
      break;
    case 'Delete':
      event.preventDefault();
      forgetRecent(row.dataset.recent);
      return true;
    case 'ContextMenu':
      event.preventDefault();
      openRowMenu(row, null);
      return true;
    case 'F10':
      if (!event.shiftKey) return false;
      event.preventDefault();
      openRowMenu(row, null);
      return true;
    case 'Enter':
    case ' ':
      if (!onRow) return false;
      event.preventDefault();
      launchRecent(row.dataset.recent);
      return true;
    default:
      return false;
  }
  event.preventDefault();
  focusRow(next);
  return true;
}

function onKeyDown(event) {
  const target = event.target;
  const row =
    target instanceof Element && !event.altKey && !event.ctrlKey && !event.metaKey ? rowOf(target) : null;
  if (row && onRowKey(event, row)) return;
  const plain = !event.ctrlKey && !event.metaKey && !event.altKey && !event.shiftKey;
  if (plain && event.key in CHIP_STEPS && target instanceof Element && target.matches('[data-filter]')) {
    event.preventDefault();
    moveFilter(target, CHIP_STEPS[event.key]);
    return;
  }
  // Two options: any arrow key takes the other one.
  if (plain && event.key in CHIP_STEPS && target instanceof Element && target.matches('[data-layout]')) {
    event.preventDefault();
    chooseLayout(target.getAttribute('data-layout') === 'grid' ? 'list' : 'grid');
    return;
  }
  if ((event.ctrlKey || event.metaKey) && (event.key === 'k' || event.key === 'K')) {
    event.preventDefault();
    $('search').focus();
    $('search').select();
  }
  // Ctrl+O opens a file, as in any desktop program; not while a dialog holds the page.
  if (
    (event.ctrlKey || event.metaKey) &&
    !event.altKey &&
    !event.shiftKey &&
    (event.key === 'o' || event.key === 'O')
  ) {
    event.preventDefault();
    if (!document.querySelector('dialog[open]')) openDocument();
  }
}

// --- Start ---

const dialog = accountDialog({
  state,
  hasBridge,
  toast,
  openWebsite,
  setAccountName,
  refreshAccountData,
  errorText: bridge.errorText,
});

let ready;
window.FenraHubReady = new Promise((resolve) => {
  ready = resolve;
});

async function start() {
  $('greeting').textContent = greetingFor(new Date().getHours());
  setAccountName(null);
  if (!hasBridge()) {
    render();
    return;
  }
  try {
    const user = await native('local_user');
    $('welcomeName').textContent = welcomeName(user);
    await refreshLocal();
    render();
  } catch (error) {
    render();
    toast(error);
  }
  // Ready means the page's own content is on screen: the account, which may wait on the
  // network, fills in when it comes.
  ready();
  await refreshAccount();
}

// The drop target follows the host's drag events; without the host there is nothing to drop
// onto. A drop the engine would take itself is refused in any case.
function watchHostDrops() {
  keepDropsOffThePage(window);
  const listen = window.__HOST__?.event?.listen;
  if (typeof listen !== 'function') return;
  watchDrops({ listen, target: $('dropTarget'), toast }).catch((error) =>
    console.warn('The drop target is not available:', error),
  );
}

// The host tells the page when the desktop's list of recent files changed (a document opened
// from the file manager, say): the rows are asked for again, and the newer-answer rule above
// keeps a late answer from replacing a newer one.
const RECENT_CHANGED = 'recent-changed';

function watchDesktopRecents() {
  const listen = window.__HOST__?.event?.listen;
  if (typeof listen !== 'function') return;
  listen(RECENT_CHANGED, () => {
    reloadRecents().then(render, (error) => console.warn('The recent documents did not reload:', error));
  }).catch((error) => console.warn('The desktop recent list is not followed:', error));
}

// The desktop's actions ("Recent Documents", "Open a Document…") reach the page as host
// events once the native side has shown the window.
function watchHostDesktopActions() {
  const listen = window.__HOST__?.event?.listen;
  if (typeof listen !== 'function') return;
  watchDesktopActions({ listen, showView: runAction, openDocument }).catch((error) =>
    console.warn('The desktop actions are not available:', error),
  );
}

// The sidebar's width until the person picks one is the stylesheet's default at the
// window's width (narrower at 1220 px and below); it follows the window across that step
// for as long as no width is remembered.
const SIDEBAR_KEY = 'hub.sidebar';

function sidebarDefault() {
  const width = parseFloat(getComputedStyle(document.documentElement).getPropertyValue('--sidebar-default'));
  return Number.isFinite(width) ? width : 230;
}

function resizableSidebar() {
  const panes = window.Panes;
  if (!panes || typeof panes.resizable !== 'function') return;
  const make = (initial) =>
    panes.resizable({
      handle: $('sidebar-handle'),
      variable: '--pane-hub-sidebar',
      key: SIDEBAR_KEY,
      min: 180,
      max: 420,
      initial,
    });
  let initial = sidebarDefault();
  let sidebar = make(initial);
  const follow = () => {
    const now = sidebarDefault();
    if (now === initial || panes.remembered(SIDEBAR_KEY) !== null) return;
    initial = now;
    sidebar.destroy();
    sidebar = make(initial);
  };
  // The page is set up while the window is still hidden and is laid out at the window's
  // first size; the window then takes the size that fits the screen. The engine holds the
  // resize event (and a media query's change) until its next rendering update, which can
  // come seconds after the window has its size, or after the person has already seen the
  // page. So the default is read again at each resize, at each showing, once the page has
  // rendered, and before the handle is used. The document's capture phase runs before the
  // event reaches the handle, so the handle's listeners are the new ones and a drag or a key
  // starts from the width the window shows.
  window.addEventListener('resize', follow);
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'visible') follow();
  });
  window.FenraHubReady.then(follow);
  const handle = $('sidebar-handle');
  for (const type of ['pointerdown', 'keydown', 'dblclick', 'focus']) {
    document.addEventListener(
      type,
      (event) => {
        if (event.target === handle) follow();
      },
      { capture: true },
    );
  }
}

function setUp() {
  fitToWidth($('recentTable'), document.querySelector('.welcome'));
  resizableSidebar();
  document.body.addEventListener('click', onClick);
  document.body.addEventListener('keydown', onKeyDown);
  document.body.addEventListener('contextmenu', onContextMenu);
  // A row clicked or focused with the pointer becomes the row in the Tab order.
  $('recentTable').addEventListener('focusin', (event) => {
    const row = rowOf(event.target);
    if (row && row.dataset.recent !== currentRow) {
      currentRow = row.dataset.recent;
      markCurrentRow();
    }
  });
  $('search').addEventListener('input', (event) => {
    state.query = event.target.value;
    render();
  });
  dialog.setUp();
  watchHostDrops();
  watchDesktopRecents();
  watchHostDesktopActions();
  window.addEventListener('focus', () => {
    refreshLocal();
    refreshAccountData();
  });
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'visible') refreshLocal();
  });
  setInterval(() => {
    if (document.visibilityState === 'visible') refreshLocal();
  }, REFRESH_MS);
}

setUp();
start().finally(ready);
