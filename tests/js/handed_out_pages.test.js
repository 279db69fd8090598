'use strict';
// What an application does with the pages the players hand out: it opens
// them in the document player. In data mode a page is its bytes (here a page
// carrying every byte value, in a tag the engine skips), in name mode the
// path of the file the player cached, in a folder named in Chinese and
// German; either way it opens and draws as the page does natively.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { loadWithHost, until, callRecorder } = require('./support/strovik');
const { startNginx, makeRecording, makeBarsFlv, startServiceDouble, ownLoopbackAddress } = require('./support/peers');
const { makeDocPages, drawPage, assertDrawnAs, handedOutPageOpener } = require('./support/doc_pages');

const { RAVLO, host } = loadWithHost();
// Documents as SWF pages.
RAVLO.InitEnv(true, 3, 0, 0, true, 0);
const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'strovik-pages-'));
const pages = makeDocPages(path.join(folder, 'pages'));
const heartbeat = setInterval(() => RAVLO.OpHeartBeat(), 10);
test.after(() => {
  clearInterval(heartbeat);
  RAVLO.ClearEnv();
  fs.rmSync(folder, { recursive: true, force: true });
});

// In each mode: `start(byData, cache, sink)` makes a player play into the
// sink and says which method brings the page and how to destroy the player;
// the first page that comes is opened as an application opens it.
async function openHandedOutPages(start) {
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

test('a page the recorded-session player hands out opens in the document player', async () => {
  const root = path.join(folder, 'recorded');
  const recording = makeRecording(path.join(root, 'www/rec'), 'single');
  fs.copyFileSync(pages('bytes.swf'), path.join(recording, 'p1.swf'));
  const server = await startNginx(root);
  try {
    await openHandedOutPages((byData, cache, sink) => {
      // Nothing listens on the discard port: reports go nowhere.
      const player = RAVLO.CreatePlayer(1, 2, 'ann', 'http://127.0.0.1:9/', cache, '', '', true);
      assert.strictEqual(RAVLO.OPxPlay(player, server.url('/rec/record.xml'), byData, 'rec-1', 't1', 0, false, '',
        false, 2, sink), 0);
      return { method: 'OnPageAnimations', destroy: () => RAVLO.DestroyOfflinePlayer(player) };
    });
  } finally {
    server.stop();
  }
});

test('a page the live player hands out opens in the document player', async () => {
  const served = path.join(folder, 'served');
  fs.mkdirSync(path.join(served, 'c1'), { recursive: true });
  fs.copyFileSync(pages('bytes.swf'), path.join(served, 'c1/12_3.swf'));
  const sessionHost = ownLoopbackAddress();
  const notice = ['onImageData', 640, 480, 0, 0, 3, 12, '<slide n="3"/>', 0, 7];
  const { double, port } = await startServiceDouble(sessionHost, {
    load_balancer: [{ attributes: { result: 'succeeded', connectsvr: sessionHost, topsvr: 'top1', idcid: '5' } }],
    // Announced again once cached: a page due before its download ends is
    // handed out by its file whatever the mode.
    rtmp: [{
      join_result: 0,
      after_play: [{ media: makeBarsFlv(folder, 6) }, { wait: 1 }, { data: notice }, { wait: 3 }, { data: notice }],
    }],
    relay: { pages: served },
  }, folder);
  try {
    await openHandedOutPages((byData, cache, sink) => {
      const player = RAVLO.CreateRtmpPlayer(3, 7, 'Ann Lee', `http://${sessionHost}:${port}/`, cache, '', byData);
      // Pages come from the session's host, on the double's HTTP port.
      RAVLO.SetServerPort(player, port, 0);
      assert.strictEqual(RAVLO.Join(player, 3, 'c1', 'a b', '', false, 0, sink), 0);
      return { method: byData ? 'OnPageAnimations' : 'OnPage2', destroy: () => RAVLO.DestroyRtmpPlayer(player) };
    });
  } finally {
    double.kill();
  }
});
