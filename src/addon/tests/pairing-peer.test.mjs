// OXACameraParing against a peer on the PairingCommand channel (port 1003), and with nothing
// listening there.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { runAddon, startPeer } from './support/harness.mjs';

async function withPairingPeer(rules, body) {
  const peer = await startPeer(rules, '1003');
  try {
    const run = runAddon(`const pairing = new addon.OXACameraParing(); ${body}`);
    return { ...run, sent: peer.hex() };
  } finally {
    await peer.stop();
  }
}

test('pairCamera sends the model, MAC and IP addresses, no serial number', async () => {
  const { result, sent } = await withPairingPeer(['* response_code: SUCCESS'],
    "return pairing.pairCamera('R8', '00:11', '192.168.0.2');");
  assert.equal(result, true);
  assert.deepEqual(sent,
    ['08de01321a3a025238aa010530303a3131b2010b3139322e3136382e302e32']);
});

test('the lists give pairing cameras with an empty serial number', async () => {
  const { result, sent } = await withPairingPeer(['* response_code: SUCCESS cameras { '
    + 'model_name: "R8" mac_address: "00:11" ip_address: "192.168.0.2" } cameras { }'], `
    return [pairing.getUnpairedCameras(), pairing.getPairedCameras(),
      pairing.getPairedHistory()];`);
  const cameras = [{ modelName: 'R8', serialNumber: '', macAddress: '00:11',
    ipAddress: '192.168.0.2' }, { modelName: '', serialNumber: '', macAddress: '', ipAddress: '' }];
  assert.deepEqual(result, [cameras, cameras, cameras]);
  assert.deepEqual(sent, ['08da01', '08db01', '08dc01']);
});

test('refusals print the method line; clearing and shutting down still answer true', async () => {
  const { result, stdout } = await withPairingPeer(['* response_code: ERROR_INVALID_COMMAND'], `
    return [pairing.pairCamera('R8', '', '1.2.3.4'), pairing.clearPairedHistory(),
      pairing.shutdownPairingService()];`);
  assert.deepEqual(result, [false, true, true]);
  assert.equal(stdout, '[addon] error PairCamera\n\n[addon] error ClearPairedHistory\n\n'
    + '[addon] error ShutdownPairingService\n\n');
});

test('with the pairing service down the lists are empty and the rest fail as specified', () => {
  const { result, stdout } = runAddon(`
    const pairing = new addon.OXACameraParing();
    return [pairing.getUnpairedCameras(), pairing.getPairedCameras(), pairing.getPairedHistory(),
      pairing.clearPairedHistory(), pairing.shutdownPairingService(),
      pairing.pairCamera('R8', '00:11', '192.168.0.2')];`);
  assert.deepEqual(result, [[], [], [], true, true, false]);
  assert.equal(stdout, '[addon] error DisplayUnpairedCameras\n\n'
    + '[addon] error DisplayUnpairedCameras\n\n[addon] error DisplayPairedHistory\n\n'
    + '[addon] error ClearPairedHistory\n\n[addon] error ShutdownPairingService\n\n'
    + '[addon] error PairCamera\n\n');
});

test('a pairCamera argument that is no string throws before anything is sent', async () => {
  const { result, sent } = await withPairingPeer(['* response_code: SUCCESS'],
    "pairing.pairCamera('R8', 11, '1.2.3.4'); return 'sent';");
  assert.equal(result.thrown.name, 'TypeError');
  assert.deepEqual(sent, []);
});
