// OxaScene against a peer on the Command channel: what each method sends and how it fails.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { expectCallTable, runAddon, scratchFolder, withPeer } from './support/harness.mjs';
import { rgbaPng } from './support/png.mjs';

const ok = '* response_code: SUCCESS';
const withCamera = `${ok} scenes { id: 1 } cameras { model_name: "M" serial_number: "S" }`;
const withStream = `${ok} scenes { id: 2 } input_streams { id: 7 }`;

function scenes(body, rules = [ok]) {
  return withPeer(rules, `const scene = new addon.OxaScene(); ${body}`);
}

test('createScene sends ids 0 to 99 and refuses others without a request', async () => {
  const { result, stdout, sent, requests } = await scenes(`
    return [scene.createScene(99), scene.createScene(100), scene.createScene(-1),
      scene.createScene(3.9), scene.createScene(4294967297)];`);
  assert.deepEqual(result, [true, false, false, true, true]);
  assert.equal(stdout, '[addon] scene id out of range\n\n'.repeat(2));
  assert.equal(sent[0], '08ae023a022063');
  assert.deepEqual(requests.slice(1).map((request) => request.json.scenes[0].id), [3, 1]);
});

test('addCameraToScene sends the table values of its modifier and the fit and region', async () => {
  const { result, requests } = await scenes(`
    const modifier = { guid: 'g', rotation: 45, flip: 0, effect: 3 };
    const scene1 = scene.addCameraToScene(1, 'M', 'S', modifier, 3);
    scene.addCameraToScene(1, 'M', 'S', { guid: 'g', rotation: 270, flip: 3, effect: 2,
      zOrder: 4, layoutX1: 0.5, cropWidth: 7.9 }, 0, -1);
    return scene1.id;`, [withCamera]);
  assert.equal(result, 1);
  const [first, second] = requests.map((request) => request.json);
  assert.equal(first.command_type, 'SCENE_ADD_CAMERA');
  assert.deepEqual(first.scenes, [{ id: 1 }]);
  assert.equal(first.cameras[0].model_name, 'M');
  assert.equal(first.cameras[0].serial_number, 'S');
  assert.deepEqual(first.cameras[0].frame_modifier, {
    z_order: 0,
    // A missing layout number stays NaN; only integer fields turn it into 0.
    layout: { x0: 'NaN', y0: 'NaN', x1: 'NaN', y1: 'NaN', fit_option: 'HALF_SIZE' },
    crop: { x0: 0, y0: 0, width: 0, height: 0 },
    rotation: { type: 'DEG0' },
    flip: { type: 'NONE' },
    guid: 'g',
    effect: 'OFF',
  });
  const placed = second.cameras[0].frame_modifier;
  assert.deepEqual([placed.z_order, placed.layout.x1, placed.layout.fit_option, placed.crop.width,
    placed.rotation.type, placed.flip.type, placed.effect, placed.regionId],
  [4, 0.5, 'ORIGINAL', 7, 'DEG270', 'BOTH', 'BACKGROUND_REMOVAL', -1]);
});

test('addCameraToScene fails without a camera in the reply', async () => {
  const { result, stdout } = await scenes(
    "return scene.addCameraToScene(1, 'M', 'S', { guid: 'g' });");
  assert.equal(result, null);
  assert.equal(stdout, '[addon] error AddCameraToScene\n\n');
});

test('addInputStreamToScene knows no half size, drops a negative region, sends the image',
  async () => {
    const folder = scratchFolder();
    const png = join(folder, 'two.png');
    writeFileSync(png, rgbaPng([[[255, 0, 0, 0], [0, 255, 0, 255]], [[1, 2, 3, 4], [5, 6, 7, 8]],
      [[9, 9, 9, 9], [0, 0, 0, 0]]]));
    const broken = join(folder, 'broken.png');
    writeFileSync(broken, 'no image');
    const { result, stdout, requests } = await scenes(`
      const modifier = { guid: 'g', effect: 2 };
      return [scene.addInputStreamToScene(2, 7, modifier, 3, -1) !== null,
        scene.addInputStreamToScene(2, 7, modifier, 2, 5, ${JSON.stringify(png)}, 2) !== null,
        scene.addInputStreamToScene(2, 7, modifier, 2, 5, ${JSON.stringify(broken)}, 1)];`,
    [withStream]);
    assert.deepEqual(result, [true, true, false]);
    assert.equal(stdout, '[addon] error AddInputStreamToScene\n\n');
    assert.equal(requests.length, 2);
    const [plain, imaged] = requests.map((request) => request.json.input_streams[0]);
    assert.equal(plain.frame_modifier.layout.fit_option, 'FIT_OPTION_UNSPECIFIED');
    assert.equal('regionId' in plain.frame_modifier, false);
    assert.equal('effect' in plain.frame_modifier, false);
    assert.equal('frame_buffer' in plain, false);
    assert.equal(imaged.frame_modifier.regionId, 5);
    const buffer = Buffer.from(imaged.frame_buffer, 'base64');
    assert.equal(buffer.length, 12 + 3 * 2 * 4);
    assert.deepEqual([buffer.readInt32LE(0), buffer.readInt32LE(4), buffer.readInt32LE(8)],
      [2, 3, 4]);
    assert.deepEqual([...buffer.subarray(12, 20)], [0, 0, 255, 0, 0, 255, 0, 255]);
  });

