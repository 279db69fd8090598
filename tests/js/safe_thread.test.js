'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { loadHooks, until, settle } = require('./support/strovik');

const hooks = loadHooks();

test('callbacks from four native threads all arrive, in order per thread', async () => {
  const threads = 4;
  const count = 25000;
  const next = new Array(threads).fill(0);
  let received = 0;
  let outOfOrder = 0;
  const sink = hooks.makeSink({
    OnTick(thread, i) {
      if (i !== next[thread]) ++outOfOrder;
      next[thread] = i + 1;
      ++received;
    },
  });
  hooks.raise(sink, 'OnTick', threads, count);
  await until(() => received === threads * count, 'every callback');
  assert.strictEqual(outOfOrder, 0);
  assert.deepStrictEqual(next, new Array(threads).fill(count));
  hooks.dropSink(sink);
});

test('a missing or throwing method is skipped and later calls still arrive', async () => {
  const calls = [];
  const jsSink = {
    OnThrow() { calls.push('throw'); throw new Error('the application failed'); },
    OnValue(value) { calls.push(['value', value]); },
    OnBare(...args) { calls.push(['bare', args.length]); },
  };
  const sink = hooks.makeSink(jsSink);
  hooks.queue(sink, 'OnMissing', 1);
  hooks.queue(sink, 'OnThrow');
  hooks.queue(sink, 'OnValue', 7);
  hooks.queue(sink, 'OnBare');
  hooks.queue(sink, 'OnLater', 8);
  // Looked up by name at each call: a method added now is called.
  jsSink.OnLater = (value) => calls.push(['later', value]);
  await until(() => calls.length === 4, 'the calls');
  assert.deepStrictEqual(calls, ['throw', ['value', 7], ['bare', 0], ['later', 8]]);
  hooks.dropSink(sink);
});

test('a call queued on the JS thread runs after the JS function that queued it', async () => {
  let returned = false;
  let seen;
  const sink = hooks.makeSink({ OnValue() { seen = returned; } });
  hooks.queue(sink, 'OnValue', 1);
  returned = true;
  await until(() => seen !== undefined, 'the call');
  assert.strictEqual(seen, true);
  hooks.dropSink(sink);
});

test('calls queued before the native sink went still reach the JS object', async () => {
  let received = 0;
  const sink = hooks.makeSink({ OnTick() { ++received; } });
  hooks.raise(sink, 'OnTick', 2, 1000);
  hooks.dropSink(sink);
  await until(() => received === 2000, 'the queued calls');
  await settle(50);
  assert.strictEqual(received, 2000);
});
