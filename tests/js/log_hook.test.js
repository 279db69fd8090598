'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { loadModule, until, settle } = require('./support/strovik');

const RAVLO = loadModule();

// A hook function that keeps the batches it is given.
function collector() {
  const batches = [];
  const fn = (batch) => { batches.push(batch); };
  return { batches, fn };
}

test('the hook needs a receiver and a function', async () => {
  const { batches, fn } = collector();
  assert.strictEqual(RAVLO.HookLogMessage(null, fn), 1);
  assert.strictEqual(RAVLO.HookLogMessage(() => {}), 0);
  for (const notAFunction of [{}, 2, null, 'f']) {
    assert.strictEqual(RAVLO.HookLogMessage(1, notAFunction), 0, String(notAFunction));
  }
  // The refused calls left the running hook in place.
  RAVLO.IsFileLoad(0);
  await until(() => batches.flat().some((record) => record.msg === 'RAVLO IsFileLoad>>>>>>>>'), 'the line');
  assert.strictEqual(RAVLO.UnHookLogMessage(), 1);
});

test('lines written in one JS turn arrive as one batch of records, nothing after the unhook', async () => {
  const first = collector();
  assert.strictEqual(RAVLO.HookLogMessage(null, first.fn), 1);
  const before = Date.now();
  for (let i = 0; i < 3; ++i) {
    assert.strictEqual(RAVLO.IsFileLoad(0), 0);
  }
  await until(() => first.batches.length > 0, 'the batch');
  await settle();
  assert.strictEqual(first.batches.length, 1, 'no call without new lines');
  const records = first.batches[0];
  assert.strictEqual(records.length, 3);
  for (const record of records) {
    assert.deepStrictEqual(Object.keys(record), ['type', 'level', 'domain', 'tag', 'msg', 'timestamp']);
    assert.deepStrictEqual([record.type, record.level, record.domain, record.tag, record.msg],
      [0, 4, 12800, 'TarnSDK', 'RAVLO IsFileLoad>>>>>>>>']);
    assert.ok(record.timestamp >= before - 1000 && record.timestamp <= Date.now() + 1000);
  }

  // Lines written while unhooked wait for the next hook.
  assert.strictEqual(RAVLO.UnHookLogMessage(), 1);
  RAVLO.GetTriger(0);
  await settle();
  assert.strictEqual(first.batches.length, 1);

  const second = collector();
  RAVLO.HookLogMessage(null, second.fn);
  await until(() => second.batches.length > 0, 'the lines kept while unhooked');
  assert.deepStrictEqual(second.batches[0].map((record) => record.msg), ['RAVLO GetTriger>>>>>>>>']);
  RAVLO.UnHookLogMessage();
});

test('a throwing hook function loses its batch, and its failure is reported in the next one', async () => {
  const messages = [];
  let calls = 0;
  RAVLO.HookLogMessage(null, (batch) => {
    if (calls++ === 0) {
      throw new Error('the application failed');
    }
    messages.push(...batch.map((record) => record.msg));
  });
  RAVLO.IsFileLoad(0);
  await until(() => messages.length > 0, 'the failure line');
  assert.match(messages[0], /^TarnSDK Read Message and CallTsFunction status: \d+$/);
  assert.ok(!messages.includes('RAVLO IsFileLoad>>>>>>>>'));
  RAVLO.UnHookLogMessage();
});
