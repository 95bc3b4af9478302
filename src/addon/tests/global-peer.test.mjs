// OXAGlobal against a peer on the Command channel: which replies count as failure, and the exact
// bytes each method sends.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { userInfo } from 'node:os';
import { join } from 'node:path';
import { scratchFolder, withPeer } from './support/harness.mjs';

const GET = '088407';

test('anything but a parsed SUCCESS reply fails the method', async () => {
  for (const answer of ['response_code: ERROR', 'response_code: ERROR_INVALID_COMMAND',
    'response_code: 7', 'assigned_port: 5', 'empty', 'garbage', 'close']) {
    const { result, stdout, sent } = await withPeer([`* ${answer}`], `
      const global = new addon.OXAGlobal();
      return [global.loadAll(), global.getGlobalSettings(), global.syncUpGlobalSettings(),
        global.shutdownService()];`);
    assert.deepEqual(result, [false, {}, false, false], answer);
    assert.equal(stdout, '[addon] error LoadAll\n\n[addon] error GetGlobalSettings\n\n'
      + '[addon] error when sync up global settings\n\n[addon] error shutting down service\n',
    answer);
    assert.deepEqual(sent, ['08ec07', GET, GET, '08e807'], answer);
  }
});

test('the bare commands send nothing but their type', async () => {
  const { result, stdout, sent } = await withPeer(['* response_code: SUCCESS'], `
    const global = new addon.OXAGlobal();
    return [global.loadAll(), global.saveAll(), global.clearAllSaves(), global.shutdownService(),
      global.clearAnalyticsStats()];`);
  assert.deepEqual(result, [true, true, true, true, true]);
  assert.deepEqual(sent, ['08ec07', '08ed07', '08ee07', '08e807', '08bd05']);
  assert.equal(stdout,
    '[addon] service shutdown successfully\n[addon] ClearAnalyticsStats Successfully\n');
});

test('a setter after a bare SUCCESS sync-up sends every synced field', async () => {
  const { result, sent } = await withPeer(['* response_code: SUCCESS'],
    'return new addon.OXAGlobal().setSyncCamTimeOnRecord(1);');
  assert.equal(result, true);
  assert.deepEqual(sent, [GET,
    '0885071a1f08001000180020002800380040004800500058006001900100a00100b00100']);
});

const synced = 'response_code: SUCCESS global_settings { stream_size: CUSTOM '
  + 'custom_stream_width: 1000 custom_stream_height: 500 stream_fps: FPS_30 '
  + 'preview_fps: PREVIEW_FPS_20 language: FR }';

// The global settings of each SET the setter sent after its GET.
async function settingsSent(call, rules = [`* ${synced}`]) {
  const run = await withPeer(rules, `
    const global = new addon.OXAGlobal();
    return ${call};`);
  return { ...run, sets: run.requests.filter((request) => request.json.command_type
    === 'GLOBAL_SETTINGS_SET').map((request) => request.json.global_settings) };
}

test('setStreamSize sends CUSTOM for another pair and keeps the synced size for a standard one',
  async () => {
    const custom = await settingsSent('global.setStreamSize(800, 600)');
    assert.equal(custom.result, true);
    assert.equal(custom.sets[0].stream_size, 'CUSTOM');
    assert.equal(custom.sets[0].custom_stream_width, 800);
    assert.equal(custom.sets[0].custom_stream_height, 600);
    const standard = await settingsSent('global.setStreamSize(640, 360)');
    assert.equal(standard.sets[0].stream_size, 'W640_H360');
    assert.equal(standard.sets[0].custom_stream_width, 1000);
    assert.equal(standard.sets[0].custom_stream_height, 500);
  });

test('a refused frame rate sends only the sync-up', async () => {
  const fps = await settingsSent('global.setStreamFps(25)');
  assert.equal(fps.result, false);
  assert.equal(fps.stdout, 'invalid fps setting\n\n');
  assert.deepEqual(fps.sent, [GET]);
  const preview = await settingsSent('global.setPreviewFps(15)');
  assert.equal(preview.result, false);
  assert.equal(preview.stdout, '[addon] invalid previewFPS setting\n\n');
  assert.deepEqual(preview.sent, [GET]);
});

