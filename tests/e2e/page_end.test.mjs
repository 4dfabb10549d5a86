// Work the page started ends with the page. The engine can end the page (a crash, the memory
// limit: here its web process is killed for real) and the window loads it again, and the
// page can load itself again; either way nothing is left running for a page that is gone: a
// sign-in's loopback port closes, and a file chooser it opened closes with it.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { writeFile } from 'node:fs/promises';
import path from 'node:path';
import { binary, eventually, visibleWindows } from './harness.mjs';
import { fixtureHome, reloadPage, settled } from './page_fixture.mjs';
import { hubProcessId } from './processes.mjs';
import { accountSession } from './fixtures/account_session.mjs';
import { redirect, refusesConnections, untilWaiting } from './fixtures/loopback.mjs';
import { startSession } from './session.mjs';
import { cardStartsApp, killWebProcesses, newWebProcess, screenPoint } from './web_process.mjs';

// The two ways a page ends under a running window. Each answers how to tell the page has come
// back: through the driver after a reload; through the window once the web process the
// driver drove is gone.
const endings = [
  {
    name: 'its web process is killed',
    async end(session) {
      const hubPid = await hubProcessId(binary, session.home.dir);
      assert.ok(hubPid, 'the hub process is found');
      const killed = await killWebProcesses(hubPid);
      await newWebProcess(hubPid, killed);
      return { driverGone: true };
    },
  },
  {
    name: 'it loads itself again',
    async end(session) {
      await reloadPage(session.hub.driver);
      return { driverGone: false };
    },
  },
];

const press = async (hub, id) => (await hub.driver.findElement({ id })).click();

describe('a sign-in the page started ends with the page', () => {
  for (const ending of endings) {
    test(`when ${ending.name}: its port closes and a late approval is never told it signed in`, async () => {
      const session = await startSession(accountSession({ browser: { follow: false }, page: true }));
      try {
        const { hub, browser, site } = session;
        await press(hub, 'profileButton');
        await press(hub, 'signInButton');
        const consent = await eventually(async () => (await browser.consents())[0], {
          timeout: 15000,
          what: 'the browser to be given a consent address',
        });
        await untilWaiting(consent.port);

        await ending.end(session);
        assert.equal(
          await eventually(() => refusesConnections(consent.port), { what: `port ${consent.port} to close` }),
          true,
        );
        // The person approves in the browser afterwards: the redirect carries the attempt's
        // own state, and finds nothing listening.
        assert.equal(await redirect(consent.port, `code=late&state=${consent.state}`), 'refused');
        assert.deepEqual(
          site.requests.filter((request) => request.url === '/api/token/'),
          [],
          'no code was exchanged',
        );
      } finally {
        await session.close();
      }
    });
  }
});

describe('a file chooser the page opened closes with the page', () => {
  const chooser = async (display) => (await visibleWindows(display, '^Open a document$'))[0] ?? null;

  for (const ending of endings) {
    test(`when ${ending.name}, and the page that comes back works`, async () => {
      const home = await fixtureHome({ apps: ['lumo'] });
      const document = path.join(home.dir, 'chosen.fnlu');
      await writeFile(document, 'fixture');
      const session = await startSession({ home: async () => home, page: true });
      try {
        const { hub } = session;
        const card = await screenPoint(hub, '[data-launch="lumo"]');
        await press(hub, 'openDocumentButton');
        await eventually(() => chooser(hub.display), { timeout: 20000, what: 'the file chooser' });

        const { driverGone } = await ending.end(session);
        assert.equal(
          await eventually(async () => (await chooser(hub.display)) === null, {
            timeout: 15000,
            what: 'the chooser to close',
          }),
          true,
        );
        // The page that came back takes clicks and commands, and nothing opened the document.
        await cardStartsApp(hub, home, card);
        const launches = driverGone ? await home.launches() : (await settled(hub.driver, home)).launches;
        assert.deepEqual(
          launches.filter((line) => line.includes(document)),
          [],
          'the chooser opened nothing',
        );
      } finally {
        await session.close();
      }
    });
  }
});
