'use strict';
const test = require('node:test');
const { loadHooks, checkSinkTable, checkSinkCyclesHoldMemory } = require('./support/strovik');

const hooks = loadHooks();

// [native operation, its arguments, ...the JS calls it makes]
const TABLE = [
  ['OnPublishInit', [6, 1], ['OnPublishInit', 6, true]],
  ['OnPublishInit', [-1, 0], ['OnPublishInit', -1, false]],
  // Other speakers' voices stay native.
  ['OnPublishAudio', [Buffer.alloc(320), 5]],
  ['OnPublishLeave', [4], ['OnPublishLeave', 4]],
];

test('every speaker callback reaches its JS method with the values it was given, after the sink is gone',
  () => checkSinkTable(hooks.driveSpeakerSink, TABLE));

test('a deleted speaker sink lets go of its JS object: 20,000 cycles hold their memory',
  () => checkSinkCyclesHoldMemory('speaker'));
