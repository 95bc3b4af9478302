// OXACamera against a peer on the Command channel.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { expectCallTable, withPeer } from './support/harness.mjs';

function cameras(body, rules = ['* response_code: SUCCESS']) {
  return withPeer(rules, `const camera = new addon.OXACamera(); ${body}`);
}

test('the feature switches take 0 or 1 and refuse other numbers unsent', async () => {
  const { result, stdout, requests } = await cameras(`
    return [camera.enableGazeCorrection('M', 'S', 2), camera.enableBackgroundBlur('M', 'S', -1),
      camera.enableBackgroundBlur('M', 'S', 1), camera.enableGazeCorrection('M', 'S', 0)];`);
  assert.deepEqual(result, [false, false, true, true]);
  assert.equal(stdout, 'invalid input\n\ninvalid input\n\n');
  assert.deepEqual(requests.map((request) => request.json), [
    { command_type: 'CAMERA_ENABLE_BACKGROUND_BLUR',
      cameras: [{ model_name: 'M', serial_number: 'S', enable_background_blur: true }] },
    { command_type: 'CAMERA_ENABLE_GAZE_CORRECTION',
      cameras: [{ model_name: 'M', serial_number: 'S', enable_gaze_correction: false }] },
  ]);
});

test('setBackgroundEffect reads what the object has and maps the effect', async () => {
  const { result, stdout, requests } = await cameras(`
    return [camera.setBackgroundEffect(), camera.setBackgroundEffect({ modelName: 'M' }),
      camera.setBackgroundEffect({ modelName: 'M', serialNumber: 'S', backgroundEffect: 1 }),
      camera.setBackgroundEffect({ backgroundEffect: 7 })];`);
  assert.deepEqual(result, [false, true, true, true]);
  assert.equal(stdout, '[addon] error SetBackgroundEffect\n\n');
  assert.deepEqual(requests.map((request) => request.json.cameras[0]), [
    { model_name: 'M', serial_number: '', background_effect: 'BLUR' },
    { model_name: 'M', serial_number: 'S', background_effect: 'REMOVAL' },
    { model_name: '', serial_number: '', background_effect: 'BLUR' },
  ]);
});

test('adjustCameraSetting leaves an unknown type out', async () => {
  const { result, sent, requests } = await cameras(`
    return [camera.adjustCameraSetting('M', 'S', 9, 5), camera.adjustCameraSetting('M', 'S', 8, 2)];`);
  assert.deepEqual(result, [true, true]);
  assert.equal(sent[0], '08d501320b3a014d4201538201021805');
  assert.deepEqual(requests[1].json.cameras[0].camera_settings, [{ type: 'ZOOM', current_value: 2 }]);
});

test('connectAndStream opens with the PC output, then starts; a failed open stops it',
  async () => {
    const opened = await cameras("return camera.connectAndStream('M', 'S');");
    assert.equal(opened.result, true);
    assert.deepEqual(opened.sent, ['08ca01320808023a014d420153', '08ce0132063a014d420153']);
    const refused = await cameras("return camera.connectAndStream('M', 'S');",
      ['CAMERA_OPEN_SESSION response_code: ERROR', '* response_code: SUCCESS']);
    assert.equal(refused.result, false);
    assert.equal(refused.stdout, '[addon] error CAMERA_OPEN_SESSION\n\n');
    assert.equal(refused.sent.length, 1);
    const unstarted = await cameras("return camera.connectAndStream('M', 'S');",
      ['CAMERA_START_STREAM response_code: ERROR', '* response_code: SUCCESS']);
    assert.equal(unstarted.result, false);
    assert.equal(unstarted.stdout, '[addon] error CAMERA_START_STREAM\n\n');
  });

