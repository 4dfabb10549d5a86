// The hub page: asks the host for the installed apps, the recent documents and the local
// user's name, renders them, and turns clicks and keys into commands.
import {
  STARRED_KEY, appColours, appDisplayName, appIcon, appsEmptyState, documentKey, downloadUrl,
  dueLabel, escapeHtml, filterHub, greetingFor, initials, installedSummary, normaliseHubSummary,
  parseStarred, recentEmptyState, relativeOpened, timeLeft, websiteUrl, welcomeName,
} from './core.js';

const NO_HOST = 'FenraOffice Hub needs its desktop window for this action.';
const REFRESH_MS = 15_000;
const TOAST_MS = 2_800;

const state = {
  apps: [],
  recents: [],
  query: '',
  view: 'home',
  refreshing: false,
  accountName: null,
  workspaces: [],
  upcoming: [],
  accountRefreshing: false,
};

const $ = (id) => document.getElementById(id);

const host = () => (typeof window.__HOST__ === 'object' && window.__HOST__ !== null ? window.__HOST__ : null);
const hasBridge = () => typeof host()?.core?.invoke === 'function';

function native(command, args = {}) {
  if (!hasBridge()) return Promise.reject(NO_HOST);
  return host().core.invoke(command, args);
}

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

// --- Markup ---

const e = escapeHtml;
const isInstalled = (app) => app.installed === true;
const appTarget = (app) => (isInstalled(app) ? 'data-launch' : 'data-download') + `="${e(app.slug)}"`;

function appCardsHtml(apps) {
  if (!apps.length) return emptyHtml(appsEmptyState(state.query));
  return apps.map((app) => {
    const { main, soft } = appColours(app.slug);
    const unavailable = isInstalled(app) ? '' : ' unavailable';
    return `<article class="app-card${unavailable}" style="--card-colour: ${main}; --card-soft: ${soft}">`
      + `<button class="app-open" type="button" ${appTarget(app)} aria-label="Open ${e(app.name)}">`
      + `<img class="app-card-icon" src="${e(appIcon(app.slug))}" alt="">`
      + `<strong>${e(app.name)}</strong><small>${e(app.description)}</small></button>`
      + `<button class="new-button" type="button" ${appTarget(app)}>${isInstalled(app) ? '+ New' : 'Install'}</button>`
      + '</article>';
  }).join('');
}

function appNavHtml(apps) {
  return apps.map((app) => {
    const status = isInstalled(app) ? 'Installed' : 'Available to install';
    return `<button class="app-link${isInstalled(app) ? '' : ' unavailable'}" type="button" ${appTarget(app)}>`
      + `<img src="${e(appIcon(app.slug))}" alt=""><span class="app-link-name">${e(app.name)}</span>`
      + `<span class="status-dot" title="${status}" aria-label="${status}"></span></button>`;
  }).join('');
}

function suiteIconsHtml(apps) {
  return apps.slice(0, 4).map((app) => `<img src="${e(appIcon(app.slug))}" alt="">`).join('');
}

function emptyHtml([title, line]) {
  return `<div class="empty-recents"><strong>${e(title)}</strong><span>${e(line)}</span></div>`;
}

