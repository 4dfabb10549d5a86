import { test } from 'node:test';
import assert from 'node:assert/strict';
import { DESKTOP_EVENTS, viewOf, watchDesktopActions } from '../desktop_actions.js';

// The host's event listener as the bridge script gives it: handlers get {event, payload}.
function hostEvents() {
  const handlers = new Map();
  return {
    listen: (event, handler) => {
      handlers.set(event, handler);
      return Promise.resolve(() => handlers.delete(event));
    },
    send: (event, payload) => handlers.get(event)?.({ event, payload }),
    names: () => [...handlers.keys()].sort(),
  };
}

test('the desktop events show a view or start the Open flow; anything else does nothing', async () => {
  const host = hostEvents();
  const calls = [];
  await watchDesktopActions({
    listen: host.listen,
    showView: (view) => calls.push(['view', view]),
    openDocument: () => calls.push(['open']),
  });
  assert.deepEqual(host.names(), ['open-document', 'show-view']);
  const cases = [
    [DESKTOP_EVENTS.showView, 'recent', [['view', 'recent']]],
    [DESKTOP_EVENTS.showView, 'starred', [['view', 'starred']]],
    [DESKTOP_EVENTS.showView, 'home', [['view', 'home']]],
    [DESKTOP_EVENTS.openDocument, null, [['open']]],
    // Views the page does not have, and payloads of another kind.
    [DESKTOP_EVENTS.showView, 'account', []],
    [DESKTOP_EVENTS.showView, 'Recent', []],
    [DESKTOP_EVENTS.showView, '', []],
    [DESKTOP_EVENTS.showView, null, []],
    [DESKTOP_EVENTS.showView, ['recent'], []],
    [DESKTOP_EVENTS.showView, { view: 'recent' }, []],
  ];
  for (const [event, payload, expected] of cases) {
    calls.length = 0;
    host.send(event, payload);
    assert.deepEqual(calls, expected, `${event} ${JSON.stringify(payload)}`);
  }
});

test('viewOf names only the three views', () => {
  assert.deepEqual(['home', 'recent', 'starred', 'toString', 'recent\u0000', 42, undefined].map(viewOf), [
    'home',
    'recent',
    'starred',
    null,
    null,
    null,
    null,
  ]);
});
