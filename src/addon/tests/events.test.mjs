// OxaEventListener against events sent to its channels: the texts JavaScript gets, the console
// lines, the replies each sender gets, and the answer to the headless-mode announcement.
// Listeners never stop, so each run is a node process of its own that the test ends.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFile } from 'node:child_process';
import { connect, createServer } from 'node:net';
import { once } from 'node:events';
import { promisify } from 'node:util';
import { setTimeout as sleep } from 'node:timers/promises';
import { addonPath, runAddon, startPeer } from './support/harness.mjs';

const cli = process.env.OXW_CLI;
const CAMERA = '1004';
const STREAM_REQUEST = '1005';
const HEADLESS = '1006';
const INPUT_STREAM = '1007';
const SCENE = '1008';
const STREAM_DECK = '1101';
const PORT_OF = {
  startListening: CAMERA,
  startStreamListening: STREAM_REQUEST,
  startInputStreamListening: INPUT_STREAM,
  startSceneEventListening: SCENE,
  startStreamDeckEventListening: STREAM_DECK,
};

// A listener binds its port on a thread of its own, after its start method returned.
async function waitListening(port) {
  for (let attempt = 0; attempt < 3000; ++attempt) {
    const { stdout } = await promisify(execFile)('ss', ['-Htln', `sport = :${port}`]);
    if (stdout.trim() !== '') {
      return;
    }
    await sleep(10);
  }
  assert.fail(`nothing listens on ${port}`);
}

