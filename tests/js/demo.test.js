'use strict';
// The README's first command past its build: scripts/demo.js plays the
// demo's recorded session through the module and opens the first document
// page the session hands out, as an application would. Its outputs must
// show the session: the canvas its video at the snapshots' times, the WAV
// its whole sound, the page picture its first page, opened from what the
// player fetched and handed out.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync, spawnSync } = require('node:child_process');
const { readPng } = require('./support/png');
const { readWav } = require('./support/wav');
const { assertDrawnAs } = require('./support/doc_pages');

// What demo.js plays: the tests' recording "numbered" (make_recording.py),
// 6 s of ffmpeg's 160 x 120 test pattern at 25 pictures a second, each
// carrying its number, with a 440 Hz tone in AAC packets of 1024 samples at
// 44.1 kHz, the first of them the encoder's silent priming, its audio played
// as 16 kHz mono (the demo's environment).
const [WIDTH, HEIGHT] = [160, 120];
const PICTURE_MS = 40;
const TONE_HZ = 440;
const AUDIO_PACKET_SECONDS = 1024 / 44100;
const SAMPLE_RATE = 16000;
const SNAPSHOT_SECONDS = [1, 3, 5];
// The tone's samples reach about 4000; the codec's own noise stays far below.
const SOUNDING = 1000;
// The sound's length: a quarter packet either way for where the codec lets
// the tone begin and end.
const LENGTH_TOLERANCE_S = AUDIO_PACKET_SECONDS / 4;
const PITCH_TOLERANCE = 0.001;
// Each period of the tone, a sample either way: the codec's rounding moves
// a crossing by less; a gap, a click or a lost sample by more.
const PERIOD_TOLERANCE = 1;
// The sound begins in the WAV (the renderer starts at the player's OnInit)
// at most this long after the player handed it over, later than the
// session's sound does: how long the player took to have it is the
// machine's pace, a busy one's most of all.
const FIRST_SOUND_S = 0.3;
// The encoder's first packets at this rate bend the tone's first periods
// by more than a sample (ffmpeg decodes them so too).
const CODEC_START_S = 3 * AUDIO_PACKET_SECONDS;
// The library's HTTP client names itself so (http/http_client.cpp).
const LIBRARY_AGENT = 'Mozilla/5.0 (Linux; U; Android 4.4.4; zh-cn; MI NOTE LTE Build/KTU84P)';

// The session's pictures as RGB, decoded by ffmpeg from the file served.
// ffmpeg is not ours to check: it runs without the sanitizer runtime this
// test's node was started with (ThreadSanitizer reports its decoding threads).
function sessionPictures(flv) {
  const { LD_PRELOAD, ...env } = process.env;
  const rgb = execFileSync('ffmpeg', ['-nostdin', '-v', 'error', '-i', flv, '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'],
    { env, maxBuffer: 64 * 1024 * 1024 });
  const size = WIDTH * HEIGHT * 3;
  return Array.from({ length: rgb.length / size }, (_, i) => rgb.subarray(i * size, (i + 1) * size));
}

// The recording's sound in seconds: its audio packets in the file served.
function recordingSeconds(flv) {
  const { LD_PRELOAD, ...env } = process.env;
  const packets = execFileSync('ffprobe', ['-v', 'error', '-select_streams', 'a', '-count_packets',
    '-show_entries', 'stream=nb_read_packets', '-of', 'csv=p=0', flv], { env, encoding: 'utf8' });
  return Number(packets) * AUDIO_PACKET_SECONDS;
}

// Mean difference per channel between an RGBA canvas and an RGB picture.
function difference(canvas, picture) {
  let sum = 0;
  for (let pixel = 0; pixel < picture.length / 3; ++pixel) {
    for (let c = 0; c < 3; ++c) sum += Math.abs(canvas[pixel * 4 + c] - picture[pixel * 3 + c]);
  }
  return sum / picture.length;
}

// The number a picture of the recording carries across its top: two rows
// of eight 20 x 8 cells, white or black, its bits lowest first and then
// their complement. Undefined where the rows do not complement each other.
function pictureNumber({ width, rgba }) {
  const bit = (cell, row) => {
    const at = ((row * 8 + 4) * width + cell * 20 + 10) * 4;
    return rgba[at] + rgba[at + 1] + rgba[at + 2] > 3 * 128 ? 1 : 0;
  };
  let number = 0;
  for (let cell = 0; cell < 8; ++cell) {
    if (bit(cell, 0) === bit(cell, 1)) return undefined;
    number |= bit(cell, 0) << cell;
  }
  return number;
}

