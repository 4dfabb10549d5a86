'use strict';
// The shared bridge wrapper: what a command does with and without the host's bridge, and how
// a failure reads.
const { afterEach, test } = require('node:test');
const assert = require('node:assert/strict');
const Bridge = require('../shell/bridge.js');

afterEach(() => {
  delete globalThis.__HOST__;
});

test("without a usable bridge a command rejects with the caller's own reason", async () => {
  for (const [label, host] of [
    ['no host', undefined],
    ['a host without core', {}],
    ['a core without invoke', { core: { invoke: 'not a function' } }],
    ['a host that is not an object', 'host'],
  ]) {
    if (host === undefined) delete globalThis.__HOST__;
    else globalThis.__HOST__ = host;
    assert.equal(Bridge.available(), false, label);
    await assert.rejects(
      Bridge.invoke('local_user', {}, 'needs the window'),
      (reason) => reason === 'needs the window',
      label,
    );
    await assert.rejects(
      Bridge.invoke('local_user', {}, () => new Error('made when needed')),
      /made when needed/,
      label,
    );
  }
});

test('with the bridge a command carries its arguments, or an empty object, and settles as the host does', async () => {
  const calls = [];
  globalThis.__HOST__ = {
    core: {
      invoke(command, args) {
        calls.push([command, args]);
        if (command === 'throws') throw 'thrown at once';
        if (command === 'fails') return Promise.reject('Command failed');
        return Promise.resolve({ answered: command });
      },
    },
  };
  assert.equal(Bridge.available(), true);
  assert.deepEqual(await Bridge.invoke('launch_app', { slug: 'lumo' }, 'unused'), { answered: 'launch_app' });
  assert.deepEqual(await Bridge.invoke('local_user'), { answered: 'local_user' });
  await assert.rejects(Bridge.invoke('fails'), (reason) => reason === 'Command failed');
  await assert.rejects(Bridge.invoke('throws'), (reason) => reason === 'thrown at once');
  assert.deepEqual(calls, [
    ['launch_app', { slug: 'lumo' }],
    ['local_user', {}],
    ['fails', {}],
    ['throws', {}],
  ]);
});

test('a failure reads as its message', () => {
  for (const [error, expected] of [
    ['Command launch_app failed', 'Command launch_app failed'],
    [new Error('this needs the desktop app'), 'this needs the desktop app'],
    [{ message: 'from elsewhere' }, 'from elsewhere'],
    [42, '42'],
    [null, ''],
    [undefined, ''],
  ])
    assert.equal(Bridge.errorText(error), expected, String(error));
});
