'use strict';
// An application opens the pages the recorded-session player hands out in
// the document player: in data mode a page's bytes (here a page carrying
// every byte value, in a tag the engine skips), in name mode the path of the
// file the player cached.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { setUpHandedOutPages, openHandedOutPages } = require('./support/doc_pages');
const { startNginx, makeRecording } = require('./support/peers');

const { RAVLO, host, pages, folder } = setUpHandedOutPages(test);

test('a page the recorded-session player hands out opens in the document player', async () => {
  const root = path.join(folder, 'recorded');
  const recording = makeRecording(path.join(root, 'www/rec'), 'single');
  fs.copyFileSync(pages('bytes.swf'), path.join(recording, 'p1.swf'));
  const server = await startNginx(root);
  try {
    await openHandedOutPages(RAVLO, host, pages, folder, (byData, cache, sink) => {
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