// The canvas shows the picture of its time, one picture either way: of the
// pictures the player drew (their times in `drawn`; a busy player leaves
// some out), the one nearest that time. The number it carries says which,
// and the whole canvas is that picture as ffmpeg decodes it.
function assertShowsVideo(file, seconds, pictures, drawn) {
  const canvas = readPng(file);
  assert.deepStrictEqual([canvas.width, canvas.height], [WIDTH, HEIGHT], `${file}: the video's size`);
  const colours = new Set();
  for (let i = 0; i < canvas.rgba.length; i += 4) {
    colours.add(((canvas.rgba[i] >> 4) << 8) | ((canvas.rgba[i + 1] >> 4) << 4) | (canvas.rgba[i + 2] >> 4));
  }
  assert.ok(colours.size > 8, `${file}: ${colours.size} colours, not a picture`);
  const shown = pictureNumber(canvas);
  assert.ok(shown !== undefined && shown < pictures.length, `${file}: no picture number of the session`);
  assert.ok(drawn.length > 0, 'the player drew no picture');
  const due = seconds * 1000;
  const nearest = drawn.reduce((best, time) => (Math.abs(time - due) < Math.abs(best - due) ? time : best));
  assert.ok(Math.abs(shown * PICTURE_MS - due) <= Math.abs(nearest - due) + PICTURE_MS,
    `${file}: shows picture ${shown} (${shown * PICTURE_MS} ms); the picture drawn nearest ${due} ms is of ${nearest}`);
  const off = difference(canvas.rgba, pictures[shown]);
  assert.ok(off < 10, `${file}: differs from the session's picture ${shown} by ${off.toFixed(1)}`);
}

// The samples of a 16-bit mono PCM WAV file at the demo's rate.
function readMonoWav(file) {
  const { format, samples } = readWav(file);
  const blockAlign = (format.channels * format.bits) / 8;
  assert.deepStrictEqual(format, {
    encoding: 1, channels: 1, rate: SAMPLE_RATE, byteRate: SAMPLE_RATE * blockAlign, blockAlign, bits: 16,
  }, `${file}: 16-bit mono PCM at ${SAMPLE_RATE} Hz`);
  return samples;
}

// The tone as heard: where it sounds (from the first sample of the tone to
// the last), its rising zero crossings there (placed between two samples by
// their values) and the periods between them.
function listen(samples) {
  const first = samples.findIndex((sample) => Math.abs(sample) >= SOUNDING);
  let last = samples.length - 1;
  while (last > first && Math.abs(samples[last]) < SOUNDING) --last;
  const rising = [];
  for (let i = Math.max(first, 1); i <= last; ++i) {
    if (samples[i - 1] < 0 && samples[i] >= 0) rising.push(i - 1 + samples[i - 1] / (samples[i - 1] - samples[i]));
  }
  const periods = rising.slice(1).map((at, i) => ({ at: rising[i] / SAMPLE_RATE, samples: at - rising[i] }));
  return { start: first / SAMPLE_RATE, seconds: (last + 1 - first) / SAMPLE_RATE, rising, periods };
}

// The WAV holds the session's sound: from its start as the session's sound
// starts (its silent first packet in), no gap or click anywhere (every
// period within a sample of the tone's, past the codec's bent start), the
// tone's pitch over the whole file, and as long as the recording's sound
// less its silent first packet. Every finding is named, the cause among
// them.
function assertHoldsSession(file, recorded, soundHandedS) {
  const { start, seconds, rising, periods } = listen(readMonoWav(file));
  assert.ok(rising.length > 1, `${file}: no tone`);
  const findings = [];
  if (start > AUDIO_PACKET_SECONDS + soundHandedS + FIRST_SOUND_S) {
    findings.push(`the sound begins ${start.toFixed(3)} s into the WAV, more than ${FIRST_SOUND_S} s after the ` +
      `session's (${AUDIO_PACKET_SECONDS.toFixed(3)} s) and the player's handing it over ` +
      `(${soundHandedS.toFixed(3)} s)`);
  }
  const period = SAMPLE_RATE / TONE_HZ;
  const broken = periods.filter(({ at, samples }) =>
    at >= start + CODEC_START_S && Math.abs(samples - period) > PERIOD_TOLERANCE);
  if (broken.length > 0) {
    const shown = broken.slice(0, 5).map(({ at, samples }) => `${samples.toFixed(1)} samples at ${at.toFixed(3)} s`);
    findings.push(`the tone breaks off or jumps ${broken.length} times (a drop-out or a click): periods of ` +
      `${shown.join(', ')}${broken.length > shown.length ? ', ...' : ''}, not ${period.toFixed(1)}`);
  }
  // Over the whole file less the breaks found above.
  const whole = periods.filter((each) => !broken.includes(each));
  const pitch = (whole.length * SAMPLE_RATE) / whole.reduce((sum, { samples }) => sum + samples, 0);
  if (Math.abs(pitch / TONE_HZ - 1) > PITCH_TOLERANCE) {
    findings.push(`the tone reads ${pitch.toFixed(2)} Hz over the whole file, not ${TONE_HZ} Hz within ` +
      `${PITCH_TOLERANCE * 100} % (samples lost or added)`);
  }
  const expected = recorded - AUDIO_PACKET_SECONDS;
  if (Math.abs(seconds - expected) > LENGTH_TOLERANCE_S) {
    findings.push(`${seconds.toFixed(3)} s of sound from ${start.toFixed(3)} s, where the recording's ` +
      `${recorded.toFixed(3)} s less its silent first packet is ${expected.toFixed(3)} s ` +
      `(${seconds < expected ? 'sound missing' : 'silence or sound added'})`);
  }
  assert.deepStrictEqual(findings, [], `${file} does not hold the session's sound`);
}

