// Scene previews of OxaScene: the start request, the preview channel the service's answer names,
// and the frames of the scene's ring that reach the callback.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { withPreviewPeer } from './support/preview.mjs';

const PREVIEW_PORT = '1050';
const started = `SCENE_START_PREVIEW response_code: SUCCESS assigned_port: ${PREVIEW_PORT}`;
const activate = (scene) => `command_type: STREAM_REQUEST_ACTIVATED scenes { id: ${scene} }`;

test('a preview delivers the newest frame once, and the next one when it is written', async () => {
  const { result, stdout, sent } = await withPreviewPeer([started], `
    const frameSize = 64 * 48 * 4;
    const writer = await startProgram(['shm-write', '3', '64x48', '58', '--hold', '300'],
      'frames=58');
    const scene = new addon.OxaScene();
    const seen = collector();
    const unused = collector();
    const starts = [scene.startScenePreview(3, seen.callback),
      scene.startScenePreview(3, unused.callback), scene.startScenePreview(100, unused.callback)];
    await waitListening('${PREVIEW_PORT}');
    const stream = await startProgram(['stream', '${PREVIEW_PORT}', '-']);
    await stream.send('${activate(3)}');
    const first = await seen.next();
    await sleep(500);
    const beforeNext = seen.frames.length;
    writeSceneFrame(3, frameSize, 58);
    const next = await seen.next(2);

    await stream.send('command_type: STREAM_REQUEST_DEACTIVATING');
    await sleep(1000);
    writeSceneFrame(3, frameSize, 59);
    await sleep(500);
    const afterDeactivation = seen.frames.length;
    await stream.send('${activate(100)}');
    await sleep(500);
    const afterSceneOutOfRange = seen.frames.length;
    await stream.send('${activate(3)}');
    const reopened = await seen.next(3);

    scene.clearSceneListeners();
    stream.stop();
    writer.stop();
    return { starts, first, beforeNext, next, afterDeactivation, afterSceneOutOfRange, reopened,
      unused: unused.frames.length };`);
  const frame = (n) => ({ width: 64, height: 48, bytes: 12288, pixel: [0, 0, n, 255],
    uniform: true, thisUndefined: true });
  assert.deepEqual(result, {
    starts: [true, true, false],
    first: frame(57),
    beforeNext: 1,
    next: frame(58),
    afterDeactivation: 2,
    afterSceneOutOfRange: 2,
    reopened: frame(59),
    unused: 0,
  });
  assert.equal(stdout, 'scene id out of range\n\n');
  assert.deepEqual(sent, ['08b7023a022003']);
});

test('a frame that came before the test asked for one is the first it is given', async () => {
  const { result } = await withPreviewPeer([started], `
    const writer = await startProgram(['shm-write', '3', '64x48', '58', '--hold', '300'],
      'frames=58');
    const scene = new addon.OxaScene();
    const seen = collector();
    scene.startScenePreview(3, seen.callback);
    await waitListening('${PREVIEW_PORT}');
    const stream = await startProgram(['stream', '${PREVIEW_PORT}', '-']);
    await stream.send('${activate(3)}');
    while (seen.frames.length === 0) {
      await sleep(10);
    }
    const first = await seen.next();
    scene.clearSceneListeners();
    stream.stop();
    writer.stop();
    return first.pixel;`);
  assert.deepEqual(result, [0, 0, 57, 255]);
});

test('a refused start leaves no preview, and so does a success without a port', async () => {
  for (const rule of ['SCENE_START_PREVIEW response_code: ERROR',
    'SCENE_START_PREVIEW response_code: SUCCESS',
    'SCENE_START_PREVIEW response_code: SUCCESS assigned_port: 70000']) {
    const { result, stdout, sent } = await withPreviewPeer([rule], `
      const scene = new addon.OxaScene();
      return [scene.startScenePreview(5, () => {}), scene.startScenePreview(5, () => {}),
        scene.stopScenePreview(5), scene.stopScenePreview(500), scene.clearSceneListeners()];`);
    assert.deepEqual(result, [false, false, true, true, true], rule);
    assert.equal(stdout, '[addon] error StartScenePreview\n\n'.repeat(2), rule);
    assert.deepEqual(sent, ['08b7023a022005', '08b7023a022005'], rule);
  }
});

