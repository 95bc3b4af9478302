// A window capture from the addon into the installed service, which stops reading for a while as
// a paused or busy service does: the stream goes on over the one connection once it reads again.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { runAddon, scratchFolder } from './support/harness.mjs';
import { serviceRoot } from './support/service.mjs';

const service = serviceRoot();
after(() => service.shutdown());

test('a service paused for 4 s receives the capture again at its rate, on one connection',
  async () => {
    await service.start();
    const query = spawnSync(process.env.OXW_SC, ['query'],
      { env: { ...process.env, ...service.env }, encoding: 'utf8' }).stdout;
    const servicePid = Number(/^PID: (\d+)$/m.exec(query)[1]);
    const desktop = join(scratchFolder(), 'desktop.json');
    writeFileSync(desktop,
      JSON.stringify({ windows: [{ handle: 1001, width: 1280, height: 720 }] }));
    const { result, stdout } = runAddon(`
      const { setTimeout: sleep } = require('node:timers/promises');
      const { execFileSync } = require('node:child_process');
      // This process's connections to the service other than its Command channel: the frames'.
      const streams = () => execFileSync('ss', ['-HtnpO', 'state', 'established'],
        { encoding: 'utf8' }).split('\\n')
        .filter((line) => line.includes('pid=' + process.pid + ','))
        .map((line) => line.split(/\\s+/)[3].split(':').pop())
        .filter((port) => port !== '1001');
      // What the service's end of the frames' connection has taken in so far.
      const received = (port) => Number(/bytes_received:(\\d+)/.exec(execFileSync('ss',
        ['-HtniO', 'state', 'established', '( sport = :' + port + ' )'],
        { encoding: 'utf8' }))?.[1] ?? 0);
      const inputStreams = new addon.OXAInputStream();
      const results = [inputStreams.createDesktopStream(4, 1001, 0),
        inputStreams.startInputStream(4)];
      await sleep(1500);
      const [port] = streams();
      const rate = async () => {
        const start = received(port);
        await sleep(2000);
        return received(port) - start;
      };
      const before = await rate();
      process.kill(${servicePid}, 'SIGSTOP');
      await sleep(4000);
      process.kill(${servicePid}, 'SIGCONT');
      // Segments the kernel dropped while the service slept come again only after the sender's
      // retransmission time-out, which backs off: the rate may take some seconds to come back.
      let afterPause = 0;
      for (let window = 0; window < 15 && afterPause * 2 < before; ++window) {
        afterPause = await rate();
      }
      const connections = streams();
      results.push(inputStreams.stopInputStream(4), inputStreams.destroyInputStream(4));
      return { results, port: port !== undefined, before, afterPause,
        connections: connections.length };`,
    { env: { ...service.env, OXW_DISPLAY_SIM: desktop } });
    assert.deepEqual(result.results, [true, true, true, true]);
    assert.ok(result.port, JSON.stringify(result));
    // Over 2 s some 40 frames of 3.7 MB: at least half of it again, within 30 s, once the service
    // reads on.
    assert.ok(result.before > 20 * 1280 * 720 * 4, JSON.stringify(result));
    assert.ok(result.afterPause * 2 >= result.before, JSON.stringify(result));
    assert.equal(result.connections, 1, JSON.stringify(result));
    // The service closes the stream at stopInputStream before the sender stops, which may cut
    // the frame then on its way short: that one only.
    assert.match(stdout, /^(\[addon\] error SendFrame: 1 frame not sent to input stream 4\n\n)?$/);
  });
