// OXASourceLayout against a peer on the Command channel: the command each selector picks, the
// placement each reply gives and the failure values.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { withPeer } from './support/harness.mjs';

const ok = '* response_code: SUCCESS';

function layout(body, rules = [ok]) {
  return withPeer(rules, `const layout = new addon.OXASourceLayout(); ${body}`);
}

test('the selectors pick their commands, an unknown one is sent without a type', async () => {
  const { sent, requests } = await layout(`
    for (const direction of [1, 2]) {
      layout.setSourceRotate(2, 1, direction);
      layout.setSourceFlip(2, 1, direction);
    }
    for (const mode of [0, 1, 2, 3]) {
      layout.setSourceResize(2, 1, mode);
    }
    layout.setSourceVisible(2, 1, 1);
    layout.setSourceVisible(2, 1, 0);
    layout.setSourceRotate(2, 1, 3);
    return null;`);
  assert.deepEqual(requests.map((request) => request.json.command_type), [
    'SCENE_SOURCE_ROTATE_CW', 'SCENE_SOURCE_FLIP_H', 'SCENE_SOURCE_ROTATE_CCW',
    'SCENE_SOURCE_FLIP_V', 'SCENE_SOURCE_ORIGINAL_SIZE', 'SCENE_SOURCE_FIT_TO_WINDOW',
    'SCENE_SOURCE_FILL_WINDOW', 'SCENE_SOURCE_HALF_SIZE', 'SCENE_SOURCE_SHOW',
    'SCENE_SOURCE_HIDE', undefined]);
  assert.equal(sent.at(-1), '3a0420027001');
});

test('a refused request prints the method line and gives its failure value', async () => {
  const { result, stdout } = await layout(`
    return [layout.setSourceRotate(2, 1, 3), layout.setSourceResizeDelta(2, 1, 0.5),
      layout.setSourceVisible(2, 1, 1), layout.getFrameModifier(2, 1)];`,
  ['* response_code: 3']);
  assert.deepEqual(result, [false, null, false, null]);
  assert.equal(stdout, '[addon] error SetSourceRotate\n\n[addon] error SetSourceResizeDelta\n\n'
    + '[addon] error SetSourceVisible\n\n[addon] error GetFrameModifier\n\n');
});

test('setSourceEffect refuses an unknown effect and sends force as a boolean', async () => {
  const { result, stdout, sent } = await layout(`
    return [layout.setSourceEffect(2, 1, 5, 1), layout.setSourceEffect(2, 1, 1, 2)];`);
  assert.deepEqual(result, [false, false]);
  assert.equal(stdout, '[addon] error SetSourceEffect\n\n');
  assert.deepEqual(sent, ['089f033a0a20027001800201880200']);
});

test('an empty z-order gives the failure value without a line', async () => {
  const { result, stdout } = await layout(`
    return [layout.setSourceRotate(2, 1, 1), layout.setSourceResizeDelta(2, 1, 0.5),
      layout.setSourceCrop(2, 1, { cropTX0: 0, cropTY0: 0, cropTX1: 1, cropTY1: 1 }),
      layout.setSourceVisible(2, 1, 1), layout.getFrameModifier(2, 1)];`);
  assert.deepEqual(result, [false, null, null, true, {}]);
  assert.equal(stdout, '');
});

test('the changed placement is the first camera, else the first input stream', async () => {
  const { result, requests } = await layout(`
    return [layout.setSourceMove(2, 1, { x: -0.25, y: 2 }).zOrder,
      layout.setSourceCrop(2, 1, { cropTX0: -1, cropTY0: 0.1, cropTX1: 0.9, cropTY1: 3 }).zOrder,
      layout.setSourceUnCrop(2, 1).guid];`,
  [`SCENE_SOURCE_MOVE response_code: SUCCESS input_streams { frame_modifier { z_order: 4 } } `
    + 'cameras { frame_modifier { z_order: 5 } }',
  'SCENE_SOURCE_CROP response_code: SUCCESS input_streams { frame_modifier { z_order: 6 } }',
  'SCENE_SOURCE_UNCROP response_code: SUCCESS cameras { }']);
  assert.deepEqual(result, [5, 6, '']);
  const [move, crop] = requests.map((request) => request.json.scenes[0]);
  assert.deepEqual(move, { id: 2, source_zorder: 1, source_move_x: -0.25, source_move_y: 2 });
  assert.deepEqual(crop, { id: 2, source_zorder: 1, source_crop_x0: -1, source_crop_y0: 0.1,
    source_crop_x1: 0.9, source_crop_y1: 3 });
});

test('getFrameModifier finds the source by its z-order among cameras, then streams', async () => {
  const reply = 'SCENE_GET_DETAILS response_code: SUCCESS '
    + 'cameras { frame_modifier { z_order: 1 guid: "c1" } } cameras { } '
    + 'input_streams { frame_modifier { z_order: 3 guid: "s3" } } '
    + 'input_streams { frame_modifier { z_order: 1 guid: "s1" } }';
  const { result, sent } = await layout(`
    return [layout.getFrameModifier(2, 1).guid, layout.getFrameModifier(2, 3).guid,
      layout.getFrameModifier(2, 0).guid, layout.getFrameModifier(2, 9)];`, [reply]);
  assert.deepEqual(result, ['c1', 's3', '', {}]);
  assert.equal(sent[0], '08ad023a022002');
});

test('object arguments must carry numbers', async () => {
  const { result, sent } = await layout(`
    layout.setSourceMove(2, 1, { x: '1', y: 2 });
    return 'sent';`);
  assert.equal(result.thrown.name, 'TypeError');
  assert.deepEqual(sent, []);
});
