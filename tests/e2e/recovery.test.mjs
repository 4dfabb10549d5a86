// The page's engine ending under a running hub: a killed or hung web process is replaced and
// the page comes back with what the person set; an engine that keeps ending is not restarted
// in a loop. The automation session ends with the web process it drove, so what follows a
// kill is observed through the window itself: real clicks that reach commands.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { binary, eventually, launchHub, visibleWindows, windowGeometry, x11 } from './harness.mjs';
import { addDocument, fixtureHome, pageReady, programsRunning } from './page_fixture.mjs';
import { hubProcessId, procStat } from './processes.mjs';
import { cardStartsApp, click, killAll, newWebProcess, screenPoint, webProcesses } from './web_process.mjs';

// A home with one installed app and two of its documents, the older one to be starred.
async function homeWithDocuments() {
  const home = await fixtureHome({ apps: ['lumo'] });
  const starred = await addDocument(home, {
    app: 'lumo',
    file: 'starred.fnlu',
    title: 'Starred report',
    minutesAgo: 30,
  });
  const plain = await addDocument(home, { app: 'lumo', file: 'plain.fnlu', title: 'Plain notes' });
  return { home, starred, plain };
}

// Whether the window shows the program's own notice rather than the page: the notice's
// labels are GTK's, in the desktop theme's text colour (Adwaita's #2e3436 here), which X
// sees in the window; the page's engine draws where a grab of the screen does not see it.
async function noticeShown(hub) {
  const { x, y, width, height } = await windowGeometry(hub.display);
  const colours = await x11(hub.display, 'sh', [
    '-c',
    `import -window root -crop ${width}x${height}+${x}+${y} png:- | convert png:- -format %c histogram:info:-`,
  ]);
  return /#2E3436\b/i.test(colours);
}

