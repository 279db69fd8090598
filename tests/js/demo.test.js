'use strict';
// The README's first command past its build: scripts/demo.js plays the
// demo's recorded session through the module and opens the first document
// page the session hands out, as an application would. Its outputs must
// show the session: the canvas its video, the WAV its tone, the page picture
// its first page.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync, spawnSync } = require('node:child_process');
const { readPng } = require('./support/png');
const { assertDrawnAs } = require('./support/doc_pages');

// What demo.js plays: the tests' recording "single" (make_recording.py), 6 s
// of ffmpeg's 160 x 120 test pattern at 25 pictures a second with a 440 Hz
// tone, its audio played as 16 kHz mono (the demo's environment).
const SESSION_SECONDS = 6;
const [WIDTH, HEIGHT] = [160, 120];
const FRAME_RATE = 25;
const TONE_HZ = 440;
const SAMPLE_RATE = 16000;
const SNAPSHOT_SECONDS = [1, 3, 5];
const WAV_HEADER_BYTES = 44;
// Sound, not the quiet of a gap: the tone is about 2900.
const SOUNDING_RMS = 1000;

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

// The canvas shows the session's picture of that time or a later one (the
// snapshot is taken once a picture of that time has been drawn), not a
// picture of one colour.
function assertShowsVideo(file, seconds, pictures) {
  const canvas = readPng(file);
  assert.deepStrictEqual([canvas.width, canvas.height], [WIDTH, HEIGHT], `${file}: the video's size`);
  const colours = new Set();
  for (let i = 0; i < canvas.rgba.length; i += 4) {
    colours.add(((canvas.rgba[i] >> 4) << 8) | ((canvas.rgba[i + 1] >> 4) << 4) | (canvas.rgba[i + 2] >> 4));
  }
  assert.ok(colours.size > 8, `${file}: ${colours.size} colours, not a picture`);
  const differences = pictures.map((picture) => difference(canvas.rgba, picture));
  const closest = differences.indexOf(Math.min(...differences));
  assert.ok(differences[closest] < 10, `${file}: no picture of the session within ${differences[closest].toFixed(1)}`);
  assert.ok(closest >= seconds * FRAME_RATE - 1,
    `${file}: shows the picture of ${(closest / FRAME_RATE).toFixed(2)} s, before ${seconds} s`);
}

// The WAV holds the session's tone at the demo's rate: 16-bit mono PCM
// whose sounding part lasts as long as the session, at the tone's pitch.
function assertHoldsTone(file) {
  const wav = fs.readFileSync(file);
  assert.strictEqual(wav.toString('ascii', 0, 4), 'RIFF', `${file}: a WAV file`);
  const [channels, rate, bits] = [wav.readUInt16LE(22), wav.readUInt32LE(24), wav.readUInt16LE(34)];
  assert.deepStrictEqual({ channels, rate, bits }, { channels: 1, rate: SAMPLE_RATE, bits: 16 }, `${file}: format`);
  const samples = Array.from({ length: (wav.length - WAV_HEADER_BYTES) >> 1 },
    (_, i) => wav.readInt16LE(WAV_HEADER_BYTES + 2 * i));
  const block = SAMPLE_RATE / 50;
  let sounding = 0;
  let crossings = 0;
  for (let at = 0; at + block <= samples.length; at += block) {
    let energy = 0;
    for (let i = at; i < at + block; ++i) energy += samples[i] * samples[i];
    if (Math.sqrt(energy / block) < SOUNDING_RMS) continue;
    ++sounding;
    for (let i = at + 1; i < at + block; ++i) crossings += (samples[i - 1] < 0) !== (samples[i] < 0) ? 1 : 0;
  }
  const seconds = (sounding * block) / SAMPLE_RATE;
  assert.ok(Math.abs(seconds - SESSION_SECONDS) <= 1.5,
    `${file}: ${seconds} s of sound, the session has ${SESSION_SECONDS}`);
  const pitch = crossings / 2 / seconds;
  assert.ok(Math.abs(pitch - TONE_HZ) < 20, `${file}: a tone of ${pitch.toFixed(0)} Hz`);
}

test('the demo plays its recorded session and opens its first document page', () => {
  const out = fs.mkdtempSync(path.join(os.tmpdir(), 'strovik-demo-'));
  try {
    const env = {
      ...process.env, STROVIK_AUDIO_OUT: path.join(out, 'audio.wav'), STROVIK_LOG_FILE: path.join(out, 'library.log'),
    };
    const demo = path.join(process.env.STROVIK_SOURCE_DIR, 'scripts/demo.js');
    const run = spawnSync(process.execPath, [demo, out], { env, encoding: 'utf8' });
    try {
      assert.strictEqual(run.status, 0, 'demo.js failed');
      const pictures = sessionPictures(path.join(out, 'served/www/rec/main.flv'));
      for (const seconds of SNAPSHOT_SECONDS) {
        assertShowsVideo(path.join(out, `canvas-${seconds}s.png`), seconds, pictures);
      }
      assertDrawnAs(readPng(path.join(out, 'page-1.png')), path.join(out, 'pages/page.rgba'));
      assertHoldsTone(path.join(out, 'audio.wav'));
    } catch (error) {
      error.message += `\ndemo.js said:\n${run.stdout}${run.stderr}`;
      throw error;
    }
  } finally {
    fs.rmSync(out, { recursive: true, force: true });
  }
});
