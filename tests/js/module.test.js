'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { loadModule, errorLines } = require('./support/strovik');

const RAVLO = loadModule();

const NAMES = [
  'add', 'HookLogMessage', 'UnHookLogMessage',
  'InitEnv', 'ClearEnv', 'OpHeartBeat', 'SetTcpProxy', 'netChange', 'SetLogLevel',
  'CreatePlayer', 'DestroyOfflinePlayer', 'SetVodCanvasid', 'OPxPlay', 'OPxPause', 'OPxResume', 'OPxSpeed',
  'OPxSeek', 'OPxStop', 'OPxCloseVideo', 'MuteAudio',
  'CreateRtmpPlayer', 'DestroyRtmpPlayer', 'SetLiveCanvasid', 'SetSpeakerCanvasid', 'Join', 'dtJoin', 'Leave',
  'SendChatToAll', 'SendChat', 'Question', 'SameQuestion', 'VoteSubmit', 'CloseAudio', 'CloseVideo',
  'HandleInvite', 'HandleRollCall', 'HandUp', 'DlFileShare', 'SwitchRate', 'SetIdcId', 'GetUserInfoById',
  'Rename', 'SetServerPort', 'CreateSpeaker', 'CreateSpeakerQuick', 'DestroySpeaker', 'SetSpeakerMicphone',
  'SetSpeakerCamera', 'GetAudioLevel',
  'CreateSwfPlayer', 'DestorySwfPlayer', 'InitRender', 'IsFileLoad', 'ReOpenFile', 'OpenFileData', 'OpenFile',
  'CloseFile', 'Draw', 'SetBkColor', 'GetFrameCount', 'GotoAnimation', 'LockAspectRatio', 'EnableBitmapFont',
  'NextAnimation', 'SetLimitTextureCount', 'GetTriger',
  'InitDownloadService', 'ReleaseDownLoadService', 'Download', 'StopDownload',
];

// Runs a script in a Node of its own with the module at hand as RAVLO.
function runNode(script) {
  const prelude = `const RAVLO = require(${JSON.stringify(require.resolve('./support/strovik'))}).loadModule();\n`;
  return spawnSync(process.execPath, ['-e', prelude + script], { encoding: 'utf8', timeout: 60000 });
}

test('the module defines its 70 functions in order, none writable, enumerable or configurable', () => {
  assert.strictEqual(NAMES.length, 70);
  assert.deepStrictEqual(Object.getOwnPropertyNames(RAVLO), NAMES);
  for (const name of NAMES) {
    const descriptor = Object.getOwnPropertyDescriptor(RAVLO, name);
    assert.strictEqual(typeof descriptor.value, 'function', name);
    assert.deepStrictEqual([descriptor.writable, descriptor.enumerable, descriptor.configurable],
      [false, false, false], name);
  }
});

test('add sums its arguments as doubles', () => {
  assert.strictEqual(RAVLO.add(1, 2), 3);
  assert.strictEqual(RAVLO.add(0.5, 0.25), 0.75);
});

test('environment functions answer 1, or -1 without the argument they need or out of its range', () => {
  const cases = [
    ['InitEnv', [], -1], ['InitEnv', [true], 1], ['InitEnv', [false, 1, '1', 0, true, 2], 1],
    ['SetLogLevel', [], -1], ['SetLogLevel', [7], 1], ['SetLogLevel', [2], 1],
    // Refused rather than read as 0 or wrapped to 3.
    ['SetLogLevel', ['x'], -1], ['SetLogLevel', [2 ** 32 + 3], -1], ['SetLogLevel', [-(2 ** 31) - 1], -1],
    ['SetTcpProxy', [], -1], ['SetTcpProxy', [undefined], 1],
    ['OpHeartBeat', [], 1], ['netChange', [], 1], ['ClearEnv', [], 1], ['ClearEnv', [], 1],
  ];
  for (const [name, args, expected] of cases) {
    assert.strictEqual(RAVLO[name](...args), expected, `${name}(${args.join(', ')})`);
  }
});

