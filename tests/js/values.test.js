'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { loadHooks } = require('./support/strovik');

const hooks = loadHooks();

test('arguments read leniently: out of range or of another type gives the default', () => {
  // [index, ...arguments] → [toInt64, toString, toBool, toBytes length] of argument `index`
  const cases = [
    [[2, 'a'], [0, '', false, 0]],
    [[100, 'a'], [0, '', false, 0]],
    [[-1, 'a'], [0, '', false, 0]],
    [[1, '5'], [0, '5', false, 1]],
    [[1, 1], [1, '', false, 0]],
    [[1, true], [0, '', true, 0]],
    [[1, 2 ** 40 + 0.75], [2 ** 40, '', false, 0]],
    [[1, 'Grüße ✓'], [0, 'Grüße ✓', false, 11]],
    [[1, ''], [0, '', false, 0]],
    [[1, 'a\u0000b'], [0, 'a\u0000b', false, 3]],
    [[1, Buffer.from([0, 255, 0x80])], [0, '', false, 3]],
    [[1, new Uint16Array(4)], [0, '', false, 8]],
    [[1, new ArrayBuffer(5)], [0, '', false, 5]],
    [[1, undefined], [0, '', false, 0]],
  ];
  for (const [args, expected] of cases) {
    assert.deepStrictEqual(hooks.readAt(...args), expected, JSON.stringify(args));
  }
});

test('toArray visits the elements of arrays only, in order, holes skipped', () => {
  assert.deepStrictEqual(hooks.visitArray([7, 8]), [7, 8]);
  // eslint-disable-next-line no-sparse-arrays
  assert.deepStrictEqual(hooks.visitArray([7, , 8, , ]), [7, 8], 'holes are skipped');
  for (const value of [[], new Array(1000), 7, 'ab', undefined, { length: 2, 0: 7, 1: 8 }]) {
    assert.deepStrictEqual(hooks.visitArray(value), [], JSON.stringify(value));
  }
});

test('numbers are widened by their native type, strings keep their bytes', () => {
  assert.deepStrictEqual(hooks.numbers(), {
    int: -1, uint: 4294967295, ushort: 65535, uchar: 200, bool: 1, enum: 2, enumHigh: 2147483648,
    string: 'a\u0000b',
  });
});

test('an array keeps its first length and its first creation', () => {
  const [array, again] = hooks.arrayEdges();
  assert.strictEqual(array.length, 3);
  assert.deepStrictEqual(Object.keys(array), ['1']);
  assert.strictEqual(again, false);
});
