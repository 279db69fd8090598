'use strict';
const test = require('node:test');
const { loadHooks, checkSinkTable, checkSinkCyclesHoldMemory } = require('./support/strovik');

const hooks = loadHooks();

// [native operation, its arguments, ...the JS calls it makes]
const TABLE = [
  ['OnStatus', ['conf-1', 1], ['OnStatus', 'conf-1', 1]],
  ['OnProcess', ['conf-1', 100], ['OnProcess', 'conf-1', 100]],
  ['OnRecordInfo', ['conf-1', { strStarttime: '', strDuration: '6.000', strStorage: '' }],
    ['OnRecordInfo', 'conf-1', '', '', '6.000']],
  ['OnStatus', ['', 32], ['OnStatus', '', 32]],
];

test('every download callback reaches its JS method with the values it was given, after the sink is gone',
  () => checkSinkTable(hooks.driveDownloadSink, TABLE));

test('a deleted download sink lets go of its JS object: 20,000 cycles hold their memory',
  () => checkSinkCyclesHoldMemory('download'));