test('each setter maps its value into the pending command', async () => {
  // call, the field it sets, the value sent
  const cases = [
    ['global.setStreamFps(60)', 'stream_fps', 'FPS_60'],
    ['global.setPreviewFps(30)', 'preview_fps', 'PREVIEW_FPS_30'],
    ['global.setPreviewScaleFactor(50)', 'preview_scale_factor', 'PREVIEW_SCALE_FACTOR_50'],
    ['global.setSourceResolution(0)', 'source_resolution', 'ALWAYS_USE_LOW_RES'],
    ['global.setSourceResolution(1)', 'source_resolution', 'USE_LOW_RES_FOR_WIFI'],
    ['global.setSourceResolution(7)', 'source_resolution', 'USE_LOW_RES_FOR_WIFI'],
    ['global.setSourceResolution(2)', 'source_resolution', 'NEVER_USE_LOW_RES'],
    ['global.setOptimizationMode(1)', 'optimization_mode', 'FRAME_RATE'],
    ['global.setOptimizationMode(4)', 'optimization_mode', 'PICTURE_QUALITY'],
    ['global.setLanguage(11)', 'language', 'EN'],
    ['global.setLanguage(5)', 'language', 'JA'],
    ['global.setStartupSceneId(-4)', 'startup_scene_id', -4],
    // Node-API's 32-bit conversion: the fraction cut off, NaN 0, the low 32 bits kept.
    ['global.setStartupSceneId(3.9)', 'startup_scene_id', 3],
    ['global.setStartupSceneId(-3.9)', 'startup_scene_id', -3],
    ['global.setStartupSceneId(NaN)', 'startup_scene_id', 0],
    ['global.setStartupSceneId(4294967297)', 'startup_scene_id', 1],
    ['global.setStartupSceneId(7, "extra")', 'startup_scene_id', 7],
    ['global.enableDynamicDrivers(true)', 'dynamic_drivers_enabled', true],
    ['global.setSyncCamTimeOnRecord(0)', 'syncCameraTimeOnRecord', false],
  ];
  for (const [call, field, value] of cases) {
    const { result, sets } = await settingsSent(call);
    assert.equal(result, true, call);
    assert.equal(sets.length, 1, call);
    assert.equal(sets[0][field], value, call);
    assert.equal(sets[0].language, field === 'language' ? value : 'FR', call);
  }
  const transition = await settingsSent('global.setSceneTransition(1, 700)');
  assert.equal(transition.sets[0].stream_transition_type, 'CROSS_FADE');
  assert.equal(transition.sets[0].transition_length, 700);
});

test('setSourceResolution(1) and (7) both send USE_LOW_RES_FOR_WIFI (2) on the wire', async () => {
  for (const mode of [1, 7]) {
    const { sent } = await settingsSent(`global.setSourceResolution(${mode})`,
      ['* response_code: SUCCESS']);
    assert.match(sent[1], /2802/, `mode ${mode}`);
  }
});

test('a preview scale factor once set goes out with every later send', async () => {
  const { result, sets } = await settingsSent(
    '[global.setPreviewScaleFactor(30), global.setLanguage(2), global.setStreamFps(30)]');
  assert.deepEqual(result, [true, true, true]);
  assert.deepEqual(sets.map((settings) => settings.preview_scale_factor),
    Array(3).fill('PREVIEW_SCALE_FACTOR_100'));
});

test('two objects keep pending commands of their own', async () => {
  const { result, sets } = await settingsSent(`[global.setPreviewScaleFactor(25),
    new addon.OXAGlobal().setLanguage(2), global.setLanguage(3)]`);
  assert.deepEqual(result, [true, true, true]);
  assert.deepEqual(sets.map((settings) => settings.preview_scale_factor),
    ['PREVIEW_SCALE_FACTOR_25', undefined, 'PREVIEW_SCALE_FACTOR_25']);
});

