// OXAInputStream against a peer on the Command channel: what each method sends, how the replies
// read, and the frames a text stream sends on its own channel.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { scratchFolder, startStreamListener, withPeer, runAddon } from './support/harness.mjs';
import { rgbaPng } from './support/png.mjs';

const ok = '* response_code: SUCCESS';
const streamPort = 1050;
const withPort = [`INPUT_STREAM_CREATE response_code: SUCCESS assigned_port: ${streamPort}`,
  `INPUT_STREAM_START_STREAM response_code: SUCCESS assigned_port: ${streamPort} `
    + 'input_streams { type: TEXT }', ok];

// PNG files in a folder of their own: two.png is the BGRA pixels 010203ff 040506ff.
const folder = scratchFolder();
const file = (name, rows) => {
  const path = join(folder, name);
  writeFileSync(path, rgbaPng(rows));
  return path;
};
const two = file('two.png', [[[3, 2, 1, 255], [6, 5, 4, 255]]]);
const one = file('one.png', [[[9, 9, 9, 255]]]);
const threeByTwo = file('three.png', [[[1, 1, 1, 255], [2, 2, 2, 255], [3, 3, 3, 255]],
  [[4, 4, 4, 255], [5, 5, 5, 255], [6, 6, 6, 255]]]);
const missing = join(folder, 'missing.png');

function streams(body, rules = [ok]) {
  return withPeer(rules, `const streams = new addon.OXAInputStream(); ${body}`);
}

const entriesOf = (request) => request.json.input_streams;

test('a still sends its single-image buffer; only type 1 is a watermark', async () => {
  const { result, stdout, sent, requests } = await streams(`
    return [streams.createInputStreamWithFrameBuffer(0, 1, ${JSON.stringify(two)}, 2),
      ...[2, 3, 7].map((type) => streams.createInputStreamWithFrameBuffer(1, type,
        ${JSON.stringify(two)}, 1)),
      streams.createInputStreamWithFrameBuffer(2, 1, ${JSON.stringify(missing)}, 2)];`);
  assert.deepEqual(result, [true, true, true, true, false]);
  assert.equal(sent[0],
    '08f503421c1001180028014214020000000100000004000000010203ff040506ff');
  assert.deepEqual(requests.slice(1).map((request) => entriesOf(request)[0].type),
    ['PICTURE', 'PICTURE', 'PICTURE']);
  assert.equal(sent.length, 4);
  assert.equal(stdout, '[addon] error CreateInputStreamWithFrameBuffer\n\n');
});

test('a refused still prints the exchange text', async () => {
  const { result, stdout } = await streams(`
    return streams.createInputStreamWithFrameBuffer(0, 0, ${JSON.stringify(two)}, 2);`,
  ['* response_code: ERROR']);
  assert.equal(result, false);
  assert.equal(stdout, '[addon] error CreateInputStream\n\n');
});

test('createInputStream is deprecated and sends nothing', async () => {
  const { result, stdout, sent } = await streams('return streams.createInputStream(1, 2);');
  assert.equal(result, false);
  assert.equal(stdout, '[addon] this call is deprecated; please use '
    + 'CreateInputStreamWithFrameBuffer for single frame overlays\n\n');
  assert.deepEqual(sent, []);
});

test('a frame stack of one frame is a single-frame animation of 16 + w x 4 x h bytes',
  async () => {
    const { result, requests } = await streams(`
      return streams.createInputStreamWithFrameStack(5, ${JSON.stringify(threeByTwo)}, 60, 0);`);
    assert.equal(result, true);
    const [entry] = entriesOf(requests[0]);
    assert.equal(requests[0].json.command_type, 'INPUT_STREAM_CREATE');
    assert.equal(entry.id, 5);
    assert.equal(entry.type, 'ANIMATION');
    assert.equal(entry.single_frame, true);
    assert.equal(entry.animation_starting_frame_number, 0);
    assert.equal(entry.animation_fps, 60);
    const buffer = Buffer.from(entry.frame_buffer, 'base64');
    assert.equal(buffer.length, 16 + 3 * 4 * 2);
    assert.deepEqual([0, 4, 8, 12].map((at) => buffer.readInt32LE(at)), [3, 2, 4, 1]);
  });

