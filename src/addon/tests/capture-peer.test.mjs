// Captures of windows and monitors of the simulated desktop through OXAInputStream, against a
// peer on the Command channel: the frames on the stream's channel, the capture's faults and the
// notice when the window closes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { scratchFolder, startStreamListener, withPeer } from './support/harness.mjs';

const streamPort = 1050;
const rules = [`INPUT_STREAM_CREATE response_code: SUCCESS assigned_port: ${streamPort}`,
  `INPUT_STREAM_START_STREAM response_code: SUCCESS assigned_port: ${streamPort} `
    + 'input_streams { type: SCREEN_CAPTURE }', '* response_code: SUCCESS'];

function desktop(description) {
  const path = join(scratchFolder(), 'desktop.json');
  writeFileSync(path, JSON.stringify(description));
  return { OXW_DISPLAY_SIM: path };
}

// The addon's body with the input-stream object, a sleep and the desktop control at hand.
function capture(description, body) {
  return withPeer(rules, `
    const streams = new addon.OXAInputStream();
    const { setTimeout: sleep } = require('node:timers/promises');
    const { execFileSync } = require('node:child_process');
    const simctl = (...words) => execFileSync(process.env.OXW_DISPLAY_SIMCTL, words);
    ${body}`, { env: desktop(description) });
}

test('a window capture sends rows of the staging pitch, follows a resize and tells of a close',
  async () => {
    const listener = await startStreamListener(streamPort);
    let run;
    let lines;
    try {
      run = await capture({ windows: [{ handle: 1001, width: 1001, height: 600 }] }, `
        const results = [streams.createDesktopStream(4, 1001, 0), streams.startInputStream(4)];
        await sleep(800);
        simctl('resize', '1001', '640', '480');
        await sleep(800);
        simctl('fail', 'CreateTexture2D', '1');
        await sleep(600);
        simctl('close', '1001');
        await sleep(500);
        results.push(streams.stopInputStream(4), streams.destroyInputStream(4));
        return results;`);
    } finally {
      lines = await listener.stop();
    }
    assert.deepEqual(run.result, [true, true, true, true]);
    const before = 'raw length=2457612 width=1001 height=600 bytes_per_pixel=4';
    const after = 'raw length=1228812 width=640 height=480 bytes_per_pixel=4';
    const firstAfter = lines.indexOf(after);
    assert.ok(firstAfter > 0, lines.join('\n'));
    assert.ok(lines.slice(0, firstAfter).every((line) => line === before), lines.join('\n'));
    assert.ok(lines.slice(firstAfter).every((line) => line === after), lines.join('\n'));
    // Frames went on after the one the failed texture dropped.
    assert.ok(lines.length - firstAfter >= 3, lines.join('\n'));
    assert.equal(run.stdout, 'CreateTexture2D() failed\n\n');
    const removals = run.requests.filter(
      (request) => request.json.command_type === 'INPUT_STREAM_REMOVE_FROM_ALL_SCENES');
    assert.deepEqual(removals.map((request) => request.hex), ['08800442021804']);
  });

test('a monitor capture runs on WARP without hardware Direct3D', async () => {
  const listener = await startStreamListener(streamPort);
  let run;
  let lines;
  try {
    run = await capture({ hardware: false, monitors: [{ rect: [-64, 0, 0, 32] }] }, `
      const results = [streams.createDesktopStream(5, 65537, 1), streams.startInputStream(5)];
      await sleep(600);
      results.push(streams.stopInputStream(5));
      return results;`);
  } finally {
    lines = await listener.stop();
  }
  assert.deepEqual(run.result, [true, true, true]);
  assert.equal(run.stdout, '');
  assert.ok(lines.length >= 2, lines.join('\n'));
  assert.ok(lines.every((line) => line === 'raw length=8204 width=64 height=32 bytes_per_pixel=4'),
    lines.join('\n'));
});

test('stop and start make a new capture on a new connection', async () => {
  const { result } = await capture({ windows: [{ handle: 7, width: 8, height: 2 }] }, `
    const { createServer } = require('node:net');
    const connections = [];
    const server = createServer((socket) => {
      const seen = { bytes: 0 };
      connections.push(seen);
      socket.on('data', (chunk) => { seen.bytes += chunk.length; });
    });
    await new Promise((resolve) => server.listen(${streamPort}, '127.0.0.1', resolve));
    const results = [streams.createDesktopStream(2, 7, 0), streams.startInputStream(2)];
    await sleep(500);
    results.push(streams.stopInputStream(2), streams.startInputStream(2));
    await sleep(500);
    results.push(streams.stopInputStream(2));
    await sleep(100);
    server.close();
    return { results, connections: connections.map((seen) => seen.bytes > 0) };`);
  assert.deepEqual(result, { results: [true, true, true, true, true],
    connections: [true, true] });
});

test('a capture that cannot start says so once a start; the sender stays usable', async () => {
  const { result, stdout } = await capture({ windows: [{ handle: 7, width: 8, height: 2 }] }, `
    const results = [streams.createDesktopStream(3, 999, 0), streams.startInputStream(3),
      streams.stopInputStream(3), streams.startInputStream(3), streams.stopInputStream(3),
      streams.destroyInputStream(3), streams.createDesktopStream(3, 7, 0)];
    return results;`);
  assert.deepEqual(result, [true, true, true, true, true, true, true]);
  assert.equal(stdout, '[addon] error StartCapture\n\n'.repeat(2));
});

test('stop returns while a receiver that never reads holds the capture', async () => {
  const { result } = await capture({ windows: [{ handle: 1001, width: 1001, height: 600 }] }, `
    const { createServer } = require('node:net');
    const server = createServer({ pauseOnConnect: true });
    await new Promise((resolve) => server.listen(${streamPort}, '127.0.0.1', resolve));
    streams.createDesktopStream(4, 1001, 0);
    streams.startInputStream(4);
    await sleep(1000);
    const started = Date.now();
    const stopped = streams.stopInputStream(4);
    const took = Date.now() - started;
    server.close();
    return { stopped, quick: took < 2000 };`);
  assert.deepEqual(result, { stopped: true, quick: true });
});