function recentTableHtml(rows, starred) {
  if (!rows.length) {
    return emptyHtml(recentEmptyState({ view: state.view, query: state.query, appCount: state.apps.length }));
  }
  const now = Date.now();
  const owner = e(state.accountName || 'You');
  const head = '<div class="recent-head" aria-hidden="true"><span></span><span>Name</span><span>App</span>'
    + '<span>Last opened</span><span class="owner">Owner</span><span></span></div>';
  return head + rows.map((row) => {
    const id = e(row.id);
    const title = e(row.title);
    const on = starred.has(documentKey(row));
    const icon = e(appIcon(row.app));
    return `<div class="recent-row" role="button" tabindex="0" data-recent="${id}" aria-label="Open ${title}">`
      + `<button class="star${on ? ' on' : ''}" type="button" data-star="${id}" `
      + `aria-label="${on ? 'Remove from' : 'Add to'} starred" aria-pressed="${on}">${on ? '★' : '☆'}</button>`
      + `<span class="doc"><img src="${icon}" alt=""><span class="doc-text"><strong>${title}</strong>`
      + `<small>${e(row.name)}</small></span></span>`
      + `<span class="app"><img src="${icon}" alt=""><span>${e(appDisplayName(row.app))}</span></span>`
      + `<span class="opened">${e(relativeOpened(row.openedMs, now))}</span>`
      + `<span class="owner">${owner}</span>`
      + '<span class="row-actions">'
      + `<button class="forget" type="button" data-forget="${id}" aria-label="Forget ${title}">×</button>`
      + `<button class="open" type="button" data-recent="${id}" aria-label="Open ${title}">›</button>`
      + '</span></div>';
  }).join('');
}

function workspaceNavHtml() {
  const link = (mark, text, attrs, tooltip) => `<button class="workspace-link" type="button" ${attrs}`
    + `${tooltip ? ` title="${e(tooltip)}"` : ''}><span aria-hidden="true">${mark}</span>`
    + `<span class="workspace-name">${e(text)}</span></button>`;
  if (!state.accountName) return link('♧', 'Sign in to see workspaces', 'data-action="account"');
  if (!state.workspaces.length) return link('♙', 'No workspaces yet', 'data-action="account"');
  return state.workspaces.map((w) => {
    const mark = w.shared ? '♧' : w.kind === 'hollo' ? '▣' : '♙';
    const tooltip = w.shared && w.owner ? `Shared by ${w.owner}` : '';
    return link(mark, w.title, `data-workspace="${e(w.kind)}"`, tooltip);
  }).join('');
}

function upcomingHtml() {
  const empty = (title, line) => `<div class="upcoming-empty"><strong>${e(title)}</strong><span>${e(line)}</span></div>`;
  if (!state.accountName) {
    return empty('Sign in to see upcoming work', 'Hollo, Vinta and calendar dates will appear here.');
  }
  if (!state.upcoming.length) {
    return empty('Nothing due in the next 14 days', 'Your connected workspaces are up to date.');
  }
  return state.upcoming.map((row) => {
    // Only the sources with a colour of their own name a class; any other is drawn muted.
    const colour = UPCOMING_SOURCES.includes(row.source) ? ` ${row.source}` : '';
    const when = [row.label, dueLabel(row.dueAt, row.allDay)].filter(Boolean).join(' · ');
    return `<button class="upcoming-item" type="button" data-upcoming="${e(row.source)}">`
      + `<span class="upcoming-mark${colour}" aria-hidden="true"></span>`
      + `<span class="upcoming-text"><strong>${e(row.title)}</strong><small>${e(when)}</small></span>`
      + '</button>';
  }).join('');
}

const UPCOMING_SOURCES = ['hollo', 'vinta', 'calendar'];

// --- Render ---

// Remembers which control had the keyboard so a re-render (a refresh every few seconds)
// does not throw the person's place away.
const FOCUS_KEYS = ['data-star', 'data-forget', 'data-recent', 'data-launch', 'data-download'];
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

function render() {
  const filtered = filterHub(state.apps, state.recents, state.query);
  const starred = readStarred();
  const rows = state.view === 'starred'
    ? filtered.recents.filter((row) => starred.has(documentKey(row)))
    : filtered.recents;
  fill($('appCards'), appCardsHtml(filtered.apps));
  fill($('appNav'), appNavHtml(state.apps));
  fill($('suiteIcons'), suiteIconsHtml(state.apps));
  $('installedSummary').textContent = installedSummary(state.apps.length);
  fill($('recentTable'), recentTableHtml(rows, starred));
  fill($('workspaceNav'), workspaceNavHtml());
  fill($('upcomingList'), upcomingHtml());
  for (const link of document.querySelectorAll('.nav-link')) {
    const active = link.dataset.action === state.view;
    link.classList.toggle('active', active);
    if (active) link.setAttribute('aria-current', 'page');
    else link.removeAttribute('aria-current');
  }
}

