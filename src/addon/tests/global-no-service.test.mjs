// OXAGlobal with nobody on the Command channel: every exchange is refused at once, and each
// method writes its text and gives its failure value without throwing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { runAddon } from './support/harness.mjs';

const syncText = '[addon] error when sync up global settings\n\n';

// method call, its result, what it writes
const cases = [
  ['getGlobalSettings()', {}, '[addon] error GetGlobalSettings\n\n'],
  ['setGlobalSettings({})', false, '[addon] error\n\n'],
  ['syncUpGlobalSettings()', false, syncText],
  ['setSyncCamTimeOnRecord(1)', false, syncText],
  ['setStreamSize(800, 600)', false, syncText],
  ['setStreamFps(30)', false, syncText],
  ['setPreviewFps(10)', false, syncText],
  ['getPreviewFps()', 0, '[addon] error when get preview fps setting\n\n'],
  ['setPreviewScaleFactor(25)', false, syncText],
  ['setSceneTransition(1, 500)', false, syncText],
  ['setOptimizationMode(1)', false, syncText],
  ['setSourceResolution(0)', false, syncText],
  ['setStartupSceneId(3)', false, syncText],
  ['enableDynamicDrivers(true)', false, syncText],
  ['setLanguage(3)', false, syncText],
  ['loadAll()', false, '[addon] error LoadAll\n\n'],
  ['saveAll()', false, '[addon] error SaveAll\n\n'],
  ['clearAllSaves()', false, '[addon] error ClearAllSaves\n\n'],
  ['disableHeadlessMode()', false, '[addon] error disabling headless mode\n\n'],
  ['shutdownService()', false, '[addon] error shutting down service\n'],
  ['getAnalyticsStats()', {}, '[addon] Error when GetAnalyticsStats\n'],
  ['clearAnalyticsStats()', false, '[addon] Error when ClearAnalyticsStats\n'],
];

test('every method fails with its text and failure value', () => {
  const { result, stdout } = runAddon(`
    const global = new addon.OXAGlobal();
    const results = [];
    for (const call of ${JSON.stringify(cases.map(([call]) => call))}) {
      results.push(eval('global.' + call));
      process.stdout.write('\\u0002');
    }
    return results;`);
  const texts = stdout.split('\u0002').slice(0, -1);
  cases.forEach(([call, value, text], index) => {
    assert.deepEqual(result[index], value, call);
    assert.equal(texts[index], text, call);
  });
});

test('a setter whose sync-up failed reads no argument', () => {
  // A string where a number is read would throw, had the argument been read.
  const { result, stdout } = runAddon(`
    const global = new addon.OXAGlobal();
    return [global.setStreamFps('thirty'), global.enableDynamicDrivers(1)];`);
  assert.deepEqual(result, [false, false]);
  assert.equal(stdout, syncText + syncText);
});

test('setGlobalSettings reads its argument before anything is sent', () => {
  for (const argument of ['', 'null', 'undefined']) {
    const { result, stdout } = runAddon(
      `return new addon.OXAGlobal().setGlobalSettings(${argument});`);
    assert.equal(result.thrown.name, 'TypeError', argument);
    assert.equal(stdout, '');
  }
});