test('a frame rate outside (0, 60] fails before the fourth argument is read', async () => {
  const { result, stdout, sent } = await streams(`
    const path = ${JSON.stringify(threeByTwo)};
    return [streams.createInputStreamWithFrameStack(5, path, 0),
      streams.createInputStreamWithFrameStack(5, path, -1),
      streams.createInputStreamWithFrameStack(5, path, 60.5),
      streams.createInputStreamWithFrameStack(5, path, 30, 1),
      streams.createInputStreamWithFrameStack(5, path, 30, -1),
      streams.createInputStreamWithFrameStack(5, ${JSON.stringify(missing)}, 30, 0)];`);
  assert.deepEqual(result, [false, false, false, false, false, false]);
  assert.equal(stdout, '[addon] error CreateInputStreamWithFrameStack\n\n'.repeat(6));
  assert.deepEqual(sent, []);
});

test('destroy sends one entry per argument; setType maps the numbering', async () => {
  const { result, sent, requests } = await streams(`
    return [streams.destroyInputStream(), streams.destroyInputStream(3, 40),
      streams.setType(0, 9), streams.setType(2, 3), streams.setName(1, 'n'),
      streams.setDescription(1, 'd')];`);
  assert.deepEqual(result, [true, true, true, true, true, true]);
  assert.equal(sent[0], '08f603');
  assert.deepEqual(entriesOf(requests[1]), [{ id: 3 }, { id: 40 }]);
  assert.equal(sent[2], '08fc03420410001800');
  assert.deepEqual(entriesOf(requests[3]), [{ id: 2, type: 'ANIMATION' }]);
  assert.deepEqual(requests.slice(4).map((request) => request.json), [
    { command_type: 'INPUT_STREAM_SET_NAME', input_streams: [{ id: 1, name: 'n' }] },
    { command_type: 'INPUT_STREAM_SET_DESCRIPTION', input_streams: [{ id: 1, description: 'd' }] },
  ]);
});

test('the list maps types, rotations and flips; absent ones read null', async () => {
  const { result } = await streams('return streams.getInputStreamList();', [`${ok} `
    + 'input_streams { id: 1 name: "a" type: ANIMATION frame_modifier { z_order: 2 '
    + 'layout { x0: 0.25 y1: 1 } crop { x0: 3 width: 10 height: 20 } rotation { type: DEG90 } '
    + 'flip { type: BOTH } } } '
    + 'input_streams { id: 2 type: TEXT frame_modifier { rotation { type: DEG270 } '
    + 'flip { type: NONE } } } '
    + 'input_streams { id: 3 type: WATERMARK } input_streams { type: TYPE_UNSPECIFIED } '
    + 'input_streams { type: SCREEN_CAPTURE frame_modifier { rotation { type: DEG0 } } }']);
  assert.deepEqual(result[0], { id: 1, name: 'a', description: '', type: 3, zOrder: 2,
    layoutX0: 0.25, layoutY0: 0, layoutX1: 0, layoutY1: 1, cropX0: 3, cropY0: 0,
    cropWidth: 10, cropHeight: 20, rotation: 90, flip: 'both' });
  assert.deepEqual(result.map((entry) => [entry.type, entry.rotation, entry.flip]),
    [[3, 90, 'both'], [4, 270, 'none'], [0, null, null], [3, null, null], [2, 0, null]]);
});

test('with the service down the list is empty and every call prints its text', () => {
  const { result, stdout } = runAddon(`
    const streams = new addon.OXAInputStream();
    return [streams.getInputStreamList(), streams.destroyAllInputStreams(),
      streams.startInputStream(1), streams.stopInputStream(1), streams.loadInputStreams(),
      streams.saveInputStreams(), streams.createDesktopStream(1, 5, 1)];`);
  assert.deepEqual(result, [[], false, false, false, false, false, false]);
  assert.equal(stdout, ['DisplayInputStreamList', 'DestroyAllInputStreams', 'StartInputStream',
    'StopInputStream', 'LoadInputStreams', 'SaveInputStreams', 'CreateDesktopStream']
    .map((name) => `[addon] error ${name}\n\n`).join(''));
});