test('both auto-layout adds send fits 0 to 2, and no half size', async () => {
  const fits = [[0], [1], [2], [3], []];
  const { result, requests } = await scenes(`
    const fits = ${JSON.stringify(fits)};
    return fits.map((fit) => [
      scene.addCameraToSceneWithAutoLayout(1, 'M', 'S', 4, 2, 'g', ...fit) !== null,
      scene.addInputStreamToSceneWithAutoLayout(2, 7, 5, 3, 'h', ...fit) !== null]);`,
  [`SCENE_ADD_CAMERA ${withCamera.slice(2)}`, `SCENE_ADD_INPUT_STREAM ${withStream.slice(2)}`]);
  assert.deepEqual(result, Array(fits.length).fill([true, true]));
  const modifiers = requests.map((request) => {
    const [source] = request.json.cameras ?? request.json.input_streams;
    return source.frame_modifier;
  });
  const expected = ['ORIGINAL', 'FIT', 'FILL', 'FIT_OPTION_UNSPECIFIED', 'FIT_OPTION_UNSPECIFIED']
    .flatMap((fit) => [
      { z_order: 4, regionId: 2, guid: 'g', layout: { fit_option: fit } },
      { z_order: 5, regionId: 3, guid: 'h', layout: { fit_option: fit } }]);
  assert.deepEqual(modifiers, expected);
});

// The methods whose request carries only their arguments: what each sends and its failure line.
const sceneCalls = [
  { call: "setName(1, 'Ä b')", sent: { command_type: 'SCENE_SET_NAME',
    scenes: [{ id: 1, name: 'Ä b' }] }, failure: '[addon] error SetName scene' },
  { call: 'setBrightness(2, -5)', sent: { command_type: 'SCENE_SET_BRIGHTNESS',
    scenes: [{ id: 2, brightness: -5 }] }, failure: '[addon] error SetBrightness' },
  { call: 'setContrast(2, 7)', sent: { command_type: 'SCENE_SET_CONTRAST',
    scenes: [{ id: 2, contrast: 7 }] }, failure: '[addon] error SetContrast' },
  { call: 'setSaturation(2, 9)', sent: { command_type: 'SCENE_SET_SATURATION',
    scenes: [{ id: 2, saturation: 9 }] }, failure: '[addon] error SetSaturation' },
  { call: "updateInputStreamToScene(2, 7, { guid: 'g', zOrder: 3, layoutX1: 1 }, 1, 4) !== null",
    sent: { command_type: 'SCENE_ADD_INPUT_STREAM', scenes: [{ id: 2 }],
      input_streams: [{ id: 7, frame_modifier: { z_order: 3,
        layout: { x0: 'NaN', y0: 'NaN', x1: 1, y1: 'NaN', fit_option: 'FIT' },
        crop: { x0: 0, y0: 0, width: 0, height: 0 }, rotation: { type: 'DEG0' },
        flip: { type: 'NONE' }, guid: 'g', regionId: 4 } }] },
    failure: '[addon] error AddInputStreamToScene' },
  { call: 'removeInputStreamFromScene(2, 7)', sent: { command_type: 'SCENE_REMOVE_INPUT_STREAM',
    scenes: [{ id: 2 }], input_streams: [{ id: 7 }] },
  failure: '[addon] error RemoveInputStreamFromScene' },
  { call: 'removeZOrderObjectFromScene(2, 4)', sent: { command_type: 'SCENE_SOURCE_REMOVE',
    scenes: [{ id: 2, source_zorder: 4 }] }, failure: '[addon] error SourceRemove' },
  { call: 'enableCropMode(2, 4, 1)', sent: { command_type: 'SCENE_ENABLE_CROP_MODE',
    scenes: [{ id: 2, source_zorder: 4, enable_crop_mode: true }] },
  failure: '[addon] error EnableCropMode' },
  { call: 'enableCropMode(3, 1, 2)', sent: { command_type: 'SCENE_ENABLE_CROP_MODE',
    scenes: [{ id: 3, source_zorder: 1, enable_crop_mode: false }] },
  failure: '[addon] error EnableCropMode' },
  { call: 'setSceneAsMainPreview(2, 1)', sent: { command_type: 'SCENE_SET_AS_MAIN_PREVIEW',
    scenes: [{ id: 2, is_main_preview: true }] }, failure: '[addon] error SetSceneAsMainPreview' },
  { call: 'setSceneAsMainPreview(4, 0)', sent: { command_type: 'SCENE_SET_AS_MAIN_PREVIEW',
    scenes: [{ id: 4, is_main_preview: false }] },
  failure: '[addon] error SetSceneAsMainPreview' },
  { call: 'startScene(5)', sent: { command_type: 'SCENE_START_STREAM', scenes: [{ id: 5 }] },
    failure: '[addon] error starting scene' },
  { call: "removeCameraFromScene(1, 'M', 'S')", sent: { command_type: 'SCENE_REMOVE_CAMERA',
    scenes: [{ id: 1 }], cameras: [{ model_name: 'M', serial_number: 'S' }] },
  failure: '[addon] error RemoveCameraFromScene' },
  { call: 'loadScenes()', sent: { command_type: 'SCENE_LOAD' },
    failure: '[addon] error LoadScenes' },
  { call: 'saveScenes()', sent: { command_type: 'SCENE_SAVE' },
    failure: '[addon] error SaveScenes' },
];

