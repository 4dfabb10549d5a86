// The About section every app of the suite shows: the build facts from the native side
// (about_info), laid out for reading and copied as plain lines for a bug report.
(function install(root, factory) {
  const commonJs = typeof module === 'object' && module !== null && module.exports;
  const about = factory(root, commonJs ? require('./bridge.js') : root.FenraBridge);
  if (commonJs) {
    module.exports = about;
    return;
  }
  root.FenraAbout = about;
  const doc = root.document;
  if (!doc) return;
  if (doc.readyState === 'loading') doc.addEventListener('DOMContentLoaded', () => about.bind(doc));
  else about.bind(doc);
})(typeof globalThis !== 'undefined' ? globalThis : this, (root, bridge) => {
  'use strict';

  // The webview shell names itself through the bridge; its version comes with the record.
  const shellName = () => bridge.shellName() || 'Webview shell';
  const COPY_LABEL = 'Copy details';
  const COPY_RESET_MS = 2000;

  const text = (value) => (value === null || value === undefined ? '' : String(value));

  const gitFailed = (record) => text(record.gitState).startsWith('git failed');

  // A build whose version control could not be read is never shown as a clean commit.
  function commitText(record, words) {
    if (gitFailed(record)) return `unknown (${text(record.gitState)})`;
    return text(record.commit) + (record.modified === true ? words : '');
  }

  function localDateTime(value) {
    const raw = text(value);
    if (raw === '') return '';
    const date = new Date(raw);
    if (Number.isNaN(date.getTime())) return raw;
    return date.toLocaleString(undefined, { dateStyle: 'medium', timeStyle: 'short' });
  }

  function engine(userAgent) {
    const match = /AppleWebKit\/[0-9.]+/.exec(text(userAgent));
    return match ? match[0].replace('/', ' ') : '';
  }

  function platform(record) {
    const profile = text(record.profile);
    const suffix = profile === '' || profile === 'release' ? '' : `, ${profile} build`;
    return text(record.target) + suffix;
  }

  // What the section shows, as terms and values; rows whose value is empty are left out.
  function facts(record, userAgent) {
    const keep = (rows) => rows.filter(([, value]) => value !== '');
    return {
      app: `${text(record.app)} ${text(record.version)}`,
      summary: keep([
        ['Suite', `FenraOffice ${text(record.suiteVersion)}`],
        ['Release', text(record.release) || 'Development build'],
      ]),
      build: keep([
        ['Build', text(record.build) || 'not recorded'],
        ['Commit', commitText(record, ' (with uncommitted changes)')],
        ['Committed', localDateTime(record.commitDate)],
        ['Built', localDateTime(record.built)],
        ['Platform', platform(record)],
        [shellName(), text(record.webviewShell)],
        ['Engine', engine(userAgent)],
      ]),
    };
  }

  function lines(record, userAgent = userAgentOf(root)) {
    const release = text(record.release);
    return [
      `${text(record.app)} ${text(record.version)}`,
      `FenraOffice ${text(record.suiteVersion)}${release ? ` (${release})` : ', development build'}`,
      `Build ${text(record.build) || 'not recorded'}, commit ${commitText(record, ' with uncommitted changes')}`,
      `Built ${text(record.built)} for ${text(record.target)} (${text(record.profile)})`,
      `${shellName()} ${text(record.webviewShell)}`,
      text(userAgent),
    ];
  }

  function updateWording(kind, detail) {
    switch (kind) {
      case 'latest':
        return 'You have the latest version';
      case 'unreachable':
        return 'Could not reach the update server';
      case 'managed':
        return text(detail);
      case 'unsupported':
        return 'This build cannot update itself';
      case 'available':
        return `Version ${text(detail)} is available`;
      default:
        return '';
    }
  }

  function userAgentOf(scope) {
    return scope.navigator && typeof scope.navigator.userAgent === 'string' ? scope.navigator.userAgent : '';
  }

  function element(doc, tag, className, content) {
    const el = doc.createElement(tag);
    if (className) el.className = className;
    if (content !== undefined) el.textContent = content;
    return el;
  }

  function factList(doc, rows) {
    const list = element(doc, 'dl', 'about-facts');
    for (const [term, value] of rows) {
      list.appendChild(element(doc, 'dt', '', term));
      list.appendChild(element(doc, 'dd', '', value));
    }
    return list;
  }

  function copyButton(doc, record, userAgent) {
    const button = element(doc, 'button', 'about-copy', COPY_LABEL);
    // The fold sits inside forms (the hub's account dialog): this button must not submit.
    button.type = 'button';
    let timer = null;
    button.addEventListener('click', async () => {
      let outcome = 'Copied';
      try {
        await root.navigator.clipboard.writeText(lines(record, userAgent).join('\n'));
      } catch {
        outcome = 'Could not reach the clipboard';
      }
      button.textContent = outcome;
      root.clearTimeout(timer);
      timer = root.setTimeout(() => {
        button.textContent = COPY_LABEL;
      }, COPY_RESET_MS);
    });
    return button;
  }

  function visible(el) {
    return Boolean(el) && typeof el.getClientRects === 'function' && el.getClientRects().length > 0;
  }

  function updateControls(doc, host) {
    const button = element(doc, 'button', 'about-update', 'Check for updates');
    button.type = 'button';
    const status = element(doc, 'p', 'about-update-status');
    status.setAttribute('role', 'status');
    button.addEventListener('click', async () => {
      if (button.disabled) return;
      button.disabled = true;
      status.textContent = 'Checking for updates...';
      let last = null;
      try {
        await root.checkForUpdates({
          interactive: true,
          report: (kind, detail) => {
            last = { kind, detail };
          },
        });
        status.textContent = last ? updateWording(last.kind, last.detail) : '';
      } catch {
        status.textContent = 'The check for updates failed';
      }
      button.disabled = false;
      if (last && last.kind === 'available') {
        // The offer is shown under the page that covers the app; step back out of it.
        const back = [doc.getElementById('backstage-back'), doc.getElementById('bs-back')].find(visible);
        if (back) back.click();
      }
    });
    host.appendChild(button);
    host.appendChild(status);
  }

  // Each host remembers its latest fill, so an answer that arrives after a newer opening
  // never adds a second copy of the section.
  const latest = new WeakMap();

  async function fill(host) {
    if (!host) return;
    const ticket = {};
    latest.set(host, ticket);
    host.textContent = '';
    if (!bridge.available()) {
      host.textContent = 'Build details are available in the desktop app.';
      return;
    }
    let record;
    try {
      record = await bridge.invoke('about_info');
    } catch (error) {
      if (latest.get(host) === ticket) {
        host.textContent = `The build details could not be read: ${bridge.errorText(error)}`;
      }
      return;
    }
    if (latest.get(host) !== ticket) return;
    record = record && typeof record === 'object' ? record : {};

    const doc = host.ownerDocument;
    const userAgent = userAgentOf(root);
    const shown = facts(record, userAgent);
    host.appendChild(element(doc, 'p', 'about-app', shown.app));
    host.appendChild(factList(doc, shown.summary));
    const details = element(doc, 'details', 'about-build');
    details.appendChild(element(doc, 'summary', '', 'Build details'));
    details.appendChild(factList(doc, shown.build));
    host.appendChild(details);
    host.appendChild(copyButton(doc, record, userAgent));
    const android = /android/i.test(text(record.target)) || /android/i.test(userAgent);
    if (typeof root.checkForUpdates === 'function' && !android) updateControls(doc, host);
  }

  const bound = new WeakSet();

  // Every opening of a fold asks again, so the facts are never those of an earlier build.
  function bind(doc) {
    for (const fold of doc.querySelectorAll('.about-fold')) {
      if (bound.has(fold)) continue;
      bound.add(fold);
      fold.addEventListener('toggle', () => {
        if (!fold.open) return;
        fill(fold.querySelector('#about-body') || fold.querySelector('.about-body'));
      });
    }
  }

  return Object.freeze({ fill, lines, updateWording, facts, bind });
});
