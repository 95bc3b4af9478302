// A peer that takes the request and never answers: the method gives up after the reply time-out
// (30 s) and fails with its text, instead of holding the JavaScript thread for good.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { withPeer } from './support/harness.mjs';

test('a silent peer fails the method with its text', async () => {
  const { result, stdout, sent } = await withPeer(['* hang'],
    'return new addon.OXAGlobal().saveAll();');
  assert.equal(result, false);
  assert.equal(stdout, '[addon] error SaveAll\n\n');
  assert.deepEqual(sent, ['08ed07']);
});