test('each plain scene method sends its arguments, and prints its line when refused', async () => {
  await expectCallTable('OxaScene', sceneCalls, withStream.slice(2));
});

test('reArrangeZorder prints and sends numbers and guid entries, refusing other types',
  async () => {
    const { result, stdout, requests } = await scenes(`
      return [scene.reArrangeZorder(2, [3, 1, 2]),
        scene.reArrangeZorder(2, [{ zorder: 1, guid: 'abc' }]),
        scene.reArrangeZorder(2, ['x']),
        scene.reArrangeOrder([4, 'x', 2])];`);
    assert.deepEqual(result, [true, true, false, true]);
    assert.equal(stdout, '3\n1\n2\nabc 1\ninvalid type\n4\n2\n');
    const [numbers, guids, order] = requests.map((request) => request.json);
    assert.deepEqual(numbers.scenes, [{ id: 2, rearranged_zorder: [3, 1, 2] }]);
    assert.deepEqual(guids.scenes,
      [{ id: 2, rearranged_zorder: [1], rearranged_zorder_guid: ['abc'] }]);
    assert.equal(order.command_type, 'SCENE_REARRANGE_ORDER');
    assert.deepEqual(order.scenes, [{ id: 0, rearranged_order: [4, 2] }]);
  });

test('picture settings go out coalesced per scene, one scene a period', async () => {
  const { result, requests } = await scenes(`
    for (let value = 0; value < 10; value += 1) {
      scene.setPictureSettings(1, value, value + 1, value + 2, value + 3);
    }
    await new Promise((resolve) => setTimeout(resolve, 350));
    scene.setPictureSettings(1, 50, 0, 0, 0);
    scene.setPictureSettings(2, 60, 0, 0, 0);
    scene.setPictureSettings(1, 51, 0, 0, 0);
    await new Promise((resolve) => setTimeout(resolve, 450));
    return true;`);
  assert.equal(result, true);
  assert.ok(requests.every((request) => request.json.command_type === 'SCENE_SET_PICTURE_SETTINGS'));
  const sent = requests.map((request) => request.json.scenes[0]);
  // Calls within one period go out once, with the last values. On a loaded machine a run of calls
  // may fall across a period's end, which adds one send to that run, never more.
  const first = sent.filter((scene) => scene.brightness <= 9);
  assert.ok(first.length >= 1 && first.length <= 2, JSON.stringify(sent));
  assert.deepEqual(first.at(-1), { id: 1, brightness: 9, contrast: 10, saturation: 11, hue: 12 });
  const later = sent.filter((scene) => scene.brightness >= 50);
  assert.ok(later.length >= 2 && later.length <= 3, JSON.stringify(sent));
  assert.deepEqual(later.filter((scene) => scene.id === 1).at(-1),
    { id: 1, brightness: 51, contrast: 0, saturation: 0, hue: 0 });
  assert.deepEqual(later.filter((scene) => scene.id === 2),
    [{ id: 2, brightness: 60, contrast: 0, saturation: 0, hue: 0 }]);
});