// --- Local state ---

// A refresh that starts while another is in flight is dropped; a caller that needs the
// answer (start-up) waits for the one in flight instead.
let inFlight = null;
function refreshLocal() {
  if (!hasBridge()) return Promise.resolve();
  if (state.refreshing) return inFlight;
  state.refreshing = true;
  inFlight = (async () => {
    try {
      const [apps, recents] = await Promise.all([native('installed_apps'), native('recent_documents')]);
      state.apps = Array.isArray(apps) ? apps : [];
      state.recents = Array.isArray(recents) ? recents : [];
      render();
    } catch (error) {
      toast(error);
    } finally {
      state.refreshing = false;
    }
  })();
  return inFlight;
}

async function reloadRecents() {
  const recents = await native('recent_documents');
  state.recents = Array.isArray(recents) ? recents : [];
}

// --- Account ---

const SIGNED_OUT_COPY = 'Sign in through your browser to connect this Hub to your FenraOffice account.';

// The page account module (shell/account.js); without it the page stays signed out.
function accountModule() {
  const module = window.Account;
  return module && typeof module.whoAmI === 'function' ? module : null;
}

const accountCopy = () => (state.accountName
  ? `${state.accountName} is signed in on this Hub.`
  : SIGNED_OUT_COPY);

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
  if (!running) $('accountDialogCopy').textContent = accountCopy();
  showSignInControls();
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
    fill($('workspaceNav'), workspaceNavHtml());
    fill($('upcomingList'), upcomingHtml());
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

function openAccountDialog() {
  if (!hasBridge()) {
    openWebsite('/account/');
    return;
  }
  const dialog = $('accountDialog');
  if (dialog.open) return;
  // A message left by an earlier attempt is not news any more; one still running keeps its own.
  if (!running) showAccountState();
  dialog.showModal();
}

const errorText = (error) => (error instanceof Error ? error.message : String(error));

// --- Signing in ---

const SIGN_IN_LABEL = 'Sign in through browser';
const TIMED_OUT = 'Time ran out before your browser came back.';
const COPY_LABEL = 'Copy link';
const COPY_RESET_MS = 2_000;
const TICK_MS = 250;

// The attempt the dialog shows, while it runs: each press of "Sign in through browser"
// starts one and ends the one before. An attempt that is no longer this one shows nothing,
// whatever its outcome. Phases: "starting" (listener and browser), "waiting" (for the
// browser's answer; it can be cancelled), "finishing" (the answer is being used).
let running = null;

// The footer and the wait panel for the dialog's current state.
function showSignInControls() {
  const waiting = running?.phase === 'waiting';
  $('signInWait').hidden = !waiting;
  $('signInCancelButton').hidden = !waiting;
  $('copyLinkButton').hidden = !waiting;
  $('signOutButton').hidden = !state.accountName || running !== null;
  $('signInButton').disabled = running?.phase === 'finishing';
  if (!waiting) {
    $('signInLink').hidden = true;
    $('signInLink').value = '';
  }
  // A keyboard user whose button just went away carries on from the main one.
  const focused = document.activeElement;
  if (focused instanceof HTMLElement && focused.closest('#accountForm [hidden]')) $('signInButton').focus();
}

function showAccountState() {
  $('accountDialogCopy').textContent = accountCopy();
  $('signInButton').textContent = SIGN_IN_LABEL;
  showSignInControls();
}

// Ends the running attempt for the dialog: nothing it does from now on is shown.
function endAttempt() {
  if (!running) return;
  clearInterval(running.ticker);
  running = null;
  showSignInControls();
}

// The person gave up (Cancel, or the dialog closed while the browser was awaited): the
// attempt ends and its listener is released.
function cancelSignIn() {
  if (!running || running.phase === 'finishing') return;
  endAttempt();
  accountModule()?.cancelSignIn?.();
}

