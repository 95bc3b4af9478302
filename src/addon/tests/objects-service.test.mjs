// The scene and camera objects against the installed service.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { runAddon } from './support/harness.mjs';
import { serviceRoot } from './support/service.mjs';

const service = serviceRoot();
after(() => service.shutdown());

test('a scene created through the addon is the one the service describes', async () => {
  await service.start();
  const { result, stdout } = runAddon(`
    const scene = new addon.OxaScene();
    return [scene.createScene(40), scene.getSceneByID(40).id];`, { env: service.env });
  assert.deepEqual(result, [true, 40]);
  assert.equal(stdout, '');
});

test('the service has no gaze correction to switch', () => {
  const { result, stdout } = runAddon(`
    const camera = new addon.OXACamera();
    return camera.enableGazeCorrection('M', 'S', 1);`, { env: service.env });
  assert.equal(result, false);
  assert.equal(stdout, '[addon] error ENABLE_GAZE_CORRECTION\n\n');
});