// Each kind of preview, started while another program listens on the port of the answer.
const previewKinds = [
  { object: 'OxaScene', start: 'startScenePreview(3, () => {})', clear: 'clearSceneListeners()',
    rule: started, port: PREVIEW_PORT, failure: '[addon] error StartScenePreview',
    request: '08b7023a022003' },
  { object: 'OXACamera', start: "startCameraPreview('M', 'S', () => {})",
    clear: 'clearPreviewListeners()',
    rule: 'CAMERA_START_PREVIEW response_code: SUCCESS assigned_port: 1052', port: '1052',
    failure: '[addon] error StartCameraPreview', request: '08d00132063a014d420153' },
  { object: 'OxaStreamRequest', start: "startStreamPreview(-5, 'V', () => {})",
    clear: 'clearStreamPreviewListeners()',
    rule: 'STREAM_REQUEST_START_PREVIEW response_code: SUCCESS assigned_port: 1051', port: '1051',
    failure: '[addon] error StartStreamPreview', request: '086e2a0e10fbffffffffffffffff011a0156' },
];

test('a start on a port in use fails with its text, and the next start asks again', async () => {
  for (const kind of previewKinds) {
    const { result, stdout, sent } = await withPreviewPeer([kind.rule], `
      const net = require('node:net');
      const squatter = net.createServer();
      await new Promise((resolve) => squatter.listen(${kind.port}, '127.0.0.1', resolve));
      const previews = new addon.${kind.object}();
      const taken = [previews.${kind.start}, previews.${kind.start}];
      await new Promise((resolve) => squatter.close(resolve));
      const free = previews.${kind.start};
      await waitListening('${kind.port}');
      previews.${kind.clear};
      return { taken, free };`);
    assert.deepEqual(result, { taken: [false, false], free: true }, kind.object);
    assert.equal(stdout, `${kind.failure}\n\n`.repeat(2), kind.object);
    assert.deepEqual(sent, Array(3).fill(kind.request), kind.object);
  }
});

test('a stop, a clear and a deleted scene end previews, and a new start asks again', async () => {
  const { result, stdout, sent } = await withPreviewPeer([started], `
    const scene = new addon.OxaScene();
    const results = [scene.startScenePreview(3, () => {}), scene.startScenePreview(3, () => {}),
      scene.deleteScene(3), scene.startScenePreview(3, () => {}),
      scene.startScenePreview(3.7, 'not read'), scene.stopScenePreview(3),
      scene.startScenePreview(3, () => {}), scene.startScenePreview(4, () => {}),
      scene.deleteAllScenes(), scene.startScenePreview(4, () => {}), scene.clearSceneListeners(),
      scene.startScenePreview(4, () => {})];
    scene.clearSceneListeners();
    let thrown = null;
    try {
      scene.startScenePreview(6, 'not a function');
    } catch (error) {
      thrown = error.constructor.name;
    }
    return { results, thrown };`);
  // Scene 4 is started on the port that scene 3's preview still listens on.
  const results = Array(12).fill(true);
  results[7] = false;
  assert.deepEqual(result, { results, thrown: 'TypeError' });
  assert.equal(stdout, '[addon] error StartScenePreview\n\n');
  const start = (scene) => `08b7023a0220${scene.toString(16).padStart(2, '0')}`;
  assert.deepEqual(sent, [start(3), '08af023a022003', start(3), start(3), start(4), '08b002',
    start(4), start(4)]);
});

test('a thousand starts, stops and clears while another preview delivers', async () => {
  const { result } = await withPreviewPeer([started], `
    const frameSize = 64 * 48 * 4;
    const writer = await startProgram(['shm-write', '3', '64x48', '10', '--hold', '300'],
      'frames=10');
    const delivering = new addon.OxaScene();
    const seen = collector();
    delivering.startScenePreview(3, seen.callback);
    await waitListening('${PREVIEW_PORT}');
    const stream = await startProgram(['stream', '${PREVIEW_PORT}', '-']);
    await stream.send('${activate(3)}');
    await seen.next();
    const cycling = new addon.OxaScene();
    let frame = 10;
    for (let cycle = 0; cycle < 1000; ++cycle) {
      cycling.startScenePreview(cycle % 100, () => {});
      if (cycle % 2 === 0) {
        cycling.stopScenePreview(cycle % 100);
      } else {
        cycling.clearSceneListeners();
      }
      if (cycle % 10 === 0) {
        writeSceneFrame(3, frameSize, frame++);
        await sleep(1);
      }
    }
    const during = seen.frames.length;
    delivering.clearSceneListeners();
    stream.stop();
    writer.stop();
    return { delivered: during > 1, intact: seen.frames.every((one) => one.uniform) };`);
  assert.deepEqual(result, { delivered: true, intact: true });
});
