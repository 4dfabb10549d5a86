// A real drag from another program onto the hub's window under Xvfb: the stand-in file
// manager window (tests/helpers/drag_source, named by FENRA_DRAG_SOURCE) starts a drag of a
// text/uri-list, and xdotool moves the pointer over the hub and lets go.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { sleep, stopProcess, visibleWindows, windowGeometry, x11 } from './harness.mjs';
import { poll } from './processes.mjs';

// Drags `list` from the stand-in window to the middle of the hub's window. `whileOver` runs
// with the pointer over the hub and the button still down; the drop follows when it settles.
// Answers once the drag has ended.
export async function dragOntoHub(hub, list, whileOver = async () => {}) {
  const program = process.env.FENRA_DRAG_SOURCE;
  assert.ok(program, 'FENRA_DRAG_SOURCE names the stand-in drag source');
  const target = await windowGeometry(hub.display);
  const source = spawn(program, [list, String(target.x + 10), String(target.y + 10)], {
    env: { ...process.env, DISPLAY: hub.display, NO_AT_BRIDGE: '1', GTK_A11Y: 'none' },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  let output = '';
  source.stdout.on('data', (chunk) => {
    output += chunk;
  });
  let pressed = false;
  try {
    await poll(() => output.includes('ready'), 'the drag source window');
    const [id] = await visibleWindows(hub.display, '^Drag source$');
    const from = await x11(hub.display, 'xdotool', ['getwindowgeometry', '--shell', id]);
    const at = (name) => Number(new RegExp(`${name}=(-?\\d+)`).exec(from)[1]);
    const [x, y] = [at('X') + 30, at('Y') + 30];
    await x11(hub.display, 'xdotool', ['mousemove', String(x), String(y), 'mousedown', '1']);
    pressed = true;
    const [toX, toY] = [target.x + Math.floor(target.width / 2), target.y + Math.floor(target.height / 2)];
    // In steps, as a hand would: the toolkit starts a drag only after the pointer moved.
    for (let step = 1; step <= 12; step++) {
      const px = Math.round(x + ((toX - x) * step) / 12);
      const py = Math.round(y + ((toY - y) * step) / 12);
      await x11(hub.display, 'xdotool', ['mousemove', String(px), String(py)]);
      await sleep(40);
    }
    await whileOver();
    pressed = false;
    await x11(hub.display, 'xdotool', ['mouseup', '1']);
    await poll(() => output.includes('finished'), 'the drag to end');
  } finally {
    // A failed check while the button was down must not leave it down for the next test.
    if (pressed) await x11(hub.display, 'xdotool', ['mouseup', '1']).catch(() => {});
    await stopProcess(source);
  }
}
