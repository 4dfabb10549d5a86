// The account view's date labels wherever the person is: a due day without a time is that
// calendar day in their zone, on both sides of Greenwich.
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { dueLabel, initials, normaliseHubSummary, timeLeft } from '../core.js';

const zone = process.env.TZ;
after(() => {
  if (zone === undefined) delete process.env.TZ;
  else process.env.TZ = zone;
});

test('a date-only due day keeps its calendar day in every zone', () => {
  // Each zone at 23:30 on Wednesday 4 March 2026, its own clock. A time with an offset is
  // the moment it names, shown in the zone: 08:00Z on the 5th and 12:00Z on the 6th.
  for (const [tz, fifthAt8Z, sixthAtNoonZ] of [
    ['Pacific/Honolulu', 'Today, 22:00', 'Fri 6 Mar'],
    ['America/Los_Angeles', 'Tomorrow, 00:00', 'Fri 6 Mar'],
    ['UTC', 'Tomorrow, 08:00', 'Fri 6 Mar'],
    ['Asia/Tokyo', 'Tomorrow, 17:00', 'Fri 6 Mar'],
    ['Pacific/Kiritimati', 'Tomorrow, 22:00', 'Sat 7 Mar'],
  ]) {
    process.env.TZ = tz;
    const now = new Date(2026, 2, 4, 23, 30);
    assert.equal(dueLabel('2026-03-04', true, now), 'Today', tz);
    assert.equal(dueLabel('2026-03-05', true, now), 'Tomorrow', tz);
    assert.equal(dueLabel('2026-03-03', true, now), 'Tue 3 Mar', `${tz}: yesterday is dated, not "Today"`);
    assert.equal(dueLabel('2026-03-05', false, now), 'Tomorrow, 00:00', tz);
    assert.equal(dueLabel('2026-03-05T08:00:00Z', false, now), fifthAt8Z, tz);
    assert.equal(dueLabel('2026-03-06T12:00:00Z', false, now), sixthAtNoonZ, tz);
  }
});

test('days that do not exist, and values that are not dates, are "Upcoming"', () => {
  const now = new Date(2026, 1, 27, 12);
  for (const value of ['2026-02-30', '2026-13-01', '', 'soon', null, undefined]) {
    assert.equal(dueLabel(value, true, now), 'Upcoming', String(value));
  }
  assert.equal(dueLabel('2026-02-28', true, now), 'Tomorrow');
});

test('the account summary keeps only rows the view can show', () => {
  const summary = normaliseHubSummary({
    workspaces: [{ id: 'w1', title: 'Plans', kind: 'hollo' }, { id: 'w2', title: '', kind: 'vinta' }, 'row'],
    upcoming: [
      { id: 'u1', title: 'Review', source: 'hollo', dueAt: 'not a date' },
      { id: 'u2', title: 'No date', source: 'vinta' },
    ],
  });
  assert.deepEqual(
    summary.workspaces.map((w) => w.id),
    ['w1'],
  );
  assert.deepEqual(
    summary.upcoming.map((u) => u.id),
    ['u1'],
  );
  assert.equal(dueLabel(summary.upcoming[0].dueAt, false), 'Upcoming');
  assert.deepEqual(normaliseHubSummary({ workspaces: {}, upcoming: 'x' }), { workspaces: [], upcoming: [] });
  assert.equal(initials('grace  brewster murray hopper'), 'GB');
});

test('timeLeft counts down from 5:00 in whole seconds and stops at 0:00', () => {
  const start = 1_000_000;
  const deadline = start + 300_000;
  const cases = [
    [start, '5:00'],
    [start + 999, '5:00'],
    [start + 1_000, '4:59'],
    [start + 240_500, '1:00'],
    [start + 241_000, '0:59'],
    [start + 290_000, '0:10'],
    [deadline - 1, '0:01'],
    [deadline, '0:00'],
    [deadline + 60_000, '0:00'],
  ];
  for (const [now, shown] of cases) assert.equal(timeLeft(deadline, now), shown, `${now - start} ms in`);
  assert.equal(timeLeft(start + 3_600_000, start), '60:00', 'minutes are not wrapped into hours');
  for (const broken of [undefined, null, 'soon', Number.NaN])
    assert.equal(timeLeft(broken, start), '0:00', String(broken));
});
