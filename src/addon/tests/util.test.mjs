// OXAUtil against a Program Files folder of the test's own: whether the Stream Deck application
// is found, and what is handed to the shell (its stand-in records every accepted open).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { runAddon, scratchFolder } from './support/harness.mjs';

const appTail = ['Elgato', 'StreamDeck', 'StreamDeck.exe'];
const packageTail = ['Norva', 'Oxa Webcam Utility Pro',
  'com.norva.vel.oxawebcamutility.zodireDizoDezera'];
const failureText = '[addon] error InstallZodireDizoDezera\n\n';

// A fresh root with what the case puts under Program Files: 'app', 'package', an app path that
// is a 'folder', or no Program Files folder at all ('no folder').
function makeRoot(parts) {
  const root = scratchFolder();
  mkdirSync(join(root, 'Windows'), { recursive: true });
  const programFiles = join(root, 'Program Files');
  if (!parts.includes('no folder')) {
    mkdirSync(programFiles);
  }
  if (parts.includes('app') || parts.includes('folder')) {
    mkdirSync(join(programFiles, ...appTail.slice(0, -1)), { recursive: true });
    if (parts.includes('app')) {
      writeFileSync(join(programFiles, ...appTail), 'exe');
    } else {
      mkdirSync(join(programFiles, ...appTail));
    }
  }
  if (parts.includes('package')) {
    mkdirSync(join(programFiles, ...packageTail.slice(0, -1)), { recursive: true });
    writeFileSync(join(programFiles, ...packageTail), 'zip');
  }
  return { root, programFiles };
}

test('the Stream Deck helpers look for the application and open the package', () => {
  // what the root holds, streamDeckAppExists, installZodireDizoDezera, whether the shell opened
  const cases = [
    [['package'], false, false, false],
    [['app'], true, false, false],
    [['app', 'package'], true, true, true],
    [['no folder'], false, false, false],
    [['folder', 'package'], false, false, false],
  ];
  for (const [parts, exists, installed, opened] of cases) {
    const { root, programFiles } = makeRoot(parts);
    try {
      const { result, stdout } = runAddon(`
        const util = new addon.OXAUtil();
        return [util.streamDeckAppExists(), util.installZodireDizoDezera()];`,
      { env: { OXW_ROOT: root } });
      assert.deepEqual(result, [{ streamDeckAppExists: exists }, installed], parts.join());
      assert.equal(stdout, installed ? '' : failureText, parts.join());
      const log = join(root, 'Windows', 'shell-open.log');
      assert.equal(existsSync(log) ? readFileSync(log, 'utf8') : '',
        opened ? `open\t${join(programFiles, ...packageTail)}\n` : '', parts.join());
    } finally {
      rmSync(root, { recursive: true, force: true });
    }
  }
});
