// What the addon's node tests share: running the addon in a node process of its own (its methods
// block the thread they run on, and what it writes to standard output is part of what is
// tested), a peer on the Command channel played by oxw-cli serve in another process, and
// replies encoded by protoc from text format.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { closeSync, existsSync, mkdtempSync, openSync, readFileSync, rmSync, writeFileSync }
  from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { once } from 'node:events';
import { setTimeout as sleep } from 'node:timers/promises';

export const addonPath = process.env.OXA_ADDON;
export const conversionsPath = process.env.OXA_ADDON_TEST;
const cli = process.env.OXW_CLI;
const protoc = process.env.OXW_PROTOC;
const protoDir = process.env.OXW_PROTO_DIR;

const resultMarker = '\u0001result ';

// Scratch folders go when the test process ends; a service's copy of the installed tree is
// hundreds of megabytes.
const scratchFolders = [];
process.on('exit', () => {
  for (const folder of scratchFolders) {
    rmSync(folder, { recursive: true, force: true });
  }
});

export function scratchFolder() {
  const folder = mkdtempSync(join(tmpdir(), 'oxa-addon-test-'));
  scratchFolders.push(folder);
  return folder;
}

// Runs the body (the text of an async function's body, with `addon` and `require` in scope) in
// a new node process; gives what the process wrote to standard output before the result, and
// the body's result (or the exception it threw, as { thrown: { name, message } }).
// With exit, the process ends once the result is written: previews and listeners never let it
// end by itself.
export function runAddon(body, { env = {}, module = addonPath, exit = false } = {}) {
  const script = `
    import { createRequire } from 'node:module';
    const require = createRequire(import.meta.url);
    let result;
    try {
      const addon = require(${JSON.stringify(module)});
      result = await (async () => { ${body} })(addon);
    } catch (error) {
      result = { thrown: { name: error.constructor.name, message: error.message } };
    }
    process.stdout.write(${JSON.stringify(resultMarker)} + JSON.stringify(result === undefined ? null : result));
    ${exit ? 'process.exit(0);' : ''}
  `;
  const run = spawnSync(process.execPath, ['--input-type=module', '-e', script], {
    env: { ...process.env, ...env },
    encoding: 'utf8',
    timeout: 90000,
  });
  if (run.status !== 0) {
    throw new Error(`the addon process ended with ${run.status}: ${run.stderr}`);
  }
  const at = run.stdout.lastIndexOf(resultMarker);
  if (at < 0) {
    throw new Error(`the addon process gave no result: ${run.stdout} ${run.stderr}`);
  }
  return {
    stdout: run.stdout.slice(0, at),
    result: JSON.parse(run.stdout.slice(at + resultMarker.length)),
  };
}

// An APIResponse (or another message of the schema) from text format, as bytes.
export function encode(text, type = 'APIResponse') {
  const run = spawnSync(protoc, [`--encode=oxwservice.common.protobuf.${type}`, '-I', protoDir,
    'OxwServiceAPI.proto'], { input: text });
  if (run.status !== 0) {
    throw new Error(`protoc cannot encode [${text}]: ${run.stderr}`);
  }
  return run.stdout;
}

// A peer on the Command channel (port 1001) that answers by the rules (command type name or *,
// then an APIResponse in text format or close, empty, garbage, hang) and journals each request.
export async function startPeer(rules, port = '1001') {
  const folder = scratchFolder();
  const replies = join(folder, 'replies.txt');
  const journal = join(folder, 'journal.txt');
  writeFileSync(replies, rules.join('\n') + '\n');
  const peer = spawn(cli, ['serve', port, '--replies', replies, '--journal', journal],
    { stdio: ['ignore', 'pipe', 'inherit'] });
  let seen = '';
  while (!seen.includes('listening')) {
    const [chunk] = await Promise.race([once(peer.stdout, 'data'),
      once(peer, 'exit').then(() => { throw new Error('oxw-cli serve ended'); })]);
    seen += chunk.toString();
  }
  return {
    // Each request as { hex, json }, in arrival order.
    requests() {
      if (!existsSync(journal)) {
        return [];
      }
      return readFileSync(journal, 'utf8').split('\n').filter((line) => line !== '')
        .map((line) => {
          const [hex, json] = line.split('\t');
          return { hex, json: JSON.parse(json) };
        });
    },
    hex() {
      return this.requests().map((request) => request.hex);
    },
    async stop() {
      peer.kill('SIGTERM');
      await once(peer, 'exit');
    },
  };
}

// Runs the body against a peer with the rules; gives the run and the hex of every request.
export async function withPeer(rules, body, options) {
  const peer = await startPeer(rules);
  try {
    const run = runAddon(body, options);
    return { ...run, sent: peer.hex(), requests: peer.requests() };
  } finally {
    await peer.stop();
  }
}

// Runs the rows' calls (method calls as text, each one giving true on success) on one object of
// the class, once against a peer that answers with the reply given, once against one that answers
// ERROR: each row's call sends its request (row.sent, as the journal shows it) and prints nothing,
// and when refused prints its failure line (row.failure) and gives false.
export async function expectCallTable(className, rows, reply = 'response_code: SUCCESS') {
  const body = `const object = new addon.${className}();
    return [${rows.map((row) => `object.${row.call}`).join(', ')}];`;
  const success = await withPeer([`* ${reply}`], body);
  assert.deepEqual(success.result, rows.map(() => true));
  assert.equal(success.stdout, '');
  assert.deepEqual(success.requests.map((request) => request.json), rows.map((row) => row.sent));
  const failure = await withPeer(['* response_code: ERROR'], body);
  assert.deepEqual(failure.result, rows.map(() => false));
  assert.equal(failure.stdout, rows.map((row) => `${row.failure}\n\n`).join(''));
}

// A receiver of frame messages on the port (oxw-cli listen --stream --raw), its lines in a file;
// gives them once it is stopped.
export async function startStreamListener(port) {
  const folder = scratchFolder();
  const output = join(folder, 'listen.txt');
  const fd = openSync(output, 'w');
  const listener = spawn(cli, ['listen', String(port), '--stream', '--raw'],
    { stdio: ['ignore', fd, 'inherit'] });
  closeSync(fd);
  for (let attempt = 0; ; ++attempt) {
    const listening = spawnSync('ss', ['-Htln', `sport = :${port}`], { encoding: 'utf8' });
    if (listening.stdout.trim() !== '') {
      break;
    }
    if (attempt === 1000) {
      throw new Error(`nothing listens on ${port}`);
    }
    await sleep(10);
  }
  return {
    async stop() {
      listener.kill('SIGTERM');
      await once(listener, 'exit');
      return readFileSync(output, 'utf8').split('\n').filter((line) => line !== '');
    },
  };
}