// A node process with the listeners of the start methods named; each text reaches its standard
// output as one line "TEXT <json>", among the addon's own console lines.
async function startListeners(methods, { headless = false } = {}) {
  const script = `
    import { createRequire } from 'node:module';
    const addon = createRequire(import.meta.url)(${JSON.stringify(addonPath)});
    const listener = new addon.OxaEventListener();
    for (const method of ${JSON.stringify(methods)}) {
      listener[method]((text) => process.stdout.write('TEXT ' + JSON.stringify(text) + '\\n'));
    }
    if (${headless}) {
      listener.startHeadlessModeEvent();
    }
    process.stdout.write('ready\\n');
    process.stdin.on('data', () => process.exit(0));
  `;
  const child = spawn(process.execPath, ['--input-type=module', '-e', script],
    { stdio: ['pipe', 'pipe', 'inherit'] });
  let output = '';
  const waiters = [];
  const exited = once(child, 'exit');
  child.stdout.on('data', (chunk) => {
    output += chunk.toString();
    for (const waiter of waiters.splice(0)) {
      waiter();
    }
  });
  const handle = {
    output: () => output,
    // Resolves once the output holds the text, from the start.
    async waitFor(text) {
      while (!output.includes(text)) {
        const ended = exited.then(() => {
          throw new Error(`the listener process ended before ${text}: ${output}`);
        });
        ended.catch(() => {});
        await Promise.race([new Promise((resolve) => waiters.push(resolve)), ended]);
      }
    },
    texts: () => [...output.matchAll(/TEXT ("(?:[^"\\]|\\.)*")\n/g)]
      .map((match) => JSON.parse(match[1])),
    async end() {
      if (child.exitCode === null) {
        child.stdin.write('exit\n');
      }
      await exited;
      return output;
    },
  };
  await handle.waitFor('ready\n');
  const ports = methods.map((method) => PORT_OF[method]);
  if (headless) {
    ports.push(HEADLESS);
  }
  for (const port of ports) {
    await waitListening(port);
  }
  return handle;
}

// Sends one APICommand in text format to the port; the reply as oxw-cli prints it.
async function sendEvent(port, text) {
  const { stdout } = await promisify(execFile)(cli, ['send', port, text]);
  return stdout.trim();
}

// Sends raw bytes framed by a little-endian length (or the given length) and gives the hex of
// the reply payload, '' when the connection closed unanswered.
async function sendRaw(port, hex, length = hex.length / 2) {
  const socket = connect(Number(port), '127.0.0.1');
  await once(socket, 'connect');
  const header = Buffer.alloc(4);
  header.writeInt32LE(length);
  socket.end(Buffer.concat([header, Buffer.from(hex, 'hex')]));
  const chunks = [];
  socket.on('data', (chunk) => chunks.push(chunk));
  await Promise.race([once(socket, 'end'), once(socket, 'close')]);
  const reply = Buffer.concat(chunks);
  return reply.length < 4 ? '' : reply.subarray(4, 4 + reply.readInt32LE(0)).toString('hex');
}

const SUCCESS = 'response_code: SUCCESS';

test('camera events become their texts and console lines', async () => {
  const listener = await startListeners(['startListening']);
  try {
    const events = [
      'event: CONNECTED model_name: "M" serial_number: "S" default_scene_event: 1',
      'event: CONNECTED model_name: "D" serial_number: "D" connection_type: CAPTURE_DEVICE '
        + 'default_scene_event: 1',
      'event: CONNECTED model_name: "M" serial_number: "S" streaming_rejected: true',
      'event: FRAME_SIZE_CHANGE model_name: "M" serial_number: "S" frame_width: 1920 '
        + 'frame_height: 1080',
      'event: PAIRING_DISCONNECT model_name: "R8" mac_address: "00:11" ip_address: "192.168.0.2"',
      'event: SETTING_CHANGE model_name: "last" serial_number: "one"',
    ];
    for (const event of events) {
      assert.equal(await sendEvent(CAMERA, `command_type: CAMERA_EVENT cameras { ${event} }`),
        SUCCESS);
    }
    assert.equal(await sendRaw(CAMERA,
      '08df01321c10063a025238aa010530303a3131b2010b3139322e3136382e302e32'), '0801');
    await listener.waitFor('TEXT "PAIRED_REQUEST$R8$00:11$192.168.0.2"\n');
    assert.deepEqual(listener.texts(), [
      'DEFAULT_SCENE_ADDED$M$S',
      'CAPTURE_DEVICE_CONNECTED$D$D',
      'CAPTURE_DEVICE_ADDED$D$D',
      'STREAM_REJECTED$M$S$REJECTED',
      'FRAME_CHANGED$M$S$frame size changed to 1920x1080',
      'SETTINGS$last$one',
      'PAIRED_REQUEST$R8$00:11$192.168.0.2',
    ]);
    const output = await listener.end();
    for (const line of ['DEFAULT_SCENE_ADDED-M-S\n\n', '\nCAPTURE_DEVICE_CONNECTED$D-D\n\n',
      '\nCAPTURE_DEVICE_ADDED-D-D\n\n',
      'STREAM_REJECTED-M-S-REJECTED\n\n',
      'pairing disconnected: R8 (00:11)  (192.168.0.2) \n\n',
      'PAIRED_REQUEST-R8-00:11-192.168.0.2\n\n']) {
      assert.ok(output.includes(line), `${line} in ${output}`);
    }
    assert.ok(!output.includes('FRAME_CHANGED-'));
  } finally {
    await listener.end();
  }
});

test('stream request, input stream, scene and Stream Deck events on their channels', async () => {
  const listener = await startListeners(['startStreamListening', 'startInputStreamListening',
    'startSceneEventListening', 'startStreamDeckEventListening']);
  try {
    const request = (event) => 'command_type: STREAM_REQUEST_EVENT stream_requests { '
      + `event: ${event} host_pid: 4321 host_description: "Viewer" }`;
    assert.equal(await sendEvent(STREAM_REQUEST, request('CREATED')), SUCCESS);
    assert.equal(await sendEvent(STREAM_REQUEST, request('DESTROYED')), SUCCESS);
    await listener.waitFor('TEXT "DISCONNECTED$Viewer$4321"\n');
    assert.equal(await sendEvent(INPUT_STREAM,
      'command_type: INPUT_STREAM_EVENT input_streams { event: FRAME_AVAILABLE id: -7 }'), SUCCESS);
    await listener.waitFor('TEXT "INPUTSTREAM$-7"\n');
    await listener.waitFor('input stream frame available for id: -7\n\n');
    assert.equal(await sendEvent(STREAM_DECK,
      'command_type: STREAM_DECK_EVENT stream_deck { event: SCENE_ASSIGNMENT scene_id: 2 }'),
    SUCCESS);
    await listener.waitFor('SCENE_ACTIVE_CHANGED$\n\nTEXT "STREAM_SCENE_ACTIVE_CHANGED$2"\n');
    assert.equal(await sendEvent(SCENE,
      'command_type: SCENE_EVENT scenes { event: RECOMPILE id: 3 }'), SUCCESS);
    await listener.waitFor('TEXT "SCENE_RECOMPILED$3"\n');
    assert.equal(await sendEvent(SCENE, 'command_type: SCENE_EVENT scenes { event: RECOMPILE id: 4 }'),
      SUCCESS);
    await listener.waitFor('TEXT "SCENE_RECOMPILED$4"\n');
    assert.deepEqual(listener.texts(), ['CONNECTED$Viewer$4321', 'DISCONNECTED$Viewer$4321',
      'INPUTSTREAM$-7', 'STREAM_SCENE_ACTIVE_CHANGED$2', 'SCENE_RECOMPILED$3',
      'SCENE_RECOMPILED$4']);
    assert.match(listener.output(), /SCENE_RECOMPILED-3(?!\n)/, 'no line end after it');
  } finally {
    await listener.end();
  }
});

test('events without their entry or of another kind print only their console line', async () => {
  const listener = await startListeners(['startListening']);
  try {
    for (const event of ['command_type: CAMERA_EVENT',
      'command_type: CAMERA_EVENT cameras { event: EVENT_UNSPECIFIED }',
      'command_type: STREAM_DECK_EVENT', 'command_type: SCENE_EVENT scenes { id: 4 }',
      'command_type: SERVICE_SHUTDOWN']) {
      assert.equal(await sendEvent(CAMERA, event), SUCCESS, event);
    }
    await listener.waitFor('[addon] unrecognized or invalid event\n\n'
      + 'unrecognized camera event\n\nunrecognized stream deck event\n\n'
      + '[addon] unrecognized or invalid event\n\n');
    assert.deepEqual(listener.texts(), []);
  } finally {
    await listener.end();
  }
});

test('garbage is refused, an empty message unanswered, an oversized one unread', async () => {
  const listener = await startListeners(['startListening']);
  try {
    assert.equal(await sendRaw(CAMERA, 'ffffffff'), '0803');
    assert.equal(await sendRaw(CAMERA, ''), '');
    assert.equal(await sendRaw(CAMERA, '', 1024 * 1024 + 1), '');
    assert.equal(await sendEvent(CAMERA, 'command_type: CAMERA_EVENT cameras { '
      + 'event: BATTERY_INFO model_name: "M" serial_number: "S" }'), SUCCESS);
    await listener.waitFor('TEXT "BATTERY_INFO$M$S"\n');
  } finally {
    await listener.end();
  }
});

test('a full queue answers ERROR', async () => {
  const listener = await startListeners(['startListening']);
  try {
    const event = '08df0132021001';
    const replies = [];
    for (let sent = 0; sent < 1200; sent += 1) {
      replies.push(await sendRaw(CAMERA, event));
    }
    assert.deepEqual(new Set(replies.slice(0, 1000)), new Set(['0801']));
    assert.ok(replies.slice(1000).includes('0802'));
  } finally {
    await listener.end();
  }
});

test('console lines show outside text made safe; the texts stay exact', async () => {
  const listener = await startListeners(['startListening']);
  try {
    assert.equal(await sendEvent(CAMERA, 'command_type: CAMERA_EVENT cameras { '
      + 'event: PAIRING_COMPLETE model_name: "R\\033[2J8" mac_address: "a\\nb" '
      + 'ip_address: "1.2.3.4" }'), SUCCESS);
    await listener.waitFor('PAIRED_COMPLETED-R?[2J8-a?b-1.2.3.4\n\n');
    await listener.waitFor('TEXT ');
    assert.deepEqual(listener.texts(), ['PAIRED_COMPLETED$R\u001b[2J8$a\nb$1.2.3.4']);
  } finally {
    await listener.end();
  }
});

test('the headless-mode announcement is answered by leaving headless mode', async () => {
  const peer = await startPeer(['* response_code: SUCCESS']);
  const listener = await startListeners([], { headless: true });
  try {
    assert.equal(await sendEvent(HEADLESS, 'command_type: SERVICE_HEADLESS_MODE_EVENT'), SUCCESS);
    await listener.waitFor('[addon] disabling headless mode\n');
    assert.equal(await listener.end(), '[addon] Start Headless mode event listener\nready\n'
      + '[addon] received enabling headless mode soon event\n[addon] disabling headless mode\n');
    assert.deepEqual(peer.hex(), ['08ea07']);
  } finally {
    await listener.end();
    await peer.stop();
  }
});

test('a listener whose port another process holds says so and keeps its result', async () => {
  const starts = [
    ['startListening', CAMERA, 'Event Listener', 'CameraEvent'],
    ['startStreamListening', STREAM_REQUEST, 'Start Stream Listener', 'StreamRequestEvent'],
    ['startInputStreamListening', INPUT_STREAM, '[addon] Start InputStream Listener',
      'InputStreamEvent'],
    ['startSceneEventListening', SCENE, 'scene event listener', 'SceneEvent'],
    ['startStreamDeckEventListening', STREAM_DECK, 'stream deck event listener',
      'StreamDeckEvent'],
  ];
  const ports = [...starts.map(([, port]) => port), HEADLESS];
  const squatters = [];
  try {
    for (const port of ports) {
      const squatter = createServer();
      squatter.listen(Number(port), '127.0.0.1');
      await once(squatter, 'listening');
      squatters.push(squatter);
    }
    const { stdout, result } = runAddon(`
      const listener = new addon.OxaEventListener();
      const results = ${JSON.stringify(starts.map(([method]) => method))}
        .map((method) => listener[method](() => {}));
      results.push(listener.startHeadlessModeEvent());
      return results;
    `, { exit: true });
    assert.deepEqual(result, ports.map(() => true));
    const failed = (name) =>
      `[addon] unable to listen on com.norva.vel.OxaWebcamUtility.${name}\n\n`;
    assert.equal(stdout, starts.map(([, , line, name]) => `${line}\n${failed(name)}`).join('')
      + `${failed('HeadlessModeEvent')}[addon] Start Headless mode event listener\n`);
  } finally {
    for (const squatter of squatters) {
      squatter.close();
    }
  }
});
