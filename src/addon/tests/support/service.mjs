// The installed service, started under the service control manager stand-in in a root of the
// test's own, with a simulated USB camera.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { copyFileSync, cpSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { scratchFolder } from './harness.mjs';

export function serviceRoot() {
  const work = scratchFolder();
  const root = join(work, 'root');
  const env = {
    OXW_ROOT: root,
    CAMVEX_SIM: join(work, 'scenario.json'),
    CAMVEX_SIM_JOURNAL: join(work, 'journal.jsonl'),
    OXW_CAPTURE_SIM: join(work, 'devices'),
  };
  const sc = (...args) => spawnSync(process.env.OXW_SC, args,
    { env: { ...process.env, ...env }, encoding: 'utf8' });

  async function start() {
    const product = join(root, 'ProgramData', 'Norva', 'Oxa Webcam Utility');
    const data = join(work, 'data', 'Oxa Webcam Utility');
    for (const folder of [product, data, join(root, 'Program Files', 'Norva'),
      join(root, 'Windows')]) {
      mkdirSync(folder, { recursive: true });
    }
    cpSync(process.env.OXW_INSTALLED,
      join(root, 'Program Files', 'Norva', 'Oxa Webcam Utility Pro'), { recursive: true });
    writeFileSync(join(product, 'userconfig.ini'),
      `[User]\r\nDataDirPath=${join(work, 'data')}\r\n`);
    writeFileSync(join(data, 'config.ini'), '[Global]\r\nLogLevel=4\r\n');
    copyFileSync(join(process.env.OXW_SCENARIOS, 'usb-camera.json'), env.CAMVEX_SIM);
    assert.equal(sc('install').status, 0, 'the service installs');
    assert.equal(sc('start').status, 0, 'the service starts');
    for (let attempt = 0; attempt < 500; ++attempt) {
      const listening = spawnSync('ss', ['-Htln', 'sport = :1001'], { encoding: 'utf8' });
      if (listening.stdout.trim() !== '') {
        return;
      }
      await sleep(10);
    }
    assert.fail('the service never listened on its Command channel');
  }

  return { env, start, shutdown: () => sc('shutdown') };
}
