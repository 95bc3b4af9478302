// The reply conversions (scene objects, layout objects, settings and statistics objects), fed
// any reply through oxa-addon-test.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { conversionsPath, encode, runAddon } from './support/harness.mjs';

function convert(fn, text, type = 'APIResponse') {
  const hex = encode(text, type).toString('hex');
  return runAddon(`
    const value = addon.${fn}(Buffer.from('${hex}', 'hex'));
    return { value, keys: Object.keys(value) };`, { module: conversionsPath });
}

const placementKeys = ['zOrder', 'show', 'layoutX0', 'layoutY0', 'layoutX1', 'layoutY1',
  'cropX0', 'cropY0', 'cropWidth', 'cropHeight', 'cropTX0', 'cropTY0', 'cropTX1', 'cropTY1',
  'rotation', 'flip', 'guid', 'effect'];

const defaultPlacement = { zOrder: 0, show: false, layoutX0: 0, layoutY0: 0, layoutX1: 0,
  layoutY1: 0, cropX0: 0, cropY0: 0, cropWidth: 0, cropHeight: 0, cropTX0: 0, cropTY0: 0,
  cropTX1: 0, cropTY1: 0, rotation: null, flip: 0, guid: '', effect: 0 };

const defaultScene = { id: 0, name: '', order: 0, size: null, fps: null, brightness: 0,
  contrast: 0, saturation: 0, hue: 0, cropMode: false, active: false, regions: [], cameras: [],
  inputStreams: [], streams: [] };

test('a full scene reply converts with its keys in order', () => {
  const { result: { value, keys } } = convert('sceneToJsObject', `response_code: SUCCESS
    scenes { id: 3 name: "Desk" order: 2 size: W1280_H720 fps: FPS_30 brightness: -5
      contrast: 6 saturation: 7 hue: -8 enable_crop_mode: true active: true
      regions { regionId: 1 region_bounding_box { x0: 0.1 y0: 0.2 x1: 0.3 y1: 0.4 } parentId: 5
        parentSubId: 6 button_x: 0.5 button_y: 0.6 initial_button_x: 9 } }
    cameras { model_name: "Cam" serial_number: "S1" frame_modifier { z_order: 2 show: true
      layout { x0: 0.25 y0: 0.5 x1: 0.75 y1: 1 } crop { x0: 1 y0: 2 width: 3 height: 4 tX0: 0.1
      tY0: 0.2 tX1: 0.3 tY1: 0.4 } rotation { type: DEG270 } flip { type: BOTH } guid: "g-1"
      effect: BACKGROUND_REMOVAL regionId: 4 } }
    input_streams { id: 7 name: "Logo" description: "png" frame_modifier { z_order: 1 } }
    stream_requests { host_pid: 1234 host_description: "Meeting" }`);
  assert.deepEqual(keys, Object.keys(defaultScene));
  assert.deepEqual(value, {
    ...defaultScene, id: 3, name: 'Desk', order: 2, size: { width: 1280, height: 720 }, fps: 30,
    brightness: -5, contrast: 6, saturation: 7, hue: -8, cropMode: true, active: true,
    regions: [{ regionId: 1, regionBoundingBoxX0: 0.1, regionBoundingBoxY0: 0.2,
      regionBoundingBoxX1: 0.3, regionBoundingBoxY1: 0.4, parentId: 5, parentSubId: 6,
      children: [], buttonX: 0.5, buttonY: 0.6 }],
    cameras: [{ modelName: 'Cam', serialNumber: 'S1', ...defaultPlacement, zOrder: 2, show: true,
      layoutX0: 0.25, layoutY0: 0.5, layoutX1: 0.75, layoutY1: 1, cropX0: 1, cropY0: 2,
      cropWidth: 3, cropHeight: 4, cropTX0: 0.1, cropTY0: 0.2, cropTX1: 0.3, cropTY1: 0.4,
      rotation: 270, flip: 3, guid: 'g-1', effect: 2 }],
    inputStreams: [{ id: 7, name: 'Logo', description: 'png', ...defaultPlacement, zOrder: 1 }],
    streams: [{ hostDescription: 'Meeting', hostPID: 1234 }],
  });
});

