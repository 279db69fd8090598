'use strict';
// Loads the built module and the test hooks (paths from the test's
// environment, set by ctest) and waits on conditions.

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

// Lets the event loop run for a while: only for checking that nothing comes.
const settle = (ms = 200) => new Promise((resolve) => setTimeout(resolve, ms));

module.exports = { loadModule, loadHooks, loadWithHost, until, settle, callRecorder };
