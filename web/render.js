// The hub page's markup from its state: pure functions from data to HTML text, with no
// access to the page, the host or the clock (the time comes in as `now`). app.js puts the
// text into the page; node's test runner checks it directly.
import {
  appChips,
  appColours,
  appDisplayName,
  appIcon,
  appsEmptyState,
  chosenApp,
  documentKey,
  dueLabel,
  escapeHtml as e,
  filterHub,
  installedSummary,
  parseLayout,
  recentEmptyState,
  relativeOpened,
} from './core.js';

const isInstalled = (app) => app.installed === true;
const appTarget = (app) => (isInstalled(app) ? 'data-launch' : 'data-download') + `="${e(app.slug)}"`;

function emptyHtml([title, line]) {
  return `<div class="empty-recents"><strong>${e(title)}</strong><span>${e(line)}</span></div>`;
}

export function appCardsHtml(apps, query) {
  if (!apps.length) return emptyHtml(appsEmptyState(query));
  return apps
    .map((app) => {
      const { main, soft } = appColours(app.slug);
      const unavailable = isInstalled(app) ? '' : ' unavailable';
      return (
        `<article class="app-card${unavailable}" style="--card-colour: ${main}; --card-soft: ${soft}">` +
        `<button class="app-open" type="button" ${appTarget(app)} aria-label="Open ${e(app.name)}">` +
        `<img class="app-card-icon" src="${e(appIcon(app.slug))}" alt="">` +
        `<strong title="${e(app.name)}">${e(app.name)}</strong>` +
        `<small title="${e(app.description)}">${e(app.description)}</small></button>` +
        `<button class="new-button" type="button" ${appTarget(app)}>${isInstalled(app) ? '+ New' : 'Install'}</button>` +
        '</article>'
      );
    })
    .join('');
}

export function appNavHtml(apps) {
  return apps
    .map((app) => {
      const status = isInstalled(app) ? 'Installed' : 'Available to install';
      return (
        `<button class="app-link${isInstalled(app) ? '' : ' unavailable'}" type="button" ${appTarget(app)}>` +
        `<img src="${e(appIcon(app.slug))}" alt=""><span class="app-link-name" title="${e(app.name)}">${e(app.name)}</span>` +
        `<span class="status-dot" title="${status}" aria-label="${status}"></span></button>`
      );
    })
    .join('');
}

export function suiteIconsHtml(apps) {
  return apps
    .slice(0, 4)
    .map((app) => `<img src="${e(appIcon(app.slug))}" alt="">`)
    .join('');
}

// The recent table: `rows` are the documents left after the search and the view; `apps`
// (the installed_apps rows) name each document's app. With `times` false the opened cells
// are left empty: the table's frame, which the page compares to know whether more than the
// relative times changed. Rows stand outside the Tab order; the page puts one row in it.
export function recentTableHtml(rows, { starred, view, query, apps, accountName, now, times = true }) {
  if (!rows.length) return emptyHtml(recentEmptyState({ view, query, appCount: apps.length }));
  const owner = e(accountName || 'You');
  const head =
    '<div class="recent-head" aria-hidden="true"><span></span><span>Name</span><span>App</span>' +
    '<span>Last opened</span><span class="owner">Owner</span><span></span></div>';
  // A table of rows, not a list of buttons: a button's content is flattened for a screen
  // reader, and each row holds buttons of its own.
  return (
    head +
    '<div class="recent-rows" role="table" aria-labelledby="recentHeading">' +
    rows
      .map((row) => {
        const id = e(row.id);
        const title = e(row.title);
        const on = starred.has(documentKey(row));
        const icon = e(appIcon(row.app));
        const appName = e(appDisplayName(row.app, apps));
        // Listed while its folder (a share) did not answer: it stays, marked, until it does.
        const away = row.unavailable === true;
        const note = away ? `${e(row.name)} · Folder not answering` : e(row.name);
        return (
          `<div class="recent-row${away ? ' unavailable' : ''}" role="row" tabindex="-1" data-recent="${id}" ` +
          `aria-label="Open ${title}${away ? ', its folder is not answering' : ''}">` +
          `<span class="star-cell" role="cell"><button class="star${on ? ' on' : ''}" type="button" data-star="${id}" ` +
          `aria-label="${on ? 'Remove from' : 'Add to'} starred" aria-pressed="${on}">${on ? '★' : '☆'}</button></span>` +
          `<span class="doc" role="cell"><img src="${icon}" alt=""><span class="doc-text">` +
          `<strong title="${title}">${title}</strong><small title="${note}">${note}</small></span></span>` +
          `<span class="app" role="cell"><img src="${icon}" alt=""><span title="${appName}">${appName}</span></span>` +
          // The minute's tick changes only these texts: not news for a screen reader.
          `<span class="opened" role="cell" aria-live="off">${times ? e(relativeOpened(row.openedMs, now)) : ''}</span>` +
          `<span class="owner" role="cell">${owner}</span>` +
          '<span class="row-actions" role="cell">' +
          `<button class="forget" type="button" data-forget="${id}" aria-label="Forget ${title}">×</button>` +
          `<button class="open" type="button" data-recent="${id}" aria-label="Open ${title}">›</button>` +
          '</span></div>'
        );
      })
      .join('') +
    '</div>'
  );
}

