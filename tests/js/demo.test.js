'use strict';
// The README's first command past its build: scripts/demo.js plays the
// demo's recorded session through the module and opens the first document
// page the session hands out, as an application would. Its outputs must
// show the session: the canvas its video at the snapshots' times, the WAV
// its whole tone, the page picture its first page, opened from what the
// player handed out.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync, spawnSync } = require('node:child_process');
const { readPng } = require('./support/png');
const { assertDrawnAs } = require('./support/doc_pages');

// What demo.js plays: the tests' recording "numbered" (make_recording.py),
// 6 s of ffmpeg's 160 x 120 test pattern at 25 pictures a second, each
// carrying its number, with a 440 Hz tone in AAC packets of 1024 samples at
// 44.1 kHz, its audio played as 16 kHz mono (the demo's environment).
const [WIDTH, HEIGHT] = [160, 120];
const PICTURE_MS = 40;
const TONE_HZ = 440;
const AUDIO_PACKET_SECONDS = 1024 / 44100;
const SAMPLE_RATE = 16000;
const SNAPSHOT_SECONDS = [1, 3, 5];
// Sound, not the quiet of a gap: the tone is about 2900.
const SOUNDING_RMS = 1000;
const SOUND_BLOCK = SAMPLE_RATE / 50;
// The tone's length as heard: its 20-ms blocks, the first and last of which
// may hold only a part of it, and the codec's fade at each end.
const SOUNDING_TOLERANCE_S = 0.1;
const PITCH_TOLERANCE_HZ = 2;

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

// A 16-bit PCM WAV file's format and samples, every size and rate in its
// header checked against the others and against the bytes the file holds.
function readWav(file) {
  const wav = fs.readFileSync(file);
  assert.deepStrictEqual([wav.toString('ascii', 0, 4), wav.toString('ascii', 8, 12)], ['RIFF', 'WAVE'],
    `${file}: a WAV file`);
  assert.strictEqual(wav.readUInt32LE(4), wav.length - 8, `${file}: the RIFF size, the bytes after it`);
  let format = null;
  let data = null;
  for (let at = 12; at + 8 <= wav.length;) {
    const [id, size] = [wav.toString('ascii', at, at + 4), wav.readUInt32LE(at + 4)];
    const body = wav.subarray(at + 8, at + 8 + size);
    // The sound ends the file: its chunk's size must say where.
    assert.strictEqual(size, id === 'data' ? wav.length - at - 8 : body.length,
      `${file}: the "${id}" chunk's size, the bytes it holds`);
    if (id === 'fmt ') {
      format = {
        encoding: body.readUInt16LE(0), channels: body.readUInt16LE(2), rate: body.readUInt32LE(4),
        byteRate: body.readUInt32LE(8), blockAlign: body.readUInt16LE(12), bits: body.readUInt16LE(14),
      };
    } else if (id === 'data') {
      data = body;
    }
    at += 8 + size + (size & 1);
  }
  assert.ok(format && data, `${file}: a "fmt " and a "data" chunk`);
  const blockAlign = (format.channels * format.bits) / 8;
  assert.deepStrictEqual(format, {
    encoding: 1, channels: 1, rate: SAMPLE_RATE, byteRate: SAMPLE_RATE * blockAlign, blockAlign, bits: 16,
  }, `${file}: 16-bit mono PCM at ${SAMPLE_RATE} Hz`);
  assert.strictEqual(data.length % blockAlign, 0, `${file}: whole samples`);
  return Array.from({ length: data.length / 2 }, (_, i) => data.readInt16LE(2 * i));
}

// How long the samples sound, in 20-ms blocks, and their pitch: the median
// time between rising zero crossings (placed between two samples by their
// values), which the gaps of a pause or a loss leave as it is.
function listen(samples) {
  let sounding = 0;
  for (let at = 0; at + SOUND_BLOCK <= samples.length; at += SOUND_BLOCK) {
    let energy = 0;
    for (let i = at; i < at + SOUND_BLOCK; ++i) energy += samples[i] * samples[i];
    if (Math.sqrt(energy / SOUND_BLOCK) >= SOUNDING_RMS) ++sounding;
  }
  const rising = [];
  for (let i = 1; i < samples.length; ++i) {
    if (samples[i - 1] < 0 && samples[i] >= 0) rising.push(i - 1 + samples[i - 1] / (samples[i - 1] - samples[i]));
  }
  const periods = rising.slice(1).map((at, i) => at - rising[i]).sort((a, b) => a - b);
  return { seconds: (sounding * SOUND_BLOCK) / SAMPLE_RATE, pitch: SAMPLE_RATE / periods[periods.length >> 1] };
}

// The WAV holds the tone, as long as the audio packets the player played,
// at its pitch.
function assertHoldsTone(file, audioPackets) {
  const { seconds, pitch } = listen(readWav(file));
  const played = audioPackets * AUDIO_PACKET_SECONDS;
  assert.ok(Math.abs(seconds - played) <= SOUNDING_TOLERANCE_S,
    `${file}: ${seconds} s of sound; the player played ${audioPackets} packets, ${played.toFixed(2)} s`);
  assert.ok(Math.abs(pitch - TONE_HZ) <= PITCH_TOLERANCE_HZ, `${file}: a tone of ${pitch.toFixed(1)} Hz`);
}

// The page demo.js opened is the first page the player handed out, byte
// for byte (the witness removed every other copy of it once handed out).
function assertOpensPageHandedOut({ handedOut, opened }) {
  assert.ok(handedOut.length > 0, 'the player handed out no page');
  const [first] = handedOut;
  const describe = ({ method, file, bytes }) =>
    `${method}${file ? ` of ${file}` : ''} (${Buffer.from(bytes, 'base64').length} bytes)`;
  assert.deepStrictEqual(opened.map(({ bytes }) => bytes), [first.bytes],
    `demo.js opened ${opened.map(describe).join(', ') || 'nothing'}, not the page handed out: ${describe(first)}`);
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
      assertOpensPageHandedOut(witnessed);
      assert.strictEqual(run.status, 0, 'demo.js failed');
      const pictures = sessionPictures(path.join(out, 'served/www/rec/main.flv'));
      for (const seconds of SNAPSHOT_SECONDS) {
        assertShowsVideo(path.join(out, `canvas-${seconds}s.png`), seconds, pictures, witnessed.pictures);
      }
      assertDrawnAs(readPng(path.join(out, 'page-1.png')), path.join(out, 'pages/page.rgba'));
      assertHoldsTone(path.join(out, 'audio.wav'), witnessed.audioPackets);
    } catch (error) {
      error.message += `\ndemo.js said:\n${run.stdout}${run.stderr}`;
      throw error;
    }
  } finally {
    fs.rmSync(out, { recursive: true, force: true });
  }
});
