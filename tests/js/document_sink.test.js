'use strict';
const test = require('node:test');
const { loadHooks, checkSinkTable, checkSinkCyclesHoldMemory } = require('./support/strovik');

const hooks = loadHooks();

// [native operation, its arguments, ...the JS calls it makes]
const TABLE = [
  ['OnBeginDraw', [], ['OnBeginDraw']],
  // Applications know one draw method: the end of a draw calls it too.
  ['OnEndDraw', [], ['OnBeginDraw']],
  ['OnSetTimer', [], ['OnSetTimer']],
  ['OnKillTimer', [], ['OnKillTimer']],
  ['NeedDraw', [], ['NeedDraw']],
  // The player comes first (null here).
  ['OnOpenComplete', [null, -5], ['OnOpenComplete', -5]],
  ['OnOutputLog', [true, 'a line'], ['OnOutputLog']],
];

test('every document player callback reaches its JS method with the values it was given, after the sink is gone',
  () => checkSinkTable(hooks.driveDocumentSink, TABLE));

test('a deleted document player sink lets go of its JS object: 20,000 cycles hold their memory',
  () => checkSinkCyclesHoldMemory('document'));