describe('the page survives its engine', () => {
  test('after its web process is killed the page works again, with its stars', async () => {
    const { home, starred } = await homeWithDocuments();
    const hub = await launchHub({ home, screen: { width: 1920, height: 1200 } });
    try {
      await pageReady(hub.driver);
      await hub.driver.executeScript(
        'document.querySelector(\'[aria-label="Open Starred report"] .star\').click();' +
          'document.querySelector(\'[data-action="starred"]\').click();',
      );
      await eventually(
        () =>
          hub.driver.executeScript(
            'return localStorage.getItem("fenraoffice.hub.starred")?.includes("starred.fnlu") && ' +
              'document.querySelectorAll(".recent-row").length === 1;',
          ),
        { what: 'the document to be starred and the starred view to list it alone' },
      );
      // The view scrolls smoothly to the list: its place is taken once the list's section is
      // at the top of the content, or the content can go no further.
      await eventually(
        () =>
          hub.driver.executeScript(`
          const grid = document.querySelector('.content-grid');
          const section = document.getElementById('recentSection');
          const offset = section.getBoundingClientRect().top - grid.getBoundingClientRect().top - grid.clientTop;
          return Math.abs(offset) < 1 || grid.scrollTop >= grid.scrollHeight - grid.clientHeight - 1;`),
        { what: 'the starred view to scroll to its list' },
      );
      const starredView = await screenPoint(hub, '[data-action="starred"]');
      const firstRow = await screenPoint(hub, '.recent-row');
      const sideLink = await screenPoint(hub, '#appNav [data-launch="lumo"]');
      await hub.driver.executeScript('document.querySelector(\'[data-action="recent"]\')?.click();');

      const hubPid = await hubProcessId(binary, home.dir);
      const killed = await webProcesses(hubPid);
      assert.ok(killed.length > 0, 'the hub has a web process');
      killAll(killed);
      await newWebProcess(hubPid, killed);

      // The new page takes clicks once its sidebar's Lumo link starts the app (with no
      // document); only then is its starred view chosen, so that the row's click never lands
      // on the recent view of a page that missed the choice.
      await cardStartsApp(hub, home, sideLink);
      await click(hub.display, starredView);
      // The starred view of the new page lists the starred document, and opening it reaches
      // the program: the page works, and its local storage came through. The row is clicked
      // again until the view has scrolled to it.
      const opened = await eventually(
        async () => {
          const line = (await home.launches()).find((launch) => launch.includes('.fnlu'));
          if (!line) await click(hub.display, firstRow);
          return line;
        },
        { timeout: 30000, interval: 1000, what: 'the starred document to open from the reloaded page' },
      );
      assert.ok(opened.endsWith(starred), opened);
      // The sidebar's Lumo link is clicked once more, after the row: the page and the program
      // take clicks and commands in order, so once it has started the app, whatever the row's
      // clicks started is running or done too. Each fake app records itself and exits.
      await cardStartsApp(hub, home, sideLink);
      await eventually(() => programsRunning(home).length === 0, {
        what: 'the started fake apps to record themselves',
      });
      // A row clicked again before its first start was recorded may have started it twice.
      assert.deepEqual(
        (await home.launches()).filter((line) => line.includes('.fnlu') && !line.endsWith(starred)),
        [],
        'only the starred document was opened',
      );
      assert.ok(procStat(hubPid), 'the hub still runs');
    } finally {
      await hub.close();
      await home.remove();
    }
  });

  // Each end but the fifth within ten minutes loads the page again, each a little later than
  // the one before; the fifth puts up the notice.
  test('five ends within ten minutes show a notice whose Reload brings the page back', async () => {
    const { home } = await homeWithDocuments();
    const hub = await launchHub({ home, screen: { width: 1920, height: 1200 } });
    try {
      await pageReady(hub.driver);
      const card = await screenPoint(hub, '[data-launch="lumo"]');
      const { id } = await windowGeometry(hub.display);
      const hubPid = await hubProcessId(binary, home.dir);
      let current = await webProcesses(hubPid);
      for (let end = 1; end <= 4; end++) {
        killAll(current);
        current = await newWebProcess(hubPid, current);
        await cardStartsApp(hub, home, card);
      }
      killAll(current);
      // No sixth load: the hub stays, with its window, and starts no web process of its own.
      // It chooses between loading the page again and putting up its notice as it learns of
      // the end, so once the notice is up the choice has been made.
      await eventually(() => noticeShown(hub), { timeout: 20000, what: "the program's notice" });
      assert.deepEqual(await webProcesses(hubPid), [], 'no web process was started again');
      assert.ok(procStat(hubPid), 'the hub still runs');
      assert.ok((await visibleWindows(hub.display, '^FenraOffice Hub$')).includes(String(Number(id))));

      // The notice's Reload button has the keyboard focus.
      await x11(hub.display, 'xdotool', ['windowfocus', '--sync', id]);
      await x11(hub.display, 'xdotool', ['key', 'Return']);
      await newWebProcess(hubPid, current);
      await cardStartsApp(hub, home, card);
    } finally {
      await hub.close();
      await home.remove();
    }
  });

  test('a web process that stops answering is ended and the page loaded again', async () => {
    const { home } = await homeWithDocuments();
    const hub = await launchHub({ home, screen: { width: 1920, height: 1200 } });
    let hung = [];
    try {
      await pageReady(hub.driver);
      const card = await screenPoint(hub, '[data-launch="lumo"]');
      const hubPid = await hubProcessId(binary, home.dir);
      hung = await webProcesses(hubPid);
      const { id, x, y, width } = await windowGeometry(hub.display);
      // A web process that no longer runs (stopped here, as a deadlocked one would be).
      for (const pid of hung) process.kill(pid, 'SIGSTOP');
      // The engine finds out that its page does not answer when it hands it input: the
      // person clicks and presses keys in the frozen window until the page is back.
      await x11(hub.display, 'xdotool', ['windowfocus', '--sync', id]);
      const fresh = await eventually(
        async () => {
          await click(hub.display, [x + Math.round(width / 2), y + 300]);
          await x11(hub.display, 'xdotool', ['key', 'Shift_L']);
          const started = (await webProcesses(hubPid)).filter((pid) => !hung.includes(pid));
          return started.length ? started : null;
        },
        { timeout: 40000, interval: 1000 },
      );
      assert.ok(fresh, 'a new web process is started');
      assert.ok(
        await eventually(async () => hung.every((pid) => !procStat(pid)), { timeout: 10000 }),
        'the hung process was ended',
      );
      await cardStartsApp(hub, home, card);
    } finally {
      // A stopped process left over by a failure would outlive the test.
      for (const pid of hung) {
        try {
          process.kill(pid, 'SIGCONT');
        } catch {
          // ended as it should have been
        }
      }
      await hub.close();
      await home.remove();
    }
  });
});