// The page demo.js opened is the first page the player handed out as it
// came (the same string in data mode, the same path in name mode; the
// witness removed every other copy of its bytes once handed out), demo.js
// read no copy of it before, and its file in the player's cache folder is
// the one the player fetched: nginx served it once, to the library.
function assertOpensPageHandedOut({ handedOut, opened, caches, pageReads }, accessLog) {
  assert.ok(handedOut.length > 0, 'the player handed out no page');
  assert.deepStrictEqual(pageReads, [], 'demo.js read the page handed out itself');
  const [first] = handedOut;
  const bytes = Buffer.from(first.bytes, 'base64');
  const describe = ({ method, file, bytes: content }) =>
    `${method}${file ? ` of ${file}` : ''} (${Buffer.from(content, 'base64').length} bytes)`;
  assert.deepStrictEqual(opened.map(({ handed }) => handed), [0],
    `demo.js opened ${opened.map(describe).join(', ') || 'nothing'}, not the page handed out: ${describe(first)}`);
  const cached = caches.flatMap((folder) => fs.readdirSync(folder, { recursive: true })
    .map((name) => path.join(folder, name))
    .filter((file) => fs.statSync(file).isFile() && fs.readFileSync(file).equals(bytes)));
  assert.strictEqual(cached.length, 1, `the page handed out is in the player's cache as ${cached.join(', ') || 'nothing'}`);
  if (first.file) assert.strictEqual(first.file, cached[0], 'the page handed out by its path');
  const name = path.basename(cached[0]);
  const fetches = fs.readFileSync(accessLog, 'utf8').split('\n')
    .filter((line) => line.includes(`/${name} HTTP/`))
    .map((line) => line.slice(line.lastIndexOf(' "') + 2, -1));
  assert.deepStrictEqual(fetches, [LIBRARY_AGENT],
    `nginx served ${name} to ${fetches.map((agent) => `"${agent}"`).join(', ') || 'no one'}: only the player fetches it`);
}

test('the demo plays its recorded session and opens its first document page', () => {
  const out = fs.mkdtempSync(path.join(os.tmpdir(), 'strovik-demo-'));
  try {
    const witnessFile = path.join(out, 'witnessed.json');
    const env = {
      ...process.env, STROVIK_AUDIO_OUT: path.join(out, 'audio.wav'), STROVIK_LOG_FILE: path.join(out, 'library.log'),
      STROVIK_WITNESS_FILE: witnessFile, STROVIK_WITNESS_PAGE_COPIES: out,
    };
    const demo = path.join(process.env.STROVIK_SOURCE_DIR, 'scripts/demo.js');
    const run = spawnSync(process.execPath, ['--require', path.join(__dirname, 'support/session_witness.js'), demo, out],
      { env, encoding: 'utf8' });
    try {
      const witnessed = JSON.parse(fs.readFileSync(witnessFile, 'utf8'));
      assertOpensPageHandedOut(witnessed, path.join(out, 'served/access.log'));
      assert.strictEqual(run.status, 0, 'demo.js failed');
      const flv = path.join(out, 'served/www/rec/main.flv');
      const pictures = sessionPictures(flv);
      for (const seconds of SNAPSHOT_SECONDS) {
        assertShowsVideo(path.join(out, `canvas-${seconds}s.png`), seconds, pictures, witnessed.pictures);
      }
      assertDrawnAs(readPng(path.join(out, 'page-1.png')), path.join(out, 'pages/page.rgba'));
      assertHoldsSession(path.join(out, 'audio.wav'), recordingSeconds(flv), witnessed.soundHandedMs / 1000);
    } catch (error) {
      error.message += `\ndemo.js said:\n${run.stdout}${run.stderr}`;
      throw error;
    }
  } finally {
    fs.rmSync(out, { recursive: true, force: true });
  }
});
