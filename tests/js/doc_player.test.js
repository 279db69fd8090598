'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { loadWithHost, until, settle } = require('./support/strovik');
const { makeDocPages, drawPage, assertDrawnAs } = require('./support/doc_pages');

const { RAVLO, host } = loadWithHost();

// Pages, the raster the player draws of page.swf here, and the callbacks of
// the animated page's walk, made once for the file.
const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'strovik-doc-'));
const page = makeDocPages(folder);
test.after(() => fs.rmSync(folder, { recursive: true, force: true }));

// A JS sink that records the calls it receives, "OnOpenComplete" with its number.
function recordingSink() {
  const calls = [];
  const sink = {};
  for (const name of ['OnBeginDraw', 'OnSetTimer', 'OnKillTimer', 'NeedDraw', 'OnOutputLog']) {
    sink[name] = (...args) => calls.push([name, args.length]);
  }
  sink.OnOpenComplete = (n) => calls.push([`OnOpenComplete ${n}`, 1]);
  return { calls, sink };
}

test('functions check their arguments and handles', () => {
  const { sink } = recordingSink();
  const handle = RAVLO.CreateSwfPlayer(sink);
  assert.notStrictEqual(handle, 0);
  const unknown = handle + 8;
  const cases = [
    // A sink that is not an object is refused, and no player is left behind.
    ['CreateSwfPlayer', [], 0], ['CreateSwfPlayer', [5], 0], ['CreateSwfPlayer', [null], 0],
    ['CreateSwfPlayer', [() => {}], 0],
    ['DestorySwfPlayer', [], 0], ['DestorySwfPlayer', [0], 1], ['DestorySwfPlayer', [unknown], 1],
    ['InitRender', [], -1], ['InitRender', [0, 'x'], 1], ['InitRender', [handle, 'x'], 1],
    ['IsFileLoad', [0], 0], ['IsFileLoad', [unknown], 0], ['IsFileLoad', [handle], 0],
    ['ReOpenFile', [handle], 0],
    ['OpenFile', [handle, page('page.swf')], 0], ['OpenFile', [unknown, page('page.swf'), '', 5], 0],
    ['OpenFile', [handle, page('missing.swf'), '', 5], 0],
    ['GetFrameCount', [0], 1], ['GetTriger', [0], 1], ['GetTriger', [unknown], 1],
    ['GotoAnimation', [handle, 3], 0], ['GotoAnimation', [handle, 3, true], 1],
    ['LockAspectRatio', [handle], 0], ['LockAspectRatio', [handle, true], 1],
    ['SetBkColor', [handle], 1], ['CloseFile', [handle], 1], ['SetLimitTextureCount', [handle, 10], 1],
    ['EnableBitmapFont', [handle, false], 1], ['NextAnimation', [unknown], 1],
  ];
  for (const [name, args, expected] of cases) {
    assert.strictEqual(RAVLO[name](...args), expected, `${name}(${args.join(', ')})`);
  }
  assert.strictEqual(RAVLO.DestorySwfPlayer(handle), 1);
  assert.strictEqual(RAVLO.IsFileLoad(handle), 0, 'a destroyed handle is unknown');
});

test('an opened page is drawn as the player draws it natively, and the sink hears of it', async () => {
  host.createPageSurface(400, 300);
  const { calls, sink } = recordingSink();
  const handle = RAVLO.CreateSwfPlayer(sink);
  RAVLO.SetBkColor(handle, 255, 255, 255);
  assert.strictEqual(RAVLO.OpenFile(handle, page('page.swf'), '', 5), 1);
  assert.strictEqual(RAVLO.IsFileLoad(handle), 1);
  assert.strictEqual(RAVLO.Draw(handle), 1);
  await until(() => calls.some(([name]) => name === 'OnOpenComplete 5'), 'OnOpenComplete');
  await until(() => calls.filter(([name]) => name === 'OnBeginDraw').length === 2, 'both draw calls');
  assert.ok(calls.every(([name, count]) => count === (name.startsWith('OnOpenComplete') ? 1 : 0)),
    'only OnOpenComplete has an argument');

  assertDrawnAs(host.presented(), page('page.rgba'));
  RAVLO.DestorySwfPlayer(handle);
  host.destroyPageSurface();
});

test('page bytes open from a Buffer, a typed array or a string of one character per byte', async () => {
  // A page carrying every byte value, in a tag the engine skips.
  const bytes = fs.readFileSync(page('bytes.swf'));
  for (const form of [bytes, new Uint8Array(bytes), bytes.toString('latin1')]) {
    assertDrawnAs(await drawPage(RAVLO, host, (handle) => RAVLO.OpenFileData(handle, form, '', 9)), page('bytes.rgba'));
  }
  const { calls, sink } = recordingSink();
  const handle = RAVLO.CreateSwfPlayer(sink);
  assert.strictEqual(RAVLO.OpenFileData(handle, fs.readFileSync(page('animated.swf')),
    fs.readFileSync(page('animated.xml'), 'utf8'), 9), 1);
  assert.strictEqual(RAVLO.GetFrameCount(handle), 4);
  await until(() => calls.some(([name]) => name === 'OnOpenComplete 9'), 'OnOpenComplete');
  RAVLO.DestorySwfPlayer(handle);
});

test('walking the steps of an animated page gives the native callbacks, in order', async () => {
  const expected = fs.readFileSync(page('animated.calls'), 'utf8').trim().split('\n');
  const { calls, sink } = recordingSink();
  const handle = RAVLO.CreateSwfPlayer(sink);
  assert.strictEqual(RAVLO.OpenFile(handle, page('animated.swf'), page('animated.xml'), 7), 1);
  RAVLO.NextAnimation(handle);
  RAVLO.NextAnimation(handle);
  RAVLO.GotoAnimation(handle, 1, false);
  RAVLO.GotoAnimation(handle, 0, true);
  // Destroyed with its calls still queued: they arrive at the JS object.
  RAVLO.DestorySwfPlayer(handle);
  await until(() => calls.length >= expected.length, 'the queued calls');
  await settle(50);
  assert.deepStrictEqual(calls.map(([name]) => name), expected);
  assert.ok(expected.includes('OnSetTimer') && expected.includes('OnKillTimer'));
});
