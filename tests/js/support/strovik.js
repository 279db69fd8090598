'use strict';
// Loads the built module and the test hooks (paths from the test's
// environment, set by ctest), waits on conditions and checks sink calls.
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

function load(path) {
  const module = { exports: {} };
  process.dlopen(module, path);
  return module.exports;
}

const loadModule = () => load(process.env.STROVIK_LIB);
const loadHooks = () => load(process.env.STROVIK_TEST_HOOKS);
// The module and the page host from one add-on: its first load is the
// module, a second load the host functions.
function loadWithHost() {
  const RAVLO = load(process.env.STROVIK_JS_HOST);
  return { RAVLO, host: load(process.env.STROVIK_JS_HOST) };
}

// Resolves once predicate() holds, letting queued JS calls run meanwhile.
async function until(predicate, what, timeoutMs = 60000) {
  const deadline = Date.now() + timeoutMs;
  while (!predicate()) {
    if (Date.now() > deadline) {
      throw new Error(`timed out waiting for ${what}`);
    }
    await new Promise((resolve) => setTimeout(resolve, 5));
  }
}

// A JS sink that records every method call as [name, ...args] (and tells
// onCall of it); named(name) gives the calls of one method.
function callRecorder(onCall = () => {}) {
  const calls = [];
  const sink = new Proxy({}, {
    get: (target, name) => (...args) => { calls.push([name, ...args]); onCall(name, args); },
  });
  return { calls, sink, named: (name) => calls.filter(([called]) => called === name) };
}

// The lines of a log that the library wrote at error level: the platform
// log's error and fatal lines, and its own lines of level 0.
const errorLines = (log) => log.split('\n').filter((line) => /^[EF] |RAVLO level=0,/.test(line));

// Threads and open files of this process.
const heldByProcess = () => ({
  threads: fs.readdirSync('/proc/self/task').length, files: fs.readdirSync('/proc/self/fd').length,
});

// Runs `round(n)` for n = 1..rounds and checks that the process holds no
// more threads and open files after the last round than after the first;
// what a round lets go of may end a moment after it. One look decides:
// a thread or socket of the library may come and go between two looks.
async function checkRoundsHoldWhatOneHolds(rounds, round) {
  let one;
  for (let n = 1; n <= rounds; ++n) {
    await round(n);
    one = one || heldByProcess();
  }
  let last;
  const within = () => {
    last = heldByProcess();
    return last.threads <= one.threads && last.files <= one.files;
  };
  const held = await until(within, 'the threads and files of one round', 5000).then(() => true, () => false);
  assert.ok(held, `after the first round ${JSON.stringify(one)}, after the last ${JSON.stringify(last)}`);
}

// Lets the event loop run for a while: only for checking that nothing comes.
const settle = (ms = 200) => new Promise((resolve) => setTimeout(resolve, ms));

// Drives a real native sink (a drive*Sink function of the test hooks) with
// the native calls of `table` and checks the JS calls that arrive against
// it: names, argument count, order, JS types and values, and the property
// order of objects. A row is [operation, native arguments, ...the JS calls
// it makes as [method, ...arguments]].
async function checkSinkTable(drive, table) {
  const { calls, sink } = callRecorder();
  drive(sink, table.map(([operation, args]) => [operation, ...args]));
  const expected = table.flatMap(([, , ...jsCalls]) => jsCalls);
  await until(() => calls.length >= expected.length, 'the sink\'s calls');
  await settle(50);
  assert.deepStrictEqual(calls, expected);
  assert.strictEqual(JSON.stringify(calls), JSON.stringify(expected), 'properties in order');
}

// Makes and destroys 20,000 sinks of that kind of sink_cycles.js in a Node of
// its own and checks that its memory holds: a sink object kept per cycle
// would be 20 MB of heap.
function checkSinkCyclesHoldMemory(kind) {
  const cache = fs.mkdtempSync(path.join(os.tmpdir(), 'strovik-cycles-'));
  // Freed memory is reused at once, not held back to catch late uses; the
  // log lines of the cycles go nowhere.
  const env = {
    ...process.env, ASAN_OPTIONS: `${process.env.ASAN_OPTIONS || ''}:quarantine_size_mb=0`,
    STROVIK_LOG_FILE: '/dev/null',
  };
  try {
    const run = spawnSync(process.execPath, ['--expose-gc', path.join(__dirname, 'sink_cycles.js'), kind, '20000',
      cache], { encoding: 'utf8', env });
    assert.strictEqual(run.status, 0, run.stderr);
    const { heap, rss } = JSON.parse(run.stdout);
    const MB = 1024 * 1024;
    // ThreadSanitizer keeps shadow and history for every page the heap has
    // touched: there the resident size says nothing about what we hold.
    const residentBound = process.env.STROVIK_THREAD_SANITIZER ? Infinity : 24 * MB;
    assert.ok(heap < 4 * MB && rss < residentBound,
      `heap +${(heap / MB).toFixed(1)} MB, resident +${(rss / MB).toFixed(1)} MB`);
  } finally {
    fs.rmSync(cache, { recursive: true, force: true });
  }
}

// Page content as a sink is given it: bytes no text decoder would take, and
// bytes that happen to be well-formed UTF-8; both reach JS one character per
// byte.
const binaryPage = Buffer.from([0x46, 0x57, 0x53, 0, 7, 0xff, 0x80, 0xc3]);
const utf8Page = Buffer.from('pages/Grüße\u0000页.png', 'utf8');

module.exports = {
  loadModule, loadHooks, loadWithHost, until, settle, callRecorder, checkSinkTable, checkSinkCyclesHoldMemory,
  checkRoundsHoldWhatOneHolds, errorLines, binaryPage, utf8Page,
};
