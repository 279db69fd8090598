'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const readline = require('node:readline');
const { spawn } = require('node:child_process');
const { loadModule, until } = require('./support/strovik');

const RAVLO = loadModule();
RAVLO.InitEnv(true);
const cache = fs.mkdtempSync(path.join(os.tmpdir(), 'strovik-live-'));
test.after(() => {
  RAVLO.ClearEnv();
  fs.rmSync(cache, { recursive: true, force: true });
});

test('live player and speaker functions check their arguments and handles', () => {
  // Nothing listens on the discard port: no join gets far.
  const alb = 'http://127.0.0.1:9';
  assert.strictEqual(RAVLO.CreateRtmpPlayer(1, 2, 'ann', alb, cache, ''), -1);
  const player = RAVLO.CreateRtmpPlayer(1, 2, 'ann', alb, cache, '', false);
  assert.notStrictEqual(player, 0);
  const unknown = player + 8;
  const sink = {};
  const cases = [
    ['Join', [0, 1, 'c', 'n', '', false, 0, sink], -1],
    ['Join', [unknown, 1, 'c', 'n', '', false, 0, sink], -1],
    ['Join', [player, 1, 'c', 'n', '', false, 0], -1],
    // The facade refuses an empty conference id; the sink is made all the same.
    ['Join', [player, 1, '', 'n', '', false, 0, sink], 10001],
    ['dtJoin', [player, 1, 'm', 'n', '', 1, 0, 's', 'sn', 'g', 'gn', 1], -1],
    ['Leave', [player], -1], ['Leave', [unknown, 0], -1],
    ['SetServerPort', [player, 70000, 80], 1], ['SetServerPort', [0, 80, 80], -1],
    // Without a live player behind the facade.
    ['SendChatToAll', [player, 'hi', '', 'm1', '', ''], 10001], ['SendChat', [player, 'hi', '', 'm1', 7, '', ''], 10001],
    ['Question', [player, 'q1', 'why?'], 10001], ['GetUserInfoById', [player, 'not an array'], 10001],
    ['HandleInvite', [player, 1], 10001], ['SetIdcId', [player, 'auto'], 0], ['Rename', [unknown, 'bob'], -1],
    ['SetSpeakerCanvasid', [0, 'v'], true], ['SetSpeakerCanvasid', [player, 'v'], true],
    ['CreateSpeaker', [player, 2, 'ann', alb, 0, 1], -1], ['CreateSpeaker', [unknown, 2, 'ann', alb, 0, 1, 'aac'], 0],
    ['CreateSpeakerQuick', [0, 0, 1, 'aac'], 0], ['GetAudioLevel', [0], -1], ['GetAudioLevel', [0, 0], -1],
    ['SetLiveCanvasid', [0, 'v'], 1], ['SetSpeakerMicphone', [0, true], true], ['SetSpeakerCamera', [0], -1],
    ['DestroySpeaker', [0], true],
    ['Leave', [player, 0], 0],
    ['DestroyRtmpPlayer', [player], 1], ['DestroyRtmpPlayer', [player], 1], ['DestroyRtmpPlayer', [0], 1],
    ['Join', [player, 1, 'c', 'n', '', false, 0, sink], -1],
  ];
  for (const [name, args, expected] of cases) {
    assert.strictEqual(RAVLO[name](...args), expected, `${name}(${args.join(', ')})`);
  }
});

// The service double on a loopback address of the test's own (its RTMP
// application takes port 1935 of it); resolves with its HTTP port.
function startServiceDouble(host, scenario) {
  const file = path.join(cache, 'scenario.json');
  fs.writeFileSync(file, JSON.stringify(scenario));
  const double = spawn('/usr/bin/python3', [
    path.join(process.env.STROVIK_SOURCE_DIR, 'tests/peers/service_double.py'), '--host', host, '--scenario', file,
  ], { stdio: ['ignore', 'pipe', 'inherit'] });
  const lines = readline.createInterface({ input: double.stdout });
  return new Promise((resolve, reject) => {
    lines.once('line', (line) => resolve({ double, port: JSON.parse(line).http_port }));
    double.once('exit', () => reject(new Error('the service double ended')));
  });
}

test('a join reaches the JS sink, and destroying the player leaves its queued calls to arrive', async () => {
  const host = `127.${1 + (process.pid % 200)}.${(process.pid >> 8) % 250}.${1 + Math.floor(Math.random() * 250)}`;
  const { double, port } = await startServiceDouble(host, {
    load_balancer: [{ attributes: { result: 'succeeded', connectsvr: host, topsvr: 'top1', idcid: '5' } }],
    rtmp: [{ join_result: 0 }],
  });
  const heartbeat = setInterval(() => RAVLO.OpHeartBeat(), 10);
  try {
    const calls = [];
    const sink = new Proxy({}, { get: (target, name) => (...args) => calls.push([name, ...args]) });
    const player = RAVLO.CreateRtmpPlayer(3, 7, 'Ann Lee', `http://${host}:${port}/`, cache, '', false);
    assert.strictEqual(RAVLO.Join(player, 3, 'c1', 'a b', 'k=v', false, 0, sink), 0);
    await until(() => calls.some(([name]) => name === 'OnJoin'), 'OnJoin');
    assert.deepStrictEqual(calls.find(([name]) => name === 'OnJoin'), ['OnJoin', 6, '5']);
    assert.strictEqual(RAVLO.DestroyRtmpPlayer(player), 1);
  } finally {
    clearInterval(heartbeat);
    double.kill();
  }
});
