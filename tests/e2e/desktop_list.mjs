// The desktop's list of recently used files (recently-used.xbel under the data home), as the
// end-to-end tests write it for the program to read and read back what the program wrote.
import { readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';

export const desktopListPath = (home) => path.join(home.env.XDG_DATA_HOME, 'recently-used.xbel');

const escapeXml = (text) =>
  text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
const unescapeXml = (text) =>
  text
    .replace(/&apos;/g, "'")
    .replace(/&quot;/g, '"')
    .replace(/&lt;/g, '<')
    .replace(/&gt;/g, '>')
    .replace(/&amp;/g, '&');

// An instant as the list writes it: whole seconds, UTC.
export const listTime = (date) => date.toISOString().replace(/\.\d+Z$/, 'Z');

// One bookmark as the file manager leaves it: `href` (written as given), used at `when`.
export function bookmark({ href, when, mime = 'application/octet-stream' }) {
  const at = listTime(when);
  return `  <bookmark href="${escapeXml(href)}" added="${at}" modified="${at}" visited="${at}">
    <info>
      <metadata owner="http://freedesktop.org">
        <mime:mime-type type="${escapeXml(mime)}"/>
        <bookmark:applications>
          <bookmark:application name="Files" exec="&apos;nautilus %u&apos;" modified="${at}" count="1"/>
        </bookmark:applications>
      </metadata>
    </info>
  </bookmark>
`;
}

export const desktopList = (bookmarks) => `<?xml version="1.0" encoding="UTF-8"?>
<xbel version="1.0"
      xmlns:bookmark="http://www.freedesktop.org/standards/desktop-bookmarks"
      xmlns:mime="http://www.freedesktop.org/standards/shared-mime-info"
>
${bookmarks.join('')}</xbel>
`;

export const writeDesktopList = (home, bookmarks) => writeFile(desktopListPath(home), desktopList(bookmarks));

// Adds bookmarks to the list as it is now, in place, as another program saving it would.
export async function addToDesktopList(home, bookmarks) {
  const text = await readFile(desktopListPath(home), 'utf8');
  await writeFile(desktopListPath(home), text.replace('</xbel>', `${bookmarks.join('')}</xbel>`));
}

// The list's entries: {href, mime, apps: [{name, exec}]}, the command line unquoted the way
// GLib quotes it; null when there is no list.
export async function readDesktopList(home) {
  let text;
  try {
    text = await readFile(desktopListPath(home), 'utf8');
  } catch {
    return null;
  }
  const attribute = (tag, name) => {
    const found = new RegExp(`\\b${name}="([^"]*)"`).exec(tag);
    return found ? unescapeXml(found[1]) : null;
  };
  return [...text.matchAll(/<bookmark\s([^>]*)>([\s\S]*?)<\/bookmark>/g)].map(([, tag, body]) => ({
    href: attribute(tag, 'href'),
    mime: attribute(/<mime:mime-type[^>]*>/.exec(body)?.[0] ?? '', 'type'),
    apps: [...body.matchAll(/<bookmark:application\s[^>]*>/g)].map(([app]) => ({
      name: attribute(app, 'name'),
      exec: attribute(app, 'exec')?.replace(/^'(.*)'$/, '$1'),
    })),
  }));
}
