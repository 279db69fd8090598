'use strict';
// The demo's JS side: a recorded session made by the tests' generator,
// served by nginx on loopback, played through the module "RAVLO" with the
// tests' page host, so that its canvas can be read back; then the
// session's first document page opened with the document player.
//
//   node scripts/demo.js <output folder>
//
// The environment names the add-on (STROVIK_JS_HOST) and the tests' page
// writer (STROVIK_DOC_PAGES); STROVIK_AUDIO_OUT names the WAV file the audio
// renderer plays into.
const fs = require('node:fs');
const path = require('node:path');
const support = path.join(__dirname, '../tests/js/support');
const { loadWithHost, until, callRecorder } = require(path.join(support, 'strovik'));
const { startNginx, startServiceDouble, makeRecording, ownLoopbackAddress } = require(path.join(support, 'peers'));
const { writePng } = require(path.join(support, 'png'));
const { makeDocPages, drawPage } = require(path.join(support, 'doc_pages'));

const [out] = process.argv.slice(2);
const SNAPSHOT_TIMES = [1000, 3000, 5000];
const WAV_HEADER_BYTES = 44;
const PICTURES_AFTER_STOP_MS = 30000;
// Past the session's end: its last audio frame and the late pulls of a busy
// machine's audio thread.
const SOUND_MARGIN_MS = 300;
// A second of video: far more than are drawn before JS hears of the first.
const KEPT_PICTURES = 25;
const written = [];
const snapshotName = (time) => `canvas-${time / 1000}s.png`;

// Prints each session event; media time stamps only move the progress.
function sessionSink(progress) {
  const shown = (value) => (Buffer.isBuffer(value) ? `<${value.length} bytes>` : JSON.stringify(value));
  const { calls, sink } = callRecorder((name, args) => {
    if (name === 'OnVideoTimeStamp') progress.video(args[0]);
    else if (name === 'OnAudioTimeStamp') progress.audio(args[0]);
    else if (name !== 'OnReportDataTracking') console.log(`  event ${name}(${args.map(shown).join(', ')})`);
    // The last line says where the time heard ended, not where a timer last looked.
    if (name === 'OnStop') progress.stop();
  });
  return { sink, events: calls };
}

function snapshot(frame, name) {
  const file = path.join(out, name);
  writePng(file, frame);
  written.push(file);
}

async function playSession(RAVLO, host, url, alb) {
  let total = 0;
  let pictures = 0;
  let audioPackets = 0;
  let heard = 0;
  let heardAt = 0;
  let previous = null;
  let timer = null;
  const pending = [...SNAPSHOT_TIMES];
  const progress = {
    // Picture n is the canvas's swap n. JS hears of it after the swap, when
    // later pictures may have been drawn too: the canvas keeps the last few.
    // A snapshot is taken once a picture of its time or later has been
    // drawn, of that picture or the one before, whichever is nearer its time.
    video(time) {
      const picture = { time, swap: ++pictures };
      while (pending.length > 0 && time >= pending[0]) {
        const due = pending.shift();
        const { time: shown, swap } = previous && due - previous.time < time - due ? previous : picture;
        const frame = host.presented(swap);
        if (frame.presents !== swap) {
          console.log(`  no snapshot ${snapshotName(due)}: the canvas no longer keeps the picture of ${shown} ms`);
          continue;
        }
        snapshot(frame, snapshotName(due));
        console.log(`  snapshot ${snapshotName(due)}: the picture of ${(shown / 1000).toFixed(2)} s`);
      }
      previous = picture;
    },
    audio(time) {
      ++audioPackets;
      heard = Math.max(heard, time);
      heardAt = Date.now();
    },
    line() {
      total = sessionLength();
      console.log(`  progress ${(heard / 1000).toFixed(1)} of ${(total / 1000).toFixed(1)} s:` +
        ` ${pictures} pictures drawn, ${audioPackets} audio packets played`);
    },
    stop() {
      clearInterval(timer);
      progress.line();
    },
  };
  const { sink, events } = sessionSink(progress);
  const cache = path.join(out, 'cache');
  fs.mkdirSync(cache, { recursive: true });
  const player = RAVLO.CreatePlayer(1, 2, 'demo', alb, cache, '', '', false);
  host.createPageSurface(160, 120, 'demo-video', KEPT_PICTURES);
  RAVLO.OPxPlay(player, url, true, 'demo-1', 'demo', 0, false, '', false, 2, sink);
  RAVLO.SetVodCanvasid(player, 'demo-video');
  const sessionLength = () => (events.find(([name]) => name === 'OnInit') || [])[3] || 0;
  timer = setInterval(() => progress.line(), 1000);
  try {
    const failed = ([name, result]) => name === 'OnInit' && result !== 0;
    await until(() => events.some((event) => event[0] === 'OnStop' || failed(event)), 'the end of the session', 120000);
    if (events.some(failed)) throw new Error('the session could not be opened');
    // The player stops once the session's last sound has left the output's
    // queue; the pictures are decoded on a thread of their own and, on a
    // busy machine, come seconds later.
    await until(() => pending.length === 0, 'the pictures due', PICTURES_AFTER_STOP_MS).catch(() => {});
    // The sound queued by then plays on in real time, to the session's end.
    const toPlay = sessionLength() - heard - (Date.now() - heardAt) + SOUND_MARGIN_MS;
    if (toPlay > 0) await new Promise((resolve) => setTimeout(resolve, toPlay));
  } finally {
    clearInterval(timer);
    RAVLO.DestroyOfflinePlayer(player);
    host.destroyPageSurface();
  }
  if (pending.length > 0) {
    const missing = pending.map(snapshotName).join(', ');
    throw new Error(`no picture of ${pending[0] / 1000} s or later was drawn: ${missing} not written`);
  }
  return events.find(([name]) => name === 'OnPageAnimations' || name === 'OnPage');
}