test('a SUCCESS without a reachable port fails the calls that stream', async () => {
  for (const port of ['', 'assigned_port: 0', 'assigned_port: 70000', 'assigned_port: -5']) {
    const { result, stdout } = await streams(`
      return [streams.createInputStreamWithFrameText(1, ${JSON.stringify(one)}, 2),
        streams.createDesktopStream(2, 5, 0), streams.startInputStream(1),
        streams.updateInputStreamWithFrameText(1, ${JSON.stringify(one)}, 2)];`,
    [`* response_code: SUCCESS ${port}`]);
    assert.deepEqual(result, [false, false, false, false], port);
    assert.equal(stdout, ['CreateInputStreamWithFrameText', 'CreateDesktopStream',
      'StartInputStream', 'UpdateInputStreamWithFrameText']
      .map((name) => `[addon] error ${name}\n\n`).join(''), port);
  }
});

test('a second desktop stream of an id keeps the first sender, without a text', async () => {
  const { result, stdout, requests } = await streams(`
    return [streams.createDesktopStream(4, 1001, 0), streams.createDesktopStream(4, 1002, 1),
      streams.createDesktopStream(40, 1001, 0)];`, withPort);
  assert.deepEqual(result, [true, false, false]);
  assert.equal(stdout, '');
  assert.deepEqual(entriesOf(requests[0]), [{ id: 4, type: 'SCREEN_CAPTURE', single_frame: false }]);
});

test('a text stream sends only the newest of two quick updates, once', async () => {
  const listener = await startStreamListener(streamPort);
  let run;
  try {
    run = await streams(`
      const { setTimeout: sleep } = require('node:timers/promises');
      const results = [streams.createInputStreamWithFrameText(3, ${JSON.stringify(one)}, 2),
        streams.startInputStream(3),
        streams.updateInputStreamWithFrameText(3, ${JSON.stringify(two)}, 2),
        streams.updateInputStreamWithFrameText(3, ${JSON.stringify(threeByTwo)}, 1),
        streams.updateInputStreamWithFrameText(40, ${JSON.stringify(one)}, 2),
        streams.updateInputStreamWithFrameText(3, ${JSON.stringify(missing)}, 2)];
      await sleep(2500);
      results.push(streams.stopInputStream(3));
      return results;`, withPort);
  } finally {
    const lines = await listener.stop();
    assert.deepEqual(lines, [`raw length=${12 + 3 * 4 * 2} width=3 height=2 bytes_per_pixel=4`]);
  }
  assert.deepEqual(run.result, [true, true, true, true, false, false, true]);
  assert.equal(run.stdout, '[addon] error UpdateInputStreamWithFrameText\n\n'.repeat(2));
  const [create] = entriesOf(run.requests[0]);
  assert.equal(create.type, 'TEXT');
  assert.equal(create.single_frame, false);
  assert.equal(Buffer.from(create.frame_buffer, 'base64').length, 12 + 4);
});

test('stop returns while a receiver that never reads holds a frame', async () => {
  const row = Array.from({ length: 3000 }, () => [1, 2, 3, 255]);
  const big = file('big.png', Array(1500).fill(row));
  const { result } = await streams(`
    const { createServer } = require('node:net');
    const { setTimeout: sleep } = require('node:timers/promises');
    const server = createServer({ pauseOnConnect: true });
    await new Promise((resolve) => server.listen(${streamPort}, '127.0.0.1', resolve));
    streams.createInputStreamWithFrameText(3, ${JSON.stringify(one)}, 2);
    streams.startInputStream(3);
    streams.updateInputStreamWithFrameText(3, ${JSON.stringify(big)}, 2);
    await sleep(1500);
    const started = Date.now();
    const stopped = streams.stopInputStream(3);
    const took = Date.now() - started;
    server.close();
    return { stopped, quick: took < 2000 };`, withPort);
  assert.deepEqual(result, { stopped: true, quick: true });
});

test('a start reply without a stream makes a capture sender, which cannot start without a handle',
  async () => {
    const { result, stdout } = await streams(`
      return [streams.startInputStream(6), streams.stopInputStream(6),
        streams.updateInputStreamWithFrameText(6, ${JSON.stringify(one)}, 2)];`,
    [`* response_code: SUCCESS assigned_port: ${streamPort}`]);
    assert.deepEqual(result, [true, true, true]);
    assert.equal(stdout, '[addon] error StartCapture\n\n');
  });
