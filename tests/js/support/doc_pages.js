'use strict';
// Document pages for the JS tests (and the demo): the fixtures the page
// writer of the tests makes, a page drawn by the document player on the page
// host's surface, and the pages the players hand out, opened as an
// application opens them.
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { callRecorder, loadWithHost, until } = require('./strovik');

// Writes the fixtures into `folder`: page.swf, bytes.swf (the same page
// carrying every byte value in a tag the engine skips), animated.swf with
// animated.xml and animated.calls, and the raster the player draws of each
// static page here (page.rgba, bytes.rgba). Returns a function naming them.
function makeDocPages(folder) {
  fs.mkdirSync(folder, { recursive: true });
  execFileSync(process.env.STROVIK_DOC_PAGES, [folder]);
  return (name) => path.join(folder, name);
}

// Draws a host makes of a page before it gives up on the page's asking for
// more: a large picture takes a frame or two.
const kMostDraws = 10;

// Opens a page with `open(handle)` in a new document player on a 400 x 300
// page surface, draws it as a host does, again while a draw asks for the
// next ("NeedDraw": a picture still to be made), and resolves with the
// surface as presented.
async function drawPage(RAVLO, host, open) {
  host.createPageSurface(400, 300);
  const { calls, sink, named } = callRecorder();
  const handle = RAVLO.CreateSwfPlayer(sink);
  try {
    RAVLO.SetBkColor(handle, 255, 255, 255);
    if (open(handle) !== 1) {
      throw new Error('the document player refused the page');
    }
    for (let draws = 1; ; ++draws) {
      RAVLO.Draw(handle);
      // A draw's calls come together: "OnBeginDraw" as it begins and as it
      // ends, then its "NeedDraw" if it asks for the next.
      await until(() => named('OnBeginDraw').length >= 2 * draws, 'the page drawn');
      const ended = calls.findLastIndex(([name]) => name === 'OnBeginDraw');
      if (!calls.slice(ended).some(([name]) => name === 'NeedDraw')) {
        break;
      }
      if (draws === kMostDraws) {
        throw new Error(`the page asked for a draw after each of ${draws}`);
      }
    }
    return host.presented();
  } finally {
    RAVLO.DestorySwfPlayer(handle);
    host.destroyPageSurface();
  }
}

// The frame holds the raster (a file the page writer made), to within the
// rounding of another draw, and is not blank.
function assertDrawnAs(frame, rasterFile) {
  const expected = fs.readFileSync(rasterFile);
  assert.deepStrictEqual([frame.width, frame.height, frame.rgba.length], [400, 300, expected.length]);
  let largest = 0;
  let coloured = 0;
  for (let i = 0; i < expected.length; ++i) {
    largest = Math.max(largest, Math.abs(frame.rgba[i] - expected[i]));
    if (i % 4 === 0 && frame.rgba[i] !== frame.rgba[i + 1]) ++coloured;
  }
  assert.ok(largest <= 2, `largest channel difference ${largest}`);
  assert.ok(coloured > 1000, 'the page is not blank');
}

// How an application opens a page a player handed out, after checking it:
// in data mode the page's bytes (those of pageFile, one character each) go
// to "OpenFileData"; in name mode the path (of a file in the player's cache
// folder that holds them) goes to "OpenFile".
function handedOutPageOpener(RAVLO, handedOut, { byData, pageFile, cache }) {
  const bytes = fs.readFileSync(pageFile);
  if (byData) {
    assert.ok(handedOut === bytes.toString('latin1'), 'the page\'s bytes, one character each');
    return (handle) => RAVLO.OpenFileData(handle, handedOut, '', 1);
  }
  assert.ok(handedOut.startsWith(cache + path.sep) && fs.readFileSync(handedOut).equals(bytes),
    `${handedOut} is the cached page`);
  return (handle) => RAVLO.OpenFile(handle, handedOut, '', 1);
}

// What an application does with the pages a player hands out, in data mode
// and in name mode: `start(byData, cache, sink)` makes a player play into
// the sink (its cache a new folder of `folder`, named in Chinese and German)
// and says which method brings the page and how to destroy the player; the
// first page that comes must open and draw as pages('bytes.swf') does.
async function openHandedOutPages(RAVLO, host, pages, folder, start) {
  for (const byData of [true, false]) {
    const cache = fs.mkdtempSync(path.join(folder, '页面-Grüße-'));
    const { sink, named } = callRecorder();
    const { method, destroy } = start(byData, cache, sink);
    try {
      await until(() => named(method).length > 0, method);
    } finally {
      destroy();
    }
    const [, , handedOut] = named(method)[0];
    const open = handedOutPageOpener(RAVLO, handedOut, { byData, pageFile: pages('bytes.swf'), cache });
    assertDrawnAs(await drawPage(RAVLO, host, open), pages('bytes.rgba'));
  }
}

// A test file of pages the players hand out: the module with its page
// host, documents as SWF pages, the page fixtures in a folder of the file's
// own and the heartbeat, all undone after the file's tests.
function setUpHandedOutPages(test) {
  const { RAVLO, host } = loadWithHost();
  RAVLO.InitEnv(true, 3, 0, 0, true, 0);
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'strovik-pages-'));
  const pages = makeDocPages(path.join(folder, 'pages'));
  const heartbeat = setInterval(() => RAVLO.OpHeartBeat(), 10);
  test.after(() => {
    clearInterval(heartbeat);
    RAVLO.ClearEnv();
    fs.rmSync(folder, { recursive: true, force: true });
  });
  return { RAVLO, host, pages, folder };
}

module.exports = { makeDocPages, drawPage, assertDrawnAs, setUpHandedOutPages, openHandedOutPages };