test('the edge cases of scene objects', () => {
  // reply, what the scene object holds, what is written
  const cases = [
    ['scenes { size: CUSTOM custom_width: 800 custom_height: 600 fps: FPS_60 }',
      { size: { width: 800, height: 600 }, fps: 60 }, ''],
    ['scenes { size: W640_H360 }', { size: { width: 640, height: 360 }, fps: null }, ''],
    ['scenes { size: W1920_H1080 custom_width: 5 }', { size: { width: 1920, height: 1080 } }, ''],
    ['scenes { id: 2 size: 9 fps: 7 }', { id: 2, size: null, fps: null }, ''],
    ['scenes { id: 4 } cameras { model_name: "Bare" serial_number: "B" }',
      { id: 4, cameras: [{ modelName: 'Bare', serialNumber: 'B', ...defaultPlacement }] }, ''],
    ['scenes { } cameras { frame_modifier { flip { } rotation { type: DEG0 } effect: 5 } }',
      { cameras: [{ modelName: '', serialNumber: '', ...defaultPlacement, rotation: 0 }] }, ''],
    ['scenes { regions { children: [4, 7] } }',
      { regions: [{ regionId: 0, regionBoundingBoxX0: 0, regionBoundingBoxY0: 0,
        regionBoundingBoxX1: 0, regionBoundingBoxY1: 0, parentId: 0, parentSubId: 0,
        children: [4, 7], buttonX: 0, buttonY: 0 }] },
      '[addon] children ------ 4\n\n[addon] children ------ 7\n\n'],
    ['scenes { id: 1 name: "first" } scenes { id: 2 name: "second" } '
      + 'stream_requests { host_pid: 9 } stream_requests { host_pid: 10 }',
      { id: 1, name: 'first', streams: [{ hostDescription: '', hostPID: 9 },
        { hostDescription: '', hostPID: 10 }] }, ''],
    // A reply without a scene reads as a default scene.
    ['response_code: SUCCESS cameras { model_name: "Only" }',
      { cameras: [{ modelName: 'Only', serialNumber: '', ...defaultPlacement }] }, ''],
    ['', {}, ''],
  ];
  for (const [reply, expected, text] of cases) {
    const hex = encode(reply).toString('hex');
    const { result, stdout } = runAddon(
      `return addon.sceneToJsObject(Buffer.from('${hex}', 'hex'));`, { module: conversionsPath });
    assert.deepEqual(result, { ...defaultScene, ...expected }, reply);
    assert.equal(stdout, text, reply);
  }
});

const defaultLayout = { zOrder: 0, layoutX0: 0, layoutY0: 0, layoutX1: 0, layoutY1: 0,
  cropX0: 0, cropY0: 0, cropWidth: 0, cropHeight: 0, cropTX0: 0, cropTY0: 0, cropTX1: 0,
  cropTY1: 0, rotation: null, flip: null, show: false, guid: '', effect: 0 };

test('layout objects keep their keys in order and map the enumerations', () => {
  const cases = [
    ['', {}],
    ['z_order: 3 layout { x0: 0.5 y1: 2 } crop { width: 640 tY1: 0.5 } show: true guid: "x" '
      + 'regionId: 8', { zOrder: 3, layoutX0: 0.5, layoutY1: 2, cropWidth: 640, cropTY1: 0.5,
      show: true, guid: 'x' }],
    ['rotation { type: DEG90 } flip { type: NONE } effect: BACKGROUND_BLUR',
      { rotation: 90, flip: 0, effect: 1 }],
    ['rotation { type: DEG180 } flip { type: HORIZONTAL }', { rotation: 180, flip: 1 }],
    ['rotation { type: 9 } flip { type: VERTICAL } effect: 5', { flip: 2 }],
    ['flip { type: 0 }', {}],
  ];
  for (const [modifier, expected] of cases) {
    const { result } = convert('frameModifierToJsObject', modifier, 'APIFrameModifier');
    assert.deepEqual(result.keys, Object.keys(defaultLayout), modifier);
    assert.deepEqual(result.value, { ...defaultLayout, ...expected }, modifier);
  }
});

test('the settings object sets the preview frame rate cache', () => {
  const cases = [
    ['global_settings { preview_fps: PREVIEW_FPS_30 stream_size: W640_H360 stream_fps: FPS_30 '
      + 'stream_transition_type: DIRECT optimization_mode: PICTURE_QUALITY '
      + 'source_resolution: ALWAYS_USE_LOW_RES }', 30, 30, ''],
    ['global_settings { preview_fps: PREVIEW_FPS_10 stream_size: W640_H360 stream_fps: FPS_30 '
      + 'stream_transition_type: DIRECT optimization_mode: PICTURE_QUALITY '
      + 'source_resolution: USE_LOW_RES_FOR_WIFI log_level: LOG_LEVEL_ERROR }', 10, 10, ''],
    ['global_settings { stream_size: W640_H360 stream_fps: FPS_30 stream_transition_type: DIRECT '
      + 'optimization_mode: PICTURE_QUALITY source_resolution: ALWAYS_USE_LOW_RES }', 0, 0,
    '[addon] error get previewFPS\n'],
  ];
  for (const [reply, previewFPS, cache, text] of cases) {
    const hex = encode(reply).toString('hex');
    const { result, stdout } = runAddon(`
      const settings = addon.globalSettingsToJsObject(Buffer.from('${hex}', 'hex'));
      return [settings.previewFPS, addon.previewFpsCache()];`, { module: conversionsPath });
    assert.deepEqual(result, [previewFPS, cache], reply);
    assert.equal(stdout, text, reply);
  }
});
