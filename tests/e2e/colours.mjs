// Colours as the end-to-end tests compare them: computed CSS colours, compositing, WCAG
// contrast ratios, and pixels of the window as the engine drew it.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';

const run = promisify(execFile);

// "rgb(1, 2, 3)" or "rgba(1, 2, 3, 0.5)" as [r, g, b, a].
export function parseColour(text) {
  const m = /rgba?\(([^)]+)\)/.exec(text);
  assert.ok(m, `not an rgb colour: ${text}`);
  const [r, g, b, a = 1] = m[1]
    .split(/[\s,/]+/)
    .filter(Boolean)
    .map(Number);
  return [r, g, b, a];
}

// `top` with its alpha (times `opacity`) over the opaque `under`.
export const over = ([r, g, b, a], under, opacity = 1) =>
  [r, g, b].map((c, i) => c * a * opacity + under[i] * (1 - a * opacity));

function luminance(rgb) {
  const [r, g, b] = rgb.map((c) => {
    const s = c / 255;
    return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

export function contrast(a, b) {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

// One pixel of the window as the engine drew it.
export async function pixel(driver, x, y) {
  const dir = await mkdtemp(path.join(os.tmpdir(), 'fenra-pixel-'));
  try {
    const file = path.join(dir, 'shot.png');
    await writeFile(file, Buffer.from(await driver.takeScreenshot(), 'base64'));
    const { stdout } = await run('convert', [file, '-crop', `1x1+${x}+${y}`, '-depth', '8', 'txt:-']);
    const m = /\((\d+),(\d+),(\d+)/.exec(stdout.split('\n')[1]);
    return [Number(m[1]), Number(m[2]), Number(m[3])];
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
}
