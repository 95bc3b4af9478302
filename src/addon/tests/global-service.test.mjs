// OXAGlobal against the installed service.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { runAddon } from './support/harness.mjs';
import { serviceRoot } from './support/service.mjs';

const service = serviceRoot();
after(() => service.shutdown());

test('a preview frame rate set through the addon is what the service reports', async () => {
  await service.start();
  const { result, stdout } = runAddon(`
    const global = new addon.OXAGlobal();
    return [global.setPreviewFps(10), global.getGlobalSettings().previewFPS, global.getPreviewFps(),
      global.setPreviewFps(20), global.getPreviewFps()];`, { env: service.env });
  assert.deepEqual(result, [true, 10, 10, true, 20]);
  assert.equal(stdout, '');
});
