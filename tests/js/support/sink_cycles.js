'use strict';
// Run by `node --expose-gc sink_cycles.js <kind> <cycles> <cache folder>`:
// makes and destroys a sink of that kind through the module's functions
// (or the test hooks, where a player costs much), cycle after cycle, and
// prints the growth of the JS heap and of the
// resident size, after collection, between a warm-up and the end.
const { loadModule, loadHooks } = require('./strovik');

const [kind, cycles, cache] = [process.argv[2], Number(process.argv[3]), process.argv[4]];
const RAVLO = loadModule();
const hooks = loadHooks();
RAVLO.InitEnv(true);
// Nothing listens on the discard port: nothing gets far.
const alb = 'http://127.0.0.1:9/';

// A sink object of some weight, so that one kept per cycle shows.
const jsSink = (i) => ({ OnJoin() {}, weight: new Array(128).fill(i) });

function livePlayer(i, withSpeaker) {
  const player = RAVLO.CreateRtmpPlayer(1, 2, 'ann', alb, cache, '', false);
  // An empty conference: refused at once, the sink made all the same.
  RAVLO.Join(player, 1, '', 'n', '', false, 0, jsSink(i));
  if (withSpeaker) {
    // An encoding no publisher takes: the speaker's sink is made, nothing is
    // started.
    RAVLO.DestroySpeaker(RAVLO.CreateSpeaker(player, 2, 'ann', alb, 0, 1, 'mp3', jsSink(i)));
  }
  RAVLO.DestroyRtmpPlayer(player);
}

const CYCLES = {
  live: (i) => livePlayer(i, false),
  speaker: (i) => livePlayer(i, true),
  // A recorded-session player takes some 10 ms to make, a document player
  // most of a millisecond: their sinks are made and deleted without one, as
  // "OPxPlay" and "DestroyOfflinePlayer", "CreateSwfPlayer" and
  // "DestorySwfPlayer" do.
  recorded: (i) => hooks.driveOfflineSink(jsSink(i), []),
  document: (i) => hooks.driveDocumentSink(jsSink(i), []),
  download: (i) => {
    RAVLO.InitDownloadService(1, 2, 'ann', alb, '', jsSink(i));
    RAVLO.ReleaseDownLoadService();
  },
};

// Lets the loop finalize what was released and the library end what it
// deletes on its main thread.
const turn = () => new Promise((resolve) => setImmediate(resolve));

async function run(count) {
  for (let i = 0; i < count; ++i) {
    CYCLES[kind](i);
    if (i % 200 === 199) {
      RAVLO.OpHeartBeat();
      await turn();
    }
  }
}

async function measure() {
  for (let i = 0; i < 3; ++i) {
    RAVLO.OpHeartBeat();
    await turn();
    global.gc();
  }
  const { heapUsed, rss } = process.memoryUsage();
  return { heapUsed, rss };
}

(async () => {
  await run(Math.min(1000, cycles));
  const before = await measure();
  await run(cycles);
  const after = await measure();
  RAVLO.ClearEnv();
  process.stdout.write(JSON.stringify({ heap: after.heapUsed - before.heapUsed, rss: after.rss - before.rss }));
})();
