// Stream previews of OxaStreamRequest: the start request named by host pid and description, the
// preview channel of the service's answer, and the frames of the scene it announces there.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { withPreviewPeer } from './support/preview.mjs';

const started = 'STREAM_REQUEST_START_PREVIEW response_code: SUCCESS assigned_port: 1051';

test('a preview of pid -5 asks once and shows the scene its channel announces', async () => {
  const { result, stdout, sent, requests } = await withPreviewPeer([started], `
    const writer = await startProgram(['shm-write', '2', '16x8', '5', '--hold', '300'],
      'frames=5');
    const streams = new addon.OxaStreamRequest();
    const seen = collector();
    const starts = [streams.startStreamPreview(-5, 'V', seen.callback),
      streams.startStreamPreview(-5, 'other', 'not read')];
    await waitListening('1051');
    const stream = await startProgram(['stream', '1051', '-']);
    await stream.send('command_type: STREAM_REQUEST_ACTIVATED scenes { id: 2 }');
    const first = await seen.next();
    // A scene without a ring: the reader's failure goes to the service's log.
    await stream.send('command_type: STREAM_REQUEST_ACTIVATED scenes { id: 42 }');
    await sleep(1000);
    const stops = [streams.stopStreamPreview(9, 'none'), streams.stopStreamPreview(-5, 'V'),
      streams.clearStreamPreviewListeners()];
    stream.stop();
    writer.stop();
    return { starts, first, stops };`);
  assert.deepEqual(result, {
    starts: [true, true],
    first: { width: 16, height: 8, bytes: 512, pixel: [0, 0, 4, 255], uniform: true,
      thisUndefined: true },
    stops: [true, true, true],
  });
  assert.equal(stdout, '');
  assert.equal(sent[0], '086e2a0e10fbffffffffffffffff011a0156');
  assert.deepEqual(requests.slice(1).map((request) => request.json),
    [{ command_type: 'SERVICE_LOG_MESSAGE', log_message: 'unable to open mapping: 2' }]);
});

test('a refused start leaves no preview, and a later start asks again', async () => {
  const { result, stdout, sent } = await withPreviewPeer(
    ['STREAM_REQUEST_START_PREVIEW response_code: ERROR'], `
    const streams = new addon.OxaStreamRequest();
    return [streams.startStreamPreview(7, 'V', () => {}), streams.startStreamPreview(7, 'V', () => {}),
      streams.stopStreamPreview(7, 'V')];`);
  assert.deepEqual(result, [false, false, true]);
  assert.equal(stdout, '[addon] error StartStreamPreview\n\n'.repeat(2));
  assert.equal(sent.length, 2);
});

test('the stop and clear methods send nothing, and the preview can start again', async () => {
  const { result, stdout, sent } = await withPreviewPeer([started], `
    const streams = new addon.OxaStreamRequest();
    const results = [streams.startStreamPreview(1, 'A', () => {}),
      streams.startStreamPreview(2, 'B', () => {}), streams.stopStreamPreview(1, 'A'),
      streams.startStreamPreview(1, 'A', () => {}), streams.clearStreamPreviewListeners(),
      streams.startStreamPreview(2, 'B', () => {})];
    streams.clearStreamPreviewListeners();
    return results;`);
  // The preview of 2 is started on the port that the preview of 1 still listens on.
  assert.deepEqual(result, [true, false, true, true, true, true]);
  assert.equal(stdout, '[addon] error StartStreamPreview\n\n');
  assert.deepEqual(sent, ['086e2a0510011a0141', '086e2a0510021a0142', '086e2a0510011a0141',
    '086e2a0510021a0142']);
});
