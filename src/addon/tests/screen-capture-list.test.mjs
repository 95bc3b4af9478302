// getScreenCaptureList over the simulated desktop: the snapshot, the order of the callbacks and
// what each one is given.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { runAddon, scratchFolder } from './support/harness.mjs';

function desktop(description) {
  const path = join(scratchFolder(), 'desktop.json');
  writeFileSync(path, JSON.stringify(description));
  return { OXW_DISPLAY_SIM: path };
}

// The size a baseline or progressive JPEG declares in its start-of-frame segment.
const jpegSizeOf = `(bytes) => {
  for (let at = 2; at + 9 < bytes.length;) {
    if (bytes[at] !== 0xff) { return null; }
    const marker = bytes[at + 1];
    const length = bytes.readUInt16BE(at + 2);
    if (marker >= 0xc0 && marker <= 0xc2) {
      return { height: bytes.readUInt16BE(at + 5), width: bytes.readUInt16BE(at + 7) };
    }
    at += 2 + length;
  }
  return null;
}`;

test('the monitors come after the call returns, in enumeration order, each with a JPEG',
  () => {
    const { result, stdout } = runAddon(`
      const { setTimeout: sleep } = require('node:timers/promises');
      const jpegSize = ${jpegSizeOf};
      const streams = new addon.OXAInputStream();
      const items = [];
      const receivers = [];
      const returned = streams.getScreenCaptureList(function (item) {
        receivers.push(this);
        items.push(item);
      });
      const beforeAny = items.length;
      for (let turn = 0; turn < 500 && items.length < 2; ++turn) {
        await sleep(10);
      }
      await sleep(200);
      const prefix = 'data:image/jpeg;base64,';
      return { returned, beforeAny, receivers: receivers.map((value) => value === undefined),
        keys: items.map((item) => Object.keys(item)),
        shapes: items.map((item) => [item.width, item.height, item.description, item.windowId,
          item.isMonitor, item.thumbUrl.startsWith(prefix),
          jpegSize(Buffer.from(item.thumbUrl.slice(prefix.length), 'base64'))]) };`,
    { env: desktop({ monitors: [{ name: 'primary', rect: [0, 0, 1920, 1080] },
      { name: 'left', rect: [-1920, 0, 0, 1080] },
      { name: 'broken', rect: [1920, 0, 2000, 100], infoFails: true }] }) });
    assert.equal(stdout, '');
    assert.equal(result.returned, true);
    assert.equal(result.beforeAny, 0);
    assert.deepEqual(result.receivers, [true, true]);
    const keys = ['thumbUrl', 'width', 'height', 'description', 'windowId', 'isMonitor'];
    assert.deepEqual(result.keys, [keys, keys]);
    assert.deepEqual(result.shapes, [
      [1920, 1080, 'primary', 65537, true, true, { width: 1920, height: 1080 }],
      [1920, 1080, 'left', 65538, true, true, { width: 1920, height: 1080 }],
    ]);
  });

// Pixel (x, y) of a simulated monitor is blue x & 255, green y & 255 and red its index in the
// list: fillers put the monitor left of and above the primary at index 64, so that its red tells
// it from the primary's (0), and a capture at the wrong place shows in blue and green.
test('a monitor at negative coordinates shows its own pixels', async () => {
  const fillers = Array.from({ length: 63 }, (_, index) =>
    ({ name: `filler${index}`, rect: [5000 + index, 0, 5001 + index, 1] }));
  const { result } = runAddon(`
    const { setTimeout: sleep } = require('node:timers/promises');
    const { execFileSync } = require('node:child_process');
    const fs = require('node:fs');
    const items = [];
    new addon.OXAInputStream().getScreenCaptureList((item) => items.push(item));
    for (let turn = 0; turn < 1000 && items.length < 65; ++turn) {
      await sleep(10);
    }
    const prefix = 'data:image/jpeg;base64,';
    // Whether every sampled pixel lies within 16 of the pattern of the monitor of that index,
    // away from the steps where blue and green wrap around.
    const shows = (item, index) => {
      const jpeg = '${scratchFolder()}/' + item.description + '.jpg';
      const raw = jpeg + '.bgra';
      fs.writeFileSync(jpeg, Buffer.from(item.thumbUrl.slice(prefix.length), 'base64'));
      execFileSync(process.env.OXW_QUOR_RENDER, ['--size', item.width + 'x' + item.height,
        '--layer', jpeg, '--out', raw]);
      const pixels = fs.readFileSync(raw);
      for (let y = 40; y < item.height; y += 64) {
        for (let x = 40; x < item.width; x += 64) {
          if (x % 256 > 216 || y % 256 > 216) continue;
          const at = (y * item.width + x) * 4;
          const expected = [x % 256, y % 256, index];
          if (expected.some((value, channel) => Math.abs(pixels[at + channel] - value) > 16)) {
            return false;
          }
        }
      }
      return true;
    };
    const byName = (name) => items.find((item) => item.description === name);
    return { count: items.length, left: shows(byName('left'), 64),
      primary: shows(byName('primary'), 0), leftAsPrimary: shows(byName('left'), 0) };`,
  { env: desktop({ monitors: [{ name: 'primary', rect: [0, 0, 640, 360] }, ...fillers,
    { name: 'left', rect: [-640, -360, 0, 0] }] }) });
  assert.deepEqual(result, { count: 65, left: true, primary: true, leftAsPrimary: false });
});

test('without monitors nothing is called back; without a function it throws', () => {
  const { result } = runAddon(`
    const streams = new addon.OXAInputStream();
    const { setTimeout: sleep } = require('node:timers/promises');
    let calls = 0;
    const returned = streams.getScreenCaptureList(() => { calls += 1; });
    await sleep(200);
    let thrown = null;
    try { streams.getScreenCaptureList(5); } catch (error) { thrown = error.constructor.name; }
    return { returned, calls, thrown: thrown !== null };`, { env: desktop({}) });
  assert.deepEqual(result, { returned: true, calls: 0, thrown: true });
});
