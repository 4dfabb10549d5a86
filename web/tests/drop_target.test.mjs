import { test } from 'node:test';
import assert from 'node:assert/strict';
import { DROP_EVENTS, dropMessage, watchDrops } from '../drop_target.js';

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

test('the drop target shows while a file is over the window and hides on leave or a result', async () => {
  const host = hostEvents();
  const target = { hidden: true };
  const toasts = [];
  await watchDrops({ listen: host.listen, target, toast: (m) => toasts.push(m) });
  assert.deepEqual(host.names(), ['file-drag-enter', 'file-drag-leave', 'file-drop']);
  const steps = [
    [DROP_EVENTS.enter, null, false, []],
    [DROP_EVENTS.leave, null, true, []],
    [DROP_EVENTS.enter, null, false, []],
    // A result hides the target even if no leave came before it.
    [DROP_EVENTS.result, { opened: 1, message: null }, true, []],
    [DROP_EVENTS.enter, null, false, []],
    [
      DROP_EVENTS.result,
      { opened: 0, message: 'No installed app opens notes.txt.' },
      true,
      ['No installed app opens notes.txt.'],
    ],
  ];
  for (const [event, payload, hidden, shown] of steps) {
    toasts.length = 0;
    host.send(event, payload);
    assert.equal(target.hidden, hidden, event);
    assert.deepEqual(toasts, shown, event);
  }
});

test('a drop result is read as a message only when it carries one', () => {
  for (const [payload, expected] of [
    [{ message: 'Nothing could be opened.' }, 'Nothing could be opened.'],
    [{ message: null }, null],
    [{ message: '  ' }, null],
    [{ message: 42 }, null],
    [{}, null],
    [null, null],
    ['a bare string', null],
  ]) {
    assert.equal(dropMessage(payload), expected, JSON.stringify(payload));
  }
});