// Fails unless every output the demo promises was written: the snapshots,
// the page picture and the audio (whose WAV header alone means no sound).
function checkWritten() {
  const outputs = [...SNAPSHOT_TIMES.map(snapshotName), 'page-1.png']
    .map((name) => [path.join(out, name), 0]);
  if (process.env.STROVIK_AUDIO_OUT) outputs.push([process.env.STROVIK_AUDIO_OUT, WAV_HEADER_BYTES]);
  const missing = outputs.filter(([file, empty]) => !fs.existsSync(file) || fs.statSync(file).size <= empty);
  if (missing.length > 0) throw new Error(`not written: ${missing.map(([file]) => path.basename(file)).join(', ')}`);
}

async function main() {
  const served = path.join(out, 'served');
  const recording = makeRecording(path.join(served, 'www/rec'), 'numbered');
  const pages = makeDocPages(path.join(out, 'pages'));
  // The first page as a real document page; the picture page by the index's name.
  fs.copyFileSync(pages('page.swf'), path.join(recording, 'p1.swf'));
  fs.renameSync(path.join(recording, 'p2.png.1'), path.join(recording, 'p2.png'));
  console.log(`recorded session written to ${recording}`);

  const nginx = await startNginx(served);
  const doubleHost = ownLoopbackAddress();
  const { double, port } = await startServiceDouble(doubleHost,
    { http: { '/albcmd/vodreport': [{ body: '<ReportResult sessionid="1"/>' }] } }, out);
  const stop = () => { nginx.stop(); double.kill(); };
  process.on('exit', stop);
  const url = nginx.url('/rec/record.xml');
  console.log(`nginx serves it as ${url}; the service double answers on ${doubleHost}:${port}`);

  const { RAVLO, host } = loadWithHost();
  // I420 pictures, 16 kHz mono audio, pages by their content names.
  RAVLO.InitEnv(true, 3, 0, 0, true, 0);
  const heartbeat = setInterval(() => RAVLO.OpHeartBeat(), 10);
  try {
    console.log('playing through RAVLO.OPxPlay:');
    const page = await playSession(RAVLO, host, url, `http://${doubleHost}:${port}/`);
    if (!page) throw new Error('the session showed no document page');
    console.log(`opening its first document page (${page[2].length} bytes) through RAVLO.OpenFileData`);
    const frame = await drawPage(RAVLO, host, (handle) => RAVLO.OpenFileData(handle, page[2], '', 1));
    snapshot(frame, 'page-1.png');
  } finally {
    clearInterval(heartbeat);
    RAVLO.ClearEnv();
    stop();
  }
  checkWritten();
  console.log(`outputs in ${out}:`);
  for (const file of [...written, process.env.STROVIK_AUDIO_OUT, process.env.STROVIK_LOG_FILE].filter(Boolean)) {
    console.log(`  ${path.relative(out, file)}`);
  }
}

main().catch((error) => {
  console.error(`demo failed: ${error.message}`);
  process.exit(1);
});
