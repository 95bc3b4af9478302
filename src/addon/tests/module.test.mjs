// The module as node loads it: what it exports, in which order, and that loading it starts
// nothing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { runAddon } from './support/harness.mjs';

// The classes in the order the user interface expects them.
const classOrder = ['OXAUtil', 'OxaScene', 'OXAGlobal', 'OXAInputStream', 'OXACamera',
  'OxaEventListener', 'OXASourceLayout', 'OXACameraParing', 'OxaStreamRequest'];

const globalMethods = ['getGlobalSettings', 'setGlobalSettings', 'syncUpGlobalSettings',
  'setSyncCamTimeOnRecord', 'setStreamSize', 'setStreamFps', 'setPreviewFps', 'getPreviewFps',
  'setPreviewScaleFactor', 'setSceneTransition', 'setOptimizationMode', 'setSourceResolution',
  'setStartupSceneId', 'enableDynamicDrivers', 'setLanguage', 'loadAll', 'saveAll',
  'clearAllSaves', 'disableHeadlessMode', 'shutdownService', 'getAnalyticsStats',
  'clearAnalyticsStats'];

const inputStreamMethods = ['getInputStreamList', 'createInputStream',
  'createInputStreamWithFrameBuffer', 'createInputStreamWithFrameStack',
  'createInputStreamWithFrameText', 'updateInputStreamWithFrameText', 'createDesktopStream',
  'destroyInputStream', 'destroyAllInputStreams', 'startInputStream', 'stopInputStream',
  'loadInputStreams', 'saveInputStreams', 'setName', 'setType', 'setDescription',
  'getScreenCaptureList'];

const shape = `
  const methods = (cls) => Object.getOwnPropertyNames(cls.prototype)
    .filter((name) => name !== 'constructor');
  return {
    exports: Object.keys(addon),
    kinds: Object.values(addon).map((value) => typeof value),
    global: methods(addon.OXAGlobal),
    util: methods(addon.OXAUtil),
    inputStream: methods(addon.OXAInputStream),
    statics: [addon.OXAGlobal, addon.OXAUtil].map((cls) => Object.getOwnPropertyNames(cls)
      .filter((name) => !['length', 'name', 'prototype', 'arguments', 'caller'].includes(name))),
  };`;

test('the nine classes are exported in their fixed order', () => {
  const { result } = runAddon(shape);
  assert.deepEqual(result.exports, classOrder);
  assert.ok(result.kinds.every((kind) => kind === 'function'));
});

test('OXAGlobal has its 22 instance methods in order, OXAUtil its two, no statics', () => {
  const { result } = runAddon(shape);
  assert.deepEqual(result.global, globalMethods);
  assert.deepEqual(result.util, ['installZodireDizoDezera', 'streamDeckAppExists']);
  assert.deepEqual(result.statics, [[], []]);
});

test('OXAInputStream has its 17 instance methods in order', () => {
  const { result } = runAddon(shape);
  assert.deepEqual(result.inputStream, inputStreamMethods);
});

test('a class called without new throws a TypeError', () => {
  for (const cls of ['OXAGlobal', 'OXAUtil']) {
    const { result } = runAddon(`return addon.${cls}();`);
    assert.deepEqual(result.thrown,
      { name: 'TypeError', message: "Class constructors cannot be invoked without 'new'" });
  }
});

test('a method on a this of another class throws', () => {
  const { result } = runAddon('return addon.OXAGlobal.prototype.getPreviewFps.call({});');
  assert.ok(result.thrown);
});

test('loading the module starts no thread and opens no socket', () => {
  const { result, stdout } = runAddon(`
    const { readdirSync, readlinkSync } = require('node:fs');
    const threads = () => readdirSync('/proc/self/task').length;
    const sockets = () => readdirSync('/proc/self/fd').filter((fd) => {
      try { return readlinkSync('/proc/self/fd/' + fd).startsWith('socket:'); } catch { return false; }
    }).length;
    const before = { threads: threads(), sockets: sockets() };
    const module = require(process.env.OXA_ADDON_MODULE_AGAIN);
    new module.OXAGlobal();
    new module.OXAUtil();
    return { before, after: { threads: threads(), sockets: sockets() } };`,
  // The module under test is loaded inside the body, so the counts before it see none of it.
  { module: 'node:os', env: { OXA_ADDON_MODULE_AGAIN: process.env.OXA_ADDON } });
  assert.deepEqual(result.after, result.before);
  assert.equal(stdout, '');
});