test('every player function given handle 0 refuses without crashing', () => {
  const run = runNode(`
    const creators = new Set(['CreatePlayer', 'CreateRtmpPlayer', 'CreateSpeaker', 'CreateSpeakerQuick',
                              'InitDownloadService', 'CreateSwfPlayer']);
    for (const name of Object.getOwnPropertyNames(RAVLO).slice(9)) {
      if (!creators.has(name)) RAVLO[name](0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    }
  `);
  assert.strictEqual(run.status, 0, run.stderr);
});

test('the process ends by itself after ClearEnv, with the log hook and sinks made', () => {
  const run = runNode(`
    RAVLO.HookLogMessage(null, () => {});
    RAVLO.InitEnv(true);
    RAVLO.OpHeartBeat();
    const player = RAVLO.CreateSwfPlayer({});
    RAVLO.DestorySwfPlayer(player);
    RAVLO.ClearEnv();
  `);
  assert.strictEqual(run.error, undefined, 'the process did not end');
  assert.strictEqual(run.status, 0, run.stderr);
});

// The README's ways of loading the module, taken from README.md as it
// stands: its CommonJS form in a plain .js file and its ES-module form in an
// .mjs file, each among other code (a CommonJS file has `module` and
// `require`), run from a folder whose build/libstrovik.so is this build's
// module. Loading it and ending the process log no error line: one where
// nothing went wrong sends a reader hunting.
test('the README\'s loading snippets run as written in their kinds of file beside other code, logging no error', () => {
  const readme = fs.readFileSync(path.join(process.env.STROVIK_SOURCE_DIR, 'README.md'), 'utf8');
  const [, section] = /## The JS module\n([^]*?)\n## /.exec(readme) || [];
  const snippets = [...(section || '').matchAll(/```js\n([^]*?)```/g)].map(([, snippet]) => snippet);
  assert.strictEqual(snippets.length, 2, 'README.md: a CommonJS and an ES-module js block under "The JS module"');
  const forms = [
    {
      file: 'app.js', snippet: snippets[0],
      before: ["'use strict';", "const fs = require('node:fs');", "const path = require('node:path');"],
      after: ['module.exports = { RAVLO };', "const names = path.join(__dirname, 'names.json');"],
    },
    {
      file: 'app.mjs', snippet: snippets[1],
      before: ["import fs from 'node:fs';", "import path from 'node:path';"],
      after: ['export { RAVLO };', "const names = new URL('names.json', import.meta.url);"],
    },
  ];
  // The library's log lines go to the standard error.
  const { STROVIK_LOG_FILE, ...env } = process.env;
  for (const { file, snippet, before, after } of forms) {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'strovik-readme-'));
    try {
      // A .js file is CommonJS here whatever folders above it say.
      fs.writeFileSync(path.join(folder, 'package.json'), '{ "type": "commonjs" }');
      fs.mkdirSync(path.join(folder, 'build'));
      fs.symlinkSync(process.env.STROVIK_LIB, path.join(folder, 'build/libstrovik.so'));
      const app = path.join(folder, file);
      fs.writeFileSync(app, [
        ...before, snippet, ...after, 'fs.writeFileSync(names, JSON.stringify(Object.getOwnPropertyNames(RAVLO)));',
      ].join('\n'));
      const run = spawnSync(process.execPath, [app], { cwd: folder, encoding: 'utf8', env, timeout: 60000 });
      assert.strictEqual(run.status, 0, `${file}:\n${snippet}\n${run.stderr}`);
      assert.deepStrictEqual(JSON.parse(fs.readFileSync(path.join(folder, 'names.json'), 'utf8')), NAMES, file);
      assert.deepStrictEqual(errorLines(run.stderr), [], file);
    } finally {
      fs.rmSync(folder, { recursive: true, force: true });
    }
  }
});