function tick(attempt) {
  if (running !== attempt) return;
  $('signInTimeLeft').textContent = timeLeft(attempt.deadline);
  if (Date.now() >= attempt.deadline) timedOut();
}

function timedOut() {
  cancelSignIn();
  $('accountDialogCopy').textContent = TIMED_OUT;
  $('signInButton').textContent = 'Try again';
}

function startWaiting(attempt, { address, deadline, openFailure }) {
  if (running !== attempt) return;
  Object.assign(attempt, { phase: 'waiting', address, deadline });
  $('signInTimeLeft').textContent = timeLeft(deadline);
  $('copyLinkButton').textContent = COPY_LABEL;
  showSignInControls();
  attempt.ticker = setInterval(() => tick(attempt), TICK_MS);
  if (openFailure) {
    // No browser came up, but the link still works in one started by hand on this computer.
    $('accountDialogCopy').textContent = `${openFailure.replace(/\.?$/, '.')} Copy the link into a browser on this computer.`;
    $('copyLinkButton').focus();
  }
}

async function copyLink() {
  const attempt = running;
  if (!attempt?.address) return;
  const button = $('copyLinkButton');
  try {
    await navigator.clipboard.writeText(attempt.address);
    button.textContent = 'Copied';
  } catch {
    // Without the clipboard the link is shown, selected, for copying by hand.
    button.textContent = 'Not copied';
    if (running === attempt) {
      const field = $('signInLink');
      field.value = attempt.address;
      field.hidden = false;
      field.focus();
      field.select();
    }
  }
  clearTimeout(attempt.copyTimer);
  attempt.copyTimer = setTimeout(() => { button.textContent = COPY_LABEL; }, COPY_RESET_MS);
}

async function signIn() {
  const module = accountModule();
  const copy = $('accountDialogCopy');
  if (!module) {
    copy.textContent = 'Signing in is not available in this window.';
    return;
  }
  endAttempt();
  const attempt = { phase: 'starting', address: null, deadline: 0, ticker: null, copyTimer: null };
  running = attempt;
  const current = () => running === attempt;
  $('signInButton').textContent = SIGN_IN_LABEL;
  showSignInControls();
  copy.textContent = 'Waiting for your browser…';
  try {
    const answer = await module.signIn('hub', 'FenraOffice Hub', {
      onStep: (message) => {
        if (!current()) return;
        // The step after the wait: the browser has answered, and the answer is being used.
        if (attempt.phase === 'waiting') {
          clearInterval(attempt.ticker);
          attempt.phase = 'finishing';
          showSignInControls();
        }
        copy.textContent = message;
      },
      onWaiting: (info) => startWaiting(attempt, info),
    });
    if (!current()) return;
    endAttempt();
    const name = module.displayName(answer) || 'FenraOffice user';
    setAccountName(name);
    refreshAccountData();
    toast(`Signed in as ${name}.`);
    $('accountDialog').close();
  } catch (error) {
    if (!current() || error?.name === 'AbortError') return;
    const waitedOut = attempt.phase === 'waiting' && Date.now() >= attempt.deadline;
    endAttempt();
    if (waitedOut) {
      // The native wait ended at the deadline a moment before the dialog's clock did.
      copy.textContent = TIMED_OUT;
      $('signInButton').textContent = 'Try again';
    } else {
      copy.textContent = errorText(error);
      // Closed while the answer was being used: the dialog is not there to say it.
      if (!$('accountDialog').open) toast(errorText(error));
    }
  }
}

