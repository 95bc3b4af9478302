// Peers on the Command channel that misbehave below the message level, played by a raw TCP server
// in a node process of its own: a reply that trickles or is too long fails the method with its
// text, within the request's bound and without the memory a parse would take.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { encode, runAddon, scratchFolder } from './support/harness.mjs';

// A server on 1001 that reads a little of each request and then writes the frame given in hex,
// one byte every interval (0: all at once).
async function startRawPeer(frame, interval) {
  const script = `
    const net = require('node:net');
    const frame = require('node:fs').readFileSync(process.argv[1]);
    const interval = Number(process.argv[2]);
    net.createServer((socket) => {
      socket.on('error', () => {});
      socket.once('data', () => {
        if (interval === 0) {
          socket.end(frame);
          return;
        }
        let sent = 0;
        const timer = setInterval(() => {
          if (sent === frame.length || socket.destroyed) {
            clearInterval(timer);
            return;
          }
          socket.write(frame.subarray(sent, ++sent));
        }, interval);
        socket.on('close', () => clearInterval(timer));
      });
    }).listen(1001, '127.0.0.1', () => console.log('listening'));`;
  const file = join(scratchFolder(), 'frame');
  writeFileSync(file, frame);
  const peer = spawn(process.execPath, ['-e', script, file, String(interval)],
    { stdio: ['ignore', 'pipe', 'inherit'] });
  const [chunk] = await once(peer.stdout, 'data');
  assert.match(chunk.toString(), /listening/);
  return {
    async stop() {
      peer.kill('SIGTERM');
      await once(peer, 'exit');
    },
  };
}

function framed(payload) {
  const header = Buffer.alloc(4);
  header.writeInt32LE(payload.length);
  return Buffer.concat([header, payload]);
}

test('a service trickling a valid reply a byte every 2 s fails getSceneList within 40 s',
  async () => {
    // 64 bytes that parse as a SUCCESS reply with one scene; sent whole they would take 136 s.
    const reply = encode(`response_code: SUCCESS scenes { id: 1 name: "${'n'.repeat(56)}" }`);
    assert.equal(reply.length, 64);
    const peer = await startRawPeer(framed(reply), 2000);
    try {
      const start = Date.now();
      const { result, stdout } = runAddon('return new addon.OxaScene().getSceneList();');
      assert.ok(Date.now() - start < 40000, `took ${Date.now() - start} ms`);
      assert.deepEqual(result, []);
      assert.equal(stdout, '[addon] error getting scenes\n\n');
    } finally {
      await peer.stop();
    }
  });

// A SUCCESS reply with this many scenes, each of the bytes given.
function sceneReply(count, scene) {
  const entry = Buffer.concat([Buffer.from([0x3a]), varint(scene.length), scene]);
  return Buffer.concat([Buffer.from([0x08, 0x01]), ...Array(count).fill(entry)]);
}

function varint(value) {
  const bytes = [];
  for (; value >= 0x80; value = Math.floor(value / 0x80)) {
    bytes.push((value % 0x80) | 0x80);
  }
  bytes.push(value);
  return Buffer.from(bytes);
}

// A scene with an id (field 4) and one with a name of 1,000 bytes (field 12).
const idOnly = Buffer.from([0x20, 0x01]);
const named = Buffer.concat([Buffer.from([0x62]), varint(1000), Buffer.alloc(1000, 'n')]);

for (const [name, reply] of [
  ['a reply longer than 16 MiB', sceneReply(16700, named)],
  ['a reply of 1,000,000 scenes', sceneReply(1000000, idOnly)],
  ['a reply of 38 scenes', sceneReply(38, idOnly)],
]) {
  test(`${name} fails getSceneList without node's memory growing by the reply`, async () => {
    const peer = await startRawPeer(framed(reply), 0);
    try {
      const { result, stdout } = runAddon(`
        const before = process.memoryUsage().rss;
        const list = new addon.OxaScene().getSceneList();
        return { length: list.length, growth: process.memoryUsage().rss - before };`);
      assert.equal(result.length, 0);
      // A small reply leaves room for what node itself allocates meanwhile.
      assert.ok(result.growth < Math.max(reply.length, 1 << 20), `grew by ${result.growth} bytes`);
      assert.equal(stdout, '[addon] error getting scenes\n\n');
    } finally {
      await peer.stop();
    }
  });
}