// The recent documents as tiles: the same rows, cells and keys as the table (app.js treats
// both alike), each tile led by a picture that is the app's icon until app.js puts the
// document's thumbnail in its place (`data-thumb` names the row it is for). The name and the
// folder always stay under the picture.
export function recentGridHtml(rows, { starred, view, query, apps, now, times = true }) {
  if (!rows.length) return emptyHtml(recentEmptyState({ view, query, appCount: apps.length }));
  return (
    '<div class="recent-rows recent-tiles" role="table" aria-labelledby="recentHeading">' +
    rows
      .map((row) => {
        const id = e(row.id);
        const title = e(row.title);
        const on = starred.has(documentKey(row));
        const appName = e(appDisplayName(row.app, apps));
        const away = row.unavailable === true;
        const folder = e(row.folder);
        const where = away ? `${folder} · Folder not answering` : folder;
        return (
          `<div class="recent-row recent-tile${away ? ' unavailable' : ''}" role="row" tabindex="-1" data-recent="${id}" ` +
          `aria-label="Open ${title}${away ? ', its folder is not answering' : ''}">` +
          `<span class="tile-picture" role="cell"><img class="tile-image" data-thumb="${id}" ` +
          `src="${e(appIcon(row.app))}" alt="" title="${appName}"></span>` +
          `<span class="tile-text" role="cell"><strong title="${title}">${title}</strong>` +
          `<small class="tile-folder" title="${where}">${where}</small></span>` +
          `<span class="opened" role="cell" aria-live="off">${times ? e(relativeOpened(row.openedMs, now)) : ''}</span>` +
          '<span class="row-actions" role="cell">' +
          `<button class="star${on ? ' on' : ''}" type="button" data-star="${id}" ` +
          `aria-label="${on ? 'Remove from' : 'Add to'} starred" aria-pressed="${on}">${on ? '★' : '☆'}</button>` +
          `<button class="forget" type="button" data-forget="${id}" aria-label="Forget ${title}">×</button>` +
          `<button class="open" type="button" data-recent="${id}" aria-label="Open ${title}">›</button>` +
          '</span></div>'
        );
      })
      .join('') +
    '</div>'
  );
}

// The List/Grid switch over the recent documents: a radio pair, one Tab stop (the chosen
// one), the arrow keys move the choice.
export function layoutSwitchHtml(layout) {
  const chosen = parseLayout(layout);
  const option = (value, label, mark) => {
    const on = value === chosen;
    return (
      `<button class="layout-option${on ? ' on' : ''}" type="button" role="radio" aria-checked="${on}" ` +
      `tabindex="${on ? 0 : -1}" data-layout="${value}" title="${label}">` +
      `<span aria-hidden="true">${mark}</span> ${label}</button>`
    );
  };
  return (
    '<div class="layout-switch" role="radiogroup" aria-label="Layout">' +
    option('list', 'List', '☰') +
    option('grid', 'Grid', '▦') +
    '</div>'
  );
}

// The chips that narrow the recent table to one app: a radio group, so the keyboard reaches
// it with one Tab stop (the chosen chip) and moves the choice with the arrow keys. `chips`
// come from appChips; `chosen` is a slug, or '' for "All". No rows, no chips.
export function recentFilterHtml(chips, chosen, apps) {
  if (!chips.length) return '';
  const chip = (value, label, count) => {
    const on = value === chosen;
    return (
      `<button class="chip${on ? ' on' : ''}" type="button" role="radio" aria-checked="${on}" ` +
      `tabindex="${on ? 0 : -1}" data-filter="${e(value)}">${e(label)} <span class="chip-count">${count}</span></button>`
    );
  };
  const total = chips.reduce((sum, { count }) => sum + count, 0);
  return (
    '<div class="chip-row" role="radiogroup" aria-label="Show documents from">' +
    chip('', 'All', total) +
    chips.map(({ slug, count }) => chip(slug, appDisplayName(slug, apps), count)).join('') +
    '</div>'
  );
}

// The Templates view: each template with its app and a "Use" button, which makes a new
// document from it. `templates` are the rows of the host's templates command, or null while
// they are on their way.
export const TEMPLATES_EMPTY = [
  'No templates yet',
  'Templates are the FenraOffice documents in your Templates folder: put one there and it ' +
    'appears here, ready to start a new document from.',
];