async function signOut() {
  const module = accountModule();
  try {
    if (!module) throw new Error('Signing out is not available in this window.');
    await module.signOut();
    setAccountName(null);
    toast('Signed out of FenraOffice Hub.');
    $('accountDialog').close();
  } catch (error) {
    $('accountDialogCopy').textContent = errorText(error);
  }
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
  if (!state.apps.some((app) => app.slug === slug && isInstalled(app))) {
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

function clearQuery() {
  state.query = '';
  $('search').value = '';
}

const smoothly = { behavior: 'smooth', block: 'start' };

function runAction(action) {
  switch (action) {
    case 'account':
      openAccountDialog();
      break;
    case 'website':
      openWebsite('/');
      break;
    case 'templates':
      toast('Templates are available from the start page in each app.');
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
    else { state.view = 'home'; render(); }
  } else if ((el = nearest('data-upcoming'))) {
    if (el.getAttribute('data-upcoming') === 'hollo') launchApp('hollo');
    else openWebsite('/vinta/');
  } else if ((el = nearest('data-action'))) {
    runAction(el.getAttribute('data-action'));
  }
}

function onKeyDown(event) {
  const target = event.target;
  // Only the row itself: on the row's own buttons Enter already clicks them.
  if (event.key === 'Enter' && target instanceof Element && target.matches('.recent-row[data-recent]')) {
    event.preventDefault();
    launchRecent(target.getAttribute('data-recent'));
    return;
  }
  if ((event.ctrlKey || event.metaKey) && (event.key === 'k' || event.key === 'K')) {
    event.preventDefault();
    $('search').focus();
    $('search').select();
  }
}

function onAccountSubmit(event) {
  event.preventDefault();
  const value = event.submitter?.value || 'default';
  if (value === 'cancel') $('accountDialog').close();
  else if (value === 'stop') {
    cancelSignIn();
    showAccountState();
    $('signInButton').focus();
  } else if (value === 'signout') signOut();
  else signIn();
}

// --- Start ---

let ready;
window.FenraHubReady = new Promise((resolve) => { ready = resolve; });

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
  await refreshAccount();
}

// Layout that follows the width of a part of the page rather than of the window (the
// sidebar can take up to 420 px of it). The engine's container queries would do this, but
// a container in this page leaves media queries stale after a window resize.
// The table's six columns need about 700 px: narrower, it first drops the owner column,
// then the app, then the time, rather than scroll sideways. The welcome's account button
// wraps under the greeting below about 620 px.
function fitToWidth() {
  if (typeof ResizeObserver !== 'function') return;
  const table = $('recentTable');
  const welcome = document.querySelector('.welcome');
  // The classes change heights, which can bring the content's scrollbar and so change the
  // widths again: applying them at the next frame keeps that out of the observer's loop.
  const observer = new ResizeObserver((entries) => requestAnimationFrame(() => {
    for (const { target, contentRect: { width } } of entries) {
      if (target === table) {
        table.classList.toggle('no-owner', width < 700);
        table.classList.toggle('narrow', width < 560);
        table.classList.toggle('narrower', width < 330);
      } else {
        welcome.classList.toggle('stacked', width < 622);
      }
    }
  }));
  observer.observe(table);
  observer.observe(welcome);
}

function setUp() {
  fitToWidth();
  const panes = window.Panes;
  if (panes && typeof panes.resizable === 'function') {
    panes.resizable({
      handle: $('sidebar-handle'), variable: '--pane-hub-sidebar', key: 'hub.sidebar',
      min: 180, max: 420, initial: 230,
    });
  }
  document.body.addEventListener('click', onClick);
  document.body.addEventListener('keydown', onKeyDown);
  $('search').addEventListener('input', (event) => {
    state.query = event.target.value;
    render();
  });
  $('profileButton').addEventListener('click', openAccountDialog);
  $('accountStateButton').addEventListener('click', openAccountDialog);
  $('accountForm').addEventListener('submit', onAccountSubmit);
  $('copyLinkButton').addEventListener('click', copyLink);
  // Enter in the link's field would submit the form with its first button, the close button.
  $('signInLink').addEventListener('keydown', (event) => {
    if (event.key === 'Enter') event.preventDefault();
  });
  // However the dialog closes (its close button, Escape), a sign-in still waiting for the
  // browser ends with it.
  $('accountDialog').addEventListener('close', cancelSignIn);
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