// The methods whose request carries one camera or nothing: what each sends and its failure line.
const one = (type) => ({ command_type: type, cameras: [{ model_name: 'M', serial_number: 'S' }] });
const cameraCalls = [
  { call: "openCameraSession('M', 'S')", sent: one('CAMERA_OPEN_SESSION'),
    failure: '[addon] error when open camera session' },
  { call: "closeCameraSession('M', 'S')", sent: one('CAMERA_CLOSE_SESSION'),
    failure: '[addon] error when close camera session' },
  { call: 'closeAllCameraSessions()', sent: { command_type: 'CAMERA_CLOSE_ALL_SESSIONS' },
    failure: '[addon] error when close all camera session' },
  { call: 'destroyAllCameras()', sent: { command_type: 'CAMERA_DESTROY_ALL' },
    failure: '[addon] error DestroyAllCameras' },
  { call: "startStreaming('M', 'S')", sent: one('CAMERA_START_STREAM'),
    failure: '[addon] error when start steaming' },
  { call: "stopStreaming('M', 'S')", sent: one('CAMERA_STOP_STREAM'),
    failure: '[addon] error when stop steaming' },
  { call: "pushToFocus('M', 'S')", sent: one('CAMERA_PUSH_TO_FOCUS'),
    failure: '[addon] error PushToFocus' },
  { call: "syncTime('M', 'S')", sent: one('CAMERA_SYNC_TIME'), failure: 'erro SyncTimer' },
  { call: "startRecording('M', 'S')", sent: one('CAMERA_START_RECORDING'),
    failure: '[addon] error StartRecording' },
  { call: "stopRecording('M', 'S')", sent: one('CAMERA_STOP_RECORDING'),
    failure: '[addon] error StopRecording' },
  { call: 'loadCameras()', sent: { command_type: 'CAMERA_LOAD' },
    failure: '[addon] error LoadCameras' },
  { call: 'saveCameras()', sent: { command_type: 'CAMERA_SAVE' },
    failure: '[addon] error SaveCameras' },
];

test('each session, stream and recording call sends its camera, or prints its line', async () => {
  await expectCallTable('OXACamera', cameraCalls);
});

test('a failed request prints the method line and gives its failure value', async () => {
  const { result, stdout } = await cameras(`
    return [camera.syncTime('M', 'S'), camera.getCameraSettings('M', 'S'),
      camera.getAvailableCameras(), camera.openCameraSession('M', 'S'), camera.loadCameras()];`,
  ['* response_code: ERROR']);
  assert.deepEqual(result, [false, [], [], false, false]);
  assert.equal(stdout, 'erro SyncTimer\n\n[addon] error GetCameraSettings\n\n'
    + '[addon] error when get available cameras\n\n[addon] error when open camera session\n\n'
    + '[addon] error LoadCameras\n\n');
});

test('getCameraSettings prints the count and pairs values up to the shorter list', async () => {
  const { result, stdout } = await cameras("return camera.getCameraSettings('M', 'S');",
    ['* response_code: SUCCESS cameras { camera_settings { type: ISO current_value: 4 '
      + 'available: true valid_values: 1 valid_values: 2 valid_value_descriptions: "one" } '
      + 'camera_settings { type: ZOOM } camera_settings { } }']);
  assert.equal(stdout, 'settings length: 3\n');
  assert.deepEqual(result, [
    { type: 3, currentValue: 4, available: true, validValues: [{ value: 1, description: 'one' }] },
    { type: 8, currentValue: 0, available: false, validValues: [] },
    { type: 0, currentValue: 0, available: false, validValues: [] },
  ]);
});

test('the camera lists map connection type, fps and battery quality', async () => {
  const { result } = await cameras('return [camera.getAvailableCameras(), camera.getActiveCameras()];',
    ['* response_code: SUCCESS cameras { model_name: "R8" serial_number: "1" connection_type: USB '
      + 'frame_width: 1920 frame_height: 1080 fps: FPS_60 battery_level: 80 battery_quality: HIGH '
      + 'enable_gaze_correction: true } '
      + 'cameras { model_name: "Cap" serial_number: "Cap" connection_type: CAPTURE_DEVICE } '
      + 'cameras { connection_type: WIRELESS battery_quality: 9 }']);
  const [available, active] = result;
  assert.deepEqual(available.map((entry) => entry.connectionType), [2, 3, 1]);
  assert.deepEqual(active[0], { modelName: 'R8', serialNumber: '1', connectionType: 2,
    frameSize: { width: 1920, height: 1080 }, fps: 60, gazeCorrection: true,
    backgroundBlur: false, backgroundBlurAvailable: false, gazeCorrectionAvailable: false,
    batteryLevel: 80, batteryQuality: 3 });
  assert.deepEqual([active[1].fps, active[2].batteryQuality], [null, 0]);
});

test('a model name that is no string throws before anything is sent', async () => {
  const { result, sent } = await cameras(`
    camera.openCameraSession(5, 'S');
    return 'sent';`);
  assert.equal(result.thrown.name, 'TypeError');
  assert.deepEqual(sent, []);
});
