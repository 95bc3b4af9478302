// What the preview tests share: a run of the addon against a peer on the Command channel, and
// what runs inside the addon's process: a frame collector for the callbacks, writers of a scene's
// frame ring and of a preview channel, and a pause.
import { startPeer, runAddon } from './harness.mjs';

// The text of JavaScript that a body of withPreviewPeer finds in scope.
const previewHelpers = `
  const { spawn, spawnSync } = require('node:child_process');
  const fs = require('node:fs');
  const cli = process.env.OXW_CLI;
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

  // Resolves once a listener takes connections on the port.
  async function waitListening(port) {
    while (spawnSync('ss', ['-Htln', 'sport = :' + port], { encoding: 'utf8' }).stdout.trim()
      === '') {
      await sleep(10);
    }
  }

  // Starts a program and resolves once its standard output holds the text.
  async function startProgram(args, ready) {
    const child = spawn(cli, args, { stdio: ['pipe', 'pipe', 'inherit'] });
    let output = '';
    const waiters = [];
    child.stdout.on('data', (chunk) => {
      output += chunk.toString();
      for (const waiter of waiters.splice(0)) waiter();
    });
    const handle = {
      child,
      async waitFor(text) {
        while (!output.includes(text)) {
          await new Promise((resolve) => waiters.push(resolve));
        }
      },
      // For oxw-cli stream PORT -: sends one command text over the kept connection.
      async send(text) {
        child.stdin.write(text + '\\n');
        await handle.waitFor('sent ' + text + '\\n');
      },
      stop() {
        child.kill('SIGKILL');
      },
    };
    if (ready) await handle.waitFor(ready);
    return handle;
  }

  // Each callback's frame, summed up: its size, its first pixel, whether every pixel is that one
  // and whether it came with undefined as this.
  function collector() {
    const frames = [];
    // How many frames next has given. A frame often comes while the test still awaits something
    // else (the echo of the message that made it come): it is still the next one.
    let taken = 0;
    let wake = () => {};
    const collect = {
      frames,
      callback: function (frame) {
        const bytes = new Uint8Array(frame.buffer);
        const first = [...bytes.slice(0, 4)];
        frames.push({ width: frame.width, height: frame.height, bytes: bytes.length, pixel: first,
          uniform: bytes.every((value, index) => value === first[index % 4]),
          thisUndefined: this === undefined });
        wake();
      },
      // The count-th frame once it has come; by default the first one not given yet.
      async next(count = taken + 1) {
        while (frames.length < count) {
          await new Promise((resolve) => { wake = resolve; });
        }
        taken = Math.max(taken, count);
        return frames[count - 1];
      },
    };
    return collect;
  }

  // Writes frame n into scene's ring as a writer of another program would: every 4-byte pixel
  // holds n, then the header's frame number.
  function writeSceneFrame(scene, frameSize, n) {
    const fd = fs.openSync('/dev/shm/OxwSharedMemoryRegion001' + scene, 'r+');
    const pixels = Buffer.alloc(frameSize);
    for (let offset = 0; offset < frameSize; offset += 4) pixels.writeInt32LE(n, offset);
    fs.writeSync(fd, pixels, 0, frameSize, 20 + (n % 10) * frameSize);
    const number = Buffer.alloc(4);
    number.writeInt32LE(n);
    fs.writeSync(fd, number, 0, 4, 0);
    fs.closeSync(fd);
  }
`;

// Runs the body, with the helpers above, in an addon process that ends once the body returns,
// against a peer that answers by the rules and SUCCESS to anything else.
export async function withPreviewPeer(rules, body) {
  const peer = await startPeer([...rules, '* response_code: SUCCESS']);
  try {
    const run = runAddon(`${previewHelpers} ${body}`, { exit: true });
    return { ...run, sent: peer.hex(), requests: peer.requests() };
  } finally {
    await peer.stop();
  }
}