export function templatesHtml(templates, apps) {
  if (templates === null) return '<p class="templates-loading">Looking for templates…</p>';
  if (!templates.length) return emptyHtml(TEMPLATES_EMPTY);
  return (
    // WebKit takes a list without bullets for no list unless it says so.
    '<ul class="template-rows" role="list" aria-labelledby="templatesHeading">' +
    templates
      .map((row) => {
        const name = e(row.name);
        const appName = e(appDisplayName(row.app, apps));
        return (
          '<li class="template-row">' +
          `<img class="template-icon" src="${e(appIcon(row.app))}" alt="">` +
          `<span class="template-text"><strong title="${name}">${name}</strong>` +
          `<small title="${e(row.path)}">${appName}</small></span>` +
          `<button class="template-use" type="button" data-template="${e(row.id)}" ` +
          `aria-label="Use ${name}">Use</button></li>`
        );
      })
      .join('') +
    '</ul>'
  );
}

export function workspaceNavHtml(accountName, workspaces) {
  const link = (mark, text, attrs, tooltip) =>
    `<button class="workspace-link" type="button" ${attrs}` +
    `${tooltip ? ` title="${e(tooltip)}"` : ''}><span aria-hidden="true">${mark}</span>` +
    `<span class="workspace-name" title="${e(text)}">${e(text)}</span></button>`;
  if (!accountName) return link('♧', 'Sign in to see workspaces', 'data-action="account"');
  if (!workspaces.length) return link('♙', 'No workspaces yet', 'data-action="account"');
  return workspaces
    .map((w) => {
      const mark = w.shared ? '♧' : w.kind === 'hollo' ? '▣' : '♙';
      const tooltip = w.shared && w.owner ? `Shared by ${w.owner}` : '';
      return link(mark, w.title, `data-workspace="${e(w.kind)}"`, tooltip);
    })
    .join('');
}

// Only the sources with a colour of their own name a class; any other is drawn muted.
const UPCOMING_SOURCES = ['hollo', 'vinta', 'calendar'];

export function upcomingHtml(accountName, upcoming, now) {
  const empty = (title, line) =>
    `<div class="upcoming-empty"><strong>${e(title)}</strong><span>${e(line)}</span></div>`;
  if (!accountName) {
    return empty('Sign in to see upcoming work', 'Hollo, Vinta and calendar dates will appear here.');
  }
  if (!upcoming.length) {
    return empty('Nothing due in the next 14 days', 'Your connected workspaces are up to date.');
  }
  return upcoming
    .map((row) => {
      const colour = UPCOMING_SOURCES.includes(row.source) ? ` ${row.source}` : '';
      const when = [row.label, dueLabel(row.dueAt, row.allDay, new Date(now))].filter(Boolean).join(' · ');
      return (
        `<button class="upcoming-item" type="button" data-upcoming="${e(row.source)}">` +
        `<span class="upcoming-mark${colour}" aria-hidden="true"></span>` +
        `<span class="upcoming-text"><strong title="${e(row.title)}">${e(row.title)}</strong>` +
        `<small title="${e(when)}">${e(when)}</small></span>` +
        '</button>'
      );
    })
    .join('');
}

// The whole page's markup for one state, by the id of the element it fills (the installed
// summary is text, the rest markup). `starred` is the set of starred document keys.
export function hubMarkup(state, starred, now) {
  const filtered = filterHub(state.apps, state.recents, state.query);
  const rows =
    state.view === 'starred'
      ? filtered.recents.filter((row) => starred.has(documentKey(row)))
      : filtered.recents;
  const table = {
    starred,
    view: state.view,
    query: state.query,
    apps: state.apps,
    accountName: state.accountName,
    now,
  };
  // The host caps the list at thirty rows before any of this: the chips count within them.
  const chosen = chosenApp(state.filter, state.recents);
  const ofApp = chosen ? rows.filter((row) => row.app === chosen) : rows;
  const layout = parseLayout(state.layout);
  const recentHtml = layout === 'grid' ? recentGridHtml : recentTableHtml;
  const noneOfApp =
    rows.length && !ofApp.length
      ? emptyHtml([`No ${appDisplayName(chosen, state.apps)} documents here`, 'Choose All to see every app.'])
      : null;
  return {
    appCards: appCardsHtml(filtered.apps, state.query),
    appNav: appNavHtml(state.apps),
    suiteIcons: suiteIconsHtml(state.apps),
    installedSummary: installedSummary(state.apps.length),
    recentFilter: recentFilterHtml(appChips(state.recents, rows, state.apps), chosen, state.apps),
    layoutSwitch: layoutSwitchHtml(layout),
    recentTable: noneOfApp ?? recentHtml(ofApp, table),
    recentFrame: noneOfApp ?? recentHtml(ofApp, { ...table, times: false }),
    recentTimes: noneOfApp ? [] : ofApp.map((row) => relativeOpened(row.openedMs, now)),
    workspaceNav: workspaceNavHtml(state.accountName, state.workspaces),
    templatesList: templatesHtml(state.templates ?? null, state.apps),
    upcomingList: upcomingHtml(state.accountName, state.upcoming, now),
  };
}
