// Peers on the Command channel that misbehave below the message level, played by a raw TCP server
// in a node process of its own: the addon's methods fail with their texts within their bound.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { encode, runAddon } from './support/harness.mjs';

// A server on 1001 that reads a little of each request and then writes the frame given in hex,
// one byte every interval (0: all at once).
async function startRawPeer(frame, interval) {
  const script = `
    const net = require('node:net');
    const [frame, interval] = [Buffer.from(process.argv[1], 'hex'), Number(process.argv[2])];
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
  const peer = spawn(process.execPath, ['-e', script, frame.toString('hex'), String(interval)],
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