test('a setter that reads the wrong type throws after its sync-up', async () => {
  for (const call of ['global.setSyncCamTimeOnRecord(true)', 'global.enableDynamicDrivers(1)',
    'global.setStreamSize(800)', "global.setLanguage('EN')"]) {
    const { result, sent, stdout } = await settingsSent(call);
    assert.equal(result.thrown.name, 'TypeError', call);
    assert.deepEqual(sent, [GET], call);
    assert.equal(stdout, '', call);
  }
});

test('setGlobalSettings builds its own command from the keys present', async () => {
  // the object, the bytes sent (null: nothing sent), the result, what it writes
  const cases = [
    ['{}', '088507', true, ''],
    ['{ streamTransitionType: 1 }', '0885071a0418025800', true, ''],
    ['{ streamTransitionType: 1, streamTransitionLength: 300 }', '0885071a05180258ac02', true, ''],
    ['{ streamTransitionType: 0, streamTransitionLength: 300 }', '0885071a0418015800', true, ''],
    ['{ width: 1280 }', '088507', true, ''],
    ['{ width: 1280, height: 720 }', '0885071a020802', true, ''],
    ['{ width: 800, height: 600, fps: 60 }', '0885071a0a0804100248a00650d804', true, ''],
    ['{ fps: 24, width: 640, height: 360 }', null, false, 'invalid fps setting\n\n'],
    ['{ previewFPS: 15 }', '088507', true, '[addon] invalid preview fps setting\n\n'],
    ['{ previewFPS: 20, scaleFactor: 25 }', '0885071a0430013802', true, ''],
    ['{ enableSyncCameraTimeOnRecord: 2, optimizationMode: 1, sourceResolution: 2 }',
      '0885071a06200228036001', true, ''],
  ];
  for (const [object, bytes, value, text] of cases) {
    const { result, sent, stdout } = await withPeer(['* response_code: SUCCESS'],
      `return new addon.OXAGlobal().setGlobalSettings(${object});`);
    assert.equal(result, value, object);
    assert.deepEqual(sent, bytes === null ? [] : [bytes], object);
    assert.equal(stdout, text, object);
  }
});

test('setGlobalSettings throws for a value that is not a number and sends nothing', async () => {
  const { result, sent } = await withPeer(['* response_code: SUCCESS'],
    'return new addon.OXAGlobal().setGlobalSettings({ enableSyncCameraTimeOnRecord: true });');
  assert.equal(result.thrown.name, 'TypeError');
  assert.deepEqual(sent, []);
});

test('getGlobalSettings reports the settings with their keys in order', async () => {
  const { result, stdout } = await withPeer(['GLOBAL_SETTINGS_GET response_code: SUCCESS '
    + 'global_settings { stream_size: CUSTOM custom_stream_width: 800 custom_stream_height: 600 '
    + 'stream_fps: FPS_60 preview_fps: PREVIEW_FPS_20 syncCameraTimeOnRecord: true '
    + 'stream_transition_type: CROSS_FADE transition_length: 500 optimization_mode: FRAME_RATE '
    + 'source_resolution: NEVER_USE_LOW_RES log_level: LOG_LEVEL_INFO headlessModeEnabled: true '
    + 'startup_scene_id: 4 ce_mode_enabled: true dynamic_drivers_enabled: true language: KO }'],
  'const settings = new addon.OXAGlobal().getGlobalSettings(); return [Object.keys(settings), settings];');
  assert.equal(stdout, '');
  assert.deepEqual(result[0], ['width', 'height', 'fps', 'previewFPS', 'syncCameraTimeOnRecord',
    'streamTransitionType', 'streamTransitionLength', 'optimizationMode', 'sourceResolution',
    'logLevel', 'headlessModeEnabled', 'startUpSceneId', 'ceModeEnable', 'dynamicDriversEnabled',
    'language']);
  assert.deepEqual(result[1], { width: 800, height: 600, fps: 60, previewFPS: 20,
    syncCameraTimeOnRecord: true, streamTransitionType: 'CrossFade', streamTransitionLength: 500,
    optimizationMode: 'FrameRate', sourceResolution: 'NeverUseLowRes', logLevel: 'Info',
    headlessModeEnabled: true, startUpSceneId: 4, ceModeEnable: true, dynamicDriversEnabled: true,
    language: 6 });
});

