'use strict';
// The README's first command past its build: scripts/demo.js plays the
// demo's recorded session through the module and opens the first document
// page the session hands out, as an application would.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

test('the demo plays its recorded session and opens its first document page', () => {
  const out = fs.mkdtempSync(path.join(os.tmpdir(), 'strovik-demo-'));
  try {
    const env = {
      ...process.env, STROVIK_AUDIO_OUT: path.join(out, 'audio.wav'), STROVIK_LOG_FILE: path.join(out, 'library.log'),
    };
    const demo = path.join(process.env.STROVIK_SOURCE_DIR, 'scripts/demo.js');
    const run = spawnSync(process.execPath, [demo, out], { env, encoding: 'utf8' });
    assert.strictEqual(run.status, 0, `${run.stdout}\n${run.stderr}`);
    for (const file of ['canvas-1s.png', 'canvas-3s.png', 'canvas-5s.png', 'page-1.png', 'audio.wav']) {
      assert.ok(fs.statSync(path.join(out, file)).size > 0, `${file} written`);
    }
  } finally {
    fs.rmSync(out, { recursive: true, force: true });
  }
});
