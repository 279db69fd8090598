'use strict';
// 16-bit PCM WAV files as the audio renderer stand-in writes them.
const assert = require('node:assert');
const fs = require('node:fs');

// A WAV file's format and samples, every size in its header checked
// against the others and against the bytes the file holds.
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
  assert.strictEqual(data.length % ((format.channels * format.bits) / 8), 0, `${file}: whole samples`);
  return { format, samples: Array.from({ length: data.length / 2 }, (_, i) => data.readInt16LE(2 * i)) };
}

module.exports = { readWav };