test('the JavaScript thread and the picture-settings thread exchange one at a time', async () => {
  // The peer runs on a worker thread of the addon's process, since the methods block the main
  // one: it holds each reply 20 ms and counts the requests that arrive while one waits for it.
  const { result } = runAddon(`
    const scene = new addon.OxaScene();
    const { Worker } = require('node:worker_threads');
    const peer = new Worker(\`
      import { parentPort } from 'node:worker_threads';
      import net from 'node:net';
      let waiting = 0;
      const seen = { types: [], overlaps: 0 };
      const server = net.createServer((socket) => {
        let input = Buffer.alloc(0);
        socket.on('data', (chunk) => {
          input = Buffer.concat([input, chunk]);
          if (input.length < 4 || input.length < 4 + input.readUInt32LE(0)) return;
          // The command type, a varint in field 1.
          seen.types.push(input[5] & 0x7f | input[6] << 7);
          if (++waiting > 1) seen.overlaps += 1;
          setTimeout(() => {
            waiting -= 1;
            socket.end(Buffer.from([2, 0, 0, 0, 0x08, 0x01]));
          }, 20);
        });
      });
      server.listen(1001, '127.0.0.1', () => parentPort.postMessage('listening'));
      parentPort.on('message', () => parentPort.postMessage(seen));
    \`, { eval: true });
    const next = () => new Promise((resolve) => peer.once('message', resolve));
    await next();
    for (let call = 0; call < 40; ++call) {
      scene.setPictureSettings(1, call, 0, 0, 0);
      scene.setHue(2, call);
      await new Promise((resolve) => setTimeout(resolve, 5));
    }
    await new Promise((resolve) => setTimeout(resolve, 300));
    peer.postMessage('report');
    const seen = await next();
    peer.terminate();
    return { hue: seen.types.filter((type) => type === 317).length,
      pictures: seen.types.filter((type) => type === 318).length, overlaps: seen.overlaps };`,
  { exit: true });
  assert.equal(result.hue, 40, JSON.stringify(result));
  assert.ok(result.pictures >= 5, JSON.stringify(result));
  assert.equal(result.overlaps, 0, JSON.stringify(result));
});

test('a failed exchange prints the method text and gives its failure value', async () => {
  const { result, stdout } = await scenes(`
    return [scene.setHue(1, 5), scene.getScenes(), scene.getSceneList(), scene.getSceneByID(1),
      scene.stopScene(1)];`, ['* response_code: ERROR']);
  assert.deepEqual(result, [false, [], [], null, false]);
  assert.equal(stdout, '[addon] error SetHue\n\n[addon] error getting scenes\n\n'
    + '[addon] error getting scenes\n\n[addon] error when get scene by id\n\n'
    + '[addon] error stoping scene\n\n');
});

test('getSceneList gives one summary per scene', async () => {
  const { result } = await scenes('return scene.getSceneList();', [`${ok} scenes { id: 3 name: "A" `
    + 'size: CUSTOM custom_width: 800 custom_height: 600 fps: FPS_60 order: 2 active: true } '
    + 'scenes { id: 4 }']);
  assert.deepEqual(result, [
    { id: 3, name: 'A', size: { width: 800, height: 600 }, fps: 60, brightness: 0, contrast: 0,
      saturation: 0, hue: 0, cropMode: false, order: 2, active: true },
    { id: 4, name: '', size: null, fps: null, brightness: 0, contrast: 0, saturation: 0, hue: 0,
      cropMode: false, order: 0, active: false },
  ]);
});

test('changeFrameModifier opens a session with the placement, its numbers cut as ToInt32',
  async () => {
    const { result, requests } = await scenes(`
      return scene.changeFrameModifier('M', 'S', { zOrder: 4294967297.7, cropX0: NaN,
        cropY0: Infinity, cropWidth: -2.5, layoutX0: 0.25, guid: 'ignored', effect: 1 });`);
    assert.equal(result, true);
    const [request] = requests.map((entry) => entry.json);
    assert.equal(request.command_type, 'CAMERA_OPEN_SESSION');
    assert.equal(request.scenes, undefined);
    const modifier = request.cameras[0].frame_modifier;
    assert.deepEqual([modifier.z_order, modifier.crop, modifier.layout.x0, modifier.guid,
      modifier.effect], [1, { x0: 0, y0: 0, width: -2, height: 0 }, 0.25, undefined, undefined]);
  });