test('getGlobalSettings leaves out what it cannot report and still succeeds', async () => {
  const { result, stdout } = await withPeer(['GLOBAL_SETTINGS_GET response_code: SUCCESS '
    + 'global_settings { log_level: 9 language: 40 }'],
  'const global = new addon.OXAGlobal(); return [global.getGlobalSettings(), global.getPreviewFps()];');
  assert.deepEqual(result, [{ previewFPS: 0, syncCameraTimeOnRecord: false,
    streamTransitionLength: 0, headlessModeEnabled: false, startUpSceneId: 0, ceModeEnable: false,
    dynamicDriversEnabled: false, language: 1 }, 0]);
  assert.equal(stdout, '[addon] error\n[addon] error\n[addon] error get previewFPS\n'
    + '[addon] error\n[addon] error\n[addon] error\n\n'
    + '[addon] error response.global_settings().log_level\n');
});

test('disableHeadlessMode sends the roaming folder when there is one', async () => {
  const root = scratchFolder();
  const roaming = join(root, 'Users', userInfo().username, 'AppData', 'Roaming');
  const send = () => withPeer(['* response_code: SUCCESS'],
    'return new addon.OXAGlobal().disableHeadlessMode();', { env: { OXW_ROOT: root } });
  const without = await send();
  assert.equal(without.result, true);
  assert.deepEqual(without.requests.map((request) => request.json),
    [{ command_type: 'SERVICE_DISABLE_HEADLESS_MODE' }]);
  mkdirSync(roaming, { recursive: true });
  const withFolder = await send();
  assert.deepEqual(withFolder.requests.map((request) => request.json),
    [{ command_type: 'SERVICE_DISABLE_HEADLESS_MODE', win_user_data_dir_path: roaming }]);
});

test('getAnalyticsStats leaves a hole for a status screen outside its table', async () => {
  const { result } = await withPeer(['ANALYTICS_GET_STATS response_code: SUCCESS analytics { '
    + 'status_screen_history: [DEFAULT, TYPE_UNSPECIFIED, DISCONNECTED] uuid: "u-1" '
    + 'last_stream_duration: 5 total_streams: 9 } cameras { model_name: "M" serial_number: "S" '
    + 'connection_type: USB min_used_fps: FPS_30 battery_mode: true } '
    + 'stream_requests { host_description: "app" host_version: "2" total_stream_duration: 7 }'],
  `const stats = new addon.OXAGlobal().getAnalyticsStats();
   const screens = stats.lastFiveStatusScreens;
   return { keys: Object.keys(stats), length: screens.length, hole: !(1 in screens),
     screens: [screens[0], screens[2]], camera: stats.lastFiveCameras[0],
     app: stats.lastFiveStreamingApps[0], uuid: stats.uuid };`);
  assert.deepEqual(result.keys, ['uuid', 'lastStreamDuration', 'totalStreamDuration',
    'avgStreamDuration', 'totalStatusDuration', 'lastFiveStatusScreens',
    'totalWirelessStreamDuration', 'avgWirelessStreamDuration', 'maxNumSimultaneousChannels',
    'avgNumSimultaneousChannels', 'lastFiveCameras', 'lastFiveStreamingApps']);
  assert.equal(result.length, 3);
  assert.equal(result.hole, true);
  assert.deepEqual(result.screens, ['default', 'disconnected']);
  assert.deepEqual(result.camera, { modelName: 'M', serialNumber: 'S', lensModelName: '',
    lensSerialNumber: '', connectionType: 'USB', minUsedFps: 30, frameWidth: 0, frameHeight: 0,
    batteryMode: 'battery' });
  assert.deepEqual(result.app, { hostDescription: 'app', hostVersion: '2',
    totalStreamDuration: 7, totalStatusDuration: 0 });
  assert.equal(result.uuid, 'u-1');
});
