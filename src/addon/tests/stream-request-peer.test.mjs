// OxaStreamRequest against a peer on the Command channel.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { withPeer } from './support/harness.mjs';

function requests(body, rules = ['* response_code: SUCCESS']) {
  return withPeer(rules, `const streams = new addon.OxaStreamRequest(); ${body}`);
}

test('each method sends its command with the request named by pid and description', async () => {
  const { result, sent, requests: seen } = await requests(`
    return [streams.addStreamRequestToScene(2, 7, 'Viewer'), streams.mute(-3),
      streams.unmute(4), streams.removeStreamRequestFromScene(5, 'A'),
      streams.startStream(6, 'B'), streams.stopStream(7, 'C'), streams.deleteAllStreamRequests()];`);
  assert.deepEqual(result, Array(7).fill(true));
  assert.equal(sent[0], '086a2a0a10071a065669657765723a022002');
  assert.deepEqual(seen.slice(1).map((request) => request.json), [
    { command_type: 'STREAM_REQUEST_MUTE', stream_requests: [{ host_pid: -3 }] },
    { command_type: 'STREAM_REQUEST_UNMUTE', stream_requests: [{ host_pid: 4 }] },
    { command_type: 'STREAM_REQUEST_UNSET_SCENE',
      stream_requests: [{ host_pid: 5, host_description: 'A' }] },
    { command_type: 'STREAM_REQUEST_START_STREAM',
      stream_requests: [{ host_pid: 6, host_description: 'B' }] },
    { command_type: 'STREAM_REQUEST_STOP_STREAM',
      stream_requests: [{ host_pid: 7, host_description: 'C' }] },
    { command_type: 'STREAM_REQUEST_DESTROY_ALL' },
  ]);
});

test('the lists give one entry per stream request, in reply order', async () => {
  const { result, sent } = await requests(`
    return [streams.getAllStreamRequests(), streams.getAvailableStreamRequests(),
      streams.getActiveStreamRequests()];`,
  ['* response_code: SUCCESS stream_requests { host_pid: 9 host_description: "Meet" } '
    + 'stream_requests { host_pid: -1 }']);
  const entries = [{ hostDescription: 'Meet', hostPID: 9 }, { hostDescription: '', hostPID: -1 }];
  assert.deepEqual(result, [entries, entries, entries]);
  assert.deepEqual(sent, ['0864', '0865', '0866']);
});

test('a list failure ends with one line end, the others with two', async () => {
  const { result, stdout } = await requests(`
    return [streams.getAllStreamRequests(), streams.getAvailableStreamRequests(),
      streams.getActiveStreamRequests(), streams.mute(1), streams.addStreamRequestToScene(1, 2, 'x'),
      streams.deleteAllStreamRequests()];`, ['* response_code: ERROR']);
  assert.deepEqual(result, [[], [], [], false, false, false]);
  assert.equal(stdout, '[addon] error when retrieving all stream requests\n'
    + '[addon] error when retrieving available stream requests\n'
    + '[addon] error retrieving active stream requests\n'
    + '[addon] error mute stream\n\n[addon] error SetScene\n\n'
    + '[addon] error deleting all stream requests\n\n');
});
