'use strict';
// An application opens the pages the live player hands out in the document
// player: in data mode a page's bytes (here a page carrying every byte
// value, in a tag the engine skips), in name mode the path of the file the
// player cached.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { setUpHandedOutPages, openHandedOutPages } = require('./support/doc_pages');
const { makeBarsFlv, startServiceDouble, ownLoopbackAddress } = require('./support/peers');

const { RAVLO, host, pages, folder } = setUpHandedOutPages(test);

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
    await openHandedOutPages(RAVLO, host, pages, folder, (byData, cache, sink) => {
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
