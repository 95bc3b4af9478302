// Camera previews of OXACamera: the start and stop requests, and the frame messages the service
// streams to the preview channel of its answer, redelivered every period.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { withPreviewPeer } from './support/preview.mjs';

const started = 'CAMERA_START_PREVIEW response_code: SUCCESS assigned_port: 1052';
// CAMERA_START_PREVIEW and CAMERA_STOP_PREVIEW with the camera M, S.
const start = '08d00132063a014d420153';
const stop = '08d10132063a014d420153';

test('the newest frame is redelivered each period, and a second start replaces the first',
  async () => {
    const { result, sent } = await withPreviewPeer([started], `
      const camera = new addon.OXACamera();
      const first = collector();
      const second = collector();
      const starts = [camera.startCameraPreview('M', 'S', first.callback)];
      await waitListening('1052');
      const frames = await startProgram(['stream', '1052', '--frames', '4x2', '2', '20'],
        'sent 2');
      // The same frame, three periods in a row, from the first delivery of the last frame sent
      // (a period may have ended between the two frames).
      let newest = await first.next();
      while (newest.pixel[2] !== 1) {
        newest = await first.next();
      }
      const repeated = [newest, await first.next(), await first.next()]
        .filter((frame) => frame.pixel[2] === 1).length;
      starts.push(camera.startCameraPreview('M', 'S', second.callback));
      const firstAtReplace = first.frames.length;
      await waitListening('1052');
      await startProgram(['stream', '1052', '--frames', '2x2', '1', '20'], 'sent 1');
      const replaced = await second.next();
      await second.next(3);
      const firstAfter = first.frames.length - firstAtReplace;
      const stops = [camera.stopCameraPreview('M', 'S'), camera.clearPreviewListeners()];
      return { starts, repeated, replaced, firstAfterAtMostOne: firstAfter <= 1, stops };`);
    assert.deepEqual(result, {
      starts: [true, true],
      repeated: 3,
      replaced: { width: 2, height: 2, bytes: 16, pixel: [0, 0, 0, 255], uniform: true,
        thisUndefined: true },
      firstAfterAtMostOne: true,
      stops: [true, true],
    });
    assert.deepEqual(sent, [start, start, stop]);
  });

test('a refused stop says so and still ends the preview; a refused start leaves none', async () => {
  const { result, stdout, sent } = await withPreviewPeer(
    ['CAMERA_STOP_PREVIEW response_code: ERROR', started], `
    const camera = new addon.OXACamera();
    return [camera.startCameraPreview('M', 'S', () => {}), camera.stopCameraPreview('M', 'S'),
      camera.clearPreviewListeners()];`);
  assert.deepEqual(result, [true, true, true]);
  assert.equal(stdout, '[addon] error StopCameraPreview\n\n');
  assert.deepEqual(sent, [start, stop]);

  const refused = await withPreviewPeer(['CAMERA_START_PREVIEW response_code: ERROR'], `
    const camera = new addon.OXACamera();
    let thrown = null;
    try {
      camera.startCameraPreview('M', 'S', 'not a function');
    } catch (error) {
      thrown = error.constructor.name;
    }
    return [camera.startCameraPreview('M', 'S', () => {}), camera.clearPreviewListeners(), thrown];`);
  assert.deepEqual(refused.result, [false, true, 'TypeError']);
  assert.equal(refused.stdout, '[addon] error StartCameraPreview\n\n');
  assert.deepEqual(refused.sent, [start]);
});
