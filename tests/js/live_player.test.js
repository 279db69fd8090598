'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { loadWithHost, until } = require('./support/strovik');
const { startServiceDouble, ownLoopbackAddress } = require('./support/peers');

// With the page host: pictures of a live player are read back from its canvas.
const { RAVLO, host } = loadWithHost();
RAVLO.InitEnv(true);
const cache = fs.mkdtempSync(path.join(os.tmpdir(), 'strovik-live-'));
// Apart from the cache: the player empties its cache folder.
const media = fs.mkdtempSync(path.join(os.tmpdir(), 'strovik-media-'));
test.after(() => {
  RAVLO.ClearEnv();
  fs.rmSync(cache, { recursive: true, force: true });
  fs.rmSync(media, { recursive: true, force: true });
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

// Three seconds of 320x240 colour bars at 25 fps with a tone, as FLV.
function makeFlv() {
  const file = path.join(media, 'bars.flv');
  const ffmpeg = spawnSync('ffmpeg', ['-nostdin', '-v', 'error', '-f', 'lavfi', '-i', 'testsrc2=size=320x240:rate=25',
    '-f', 'lavfi', '-i', 'sine=frequency=1000:sample_rate=44100', '-t', '3', '-c:v', 'libx264', '-preset', 'ultrafast',
    '-g', '25', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-f', 'flv', file]);
  assert.strictEqual(ffmpeg.status, 0, String(ffmpeg.stderr));
  return file;
}

test('a joined stream is drawn on the named canvas and its pictures reported to JS', async () => {
  const host_ = ownLoopbackAddress();
  const { double, port } = await startServiceDouble(host_, {
    load_balancer: [{ attributes: { result: 'succeeded', connectsvr: host_, topsvr: 'top1', idcid: '5' } }],
    rtmp: [{ join_result: 0, media: makeFlv() }],
  }, cache);
  host.createPageSurface(320, 240, 'live-video');
  const heartbeat = setInterval(() => RAVLO.OpHeartBeat(), 10);
  try {
    const calls = [];
    const sink = new Proxy({}, { get: (target, name) => (...args) => calls.push([name, ...args]) });
    const player = RAVLO.CreateRtmpPlayer(3, 7, 'Ann Lee', `http://${host_}:${port}/`, cache, '', false);
    assert.strictEqual(RAVLO.Join(player, 3, 'c1', 'a b', 'k=v', false, 0, sink), 0);
    assert.strictEqual(RAVLO.SetSpeakerCanvasid(player, 'live-video'), true);
    await until(() => calls.some(([name]) => name === 'OnJoin'), 'OnJoin');
    assert.deepStrictEqual(calls.find(([name]) => name === 'OnJoin'), ['OnJoin', 6, '5']);
    const pictures = () => calls.filter(([name]) => name === 'OnVideoData');
    await until(() => pictures().length >= 25, 'a second of pictures');

    const times = pictures().map(([, time, zero, width, height]) => {
      assert.deepStrictEqual([zero, width, height], [0, 320, 240]);
      return time;
    });
    // Play-out times follow the tick and restart when the player's buffer runs dry, so they jitter (and may
    // step back) by some ms; a second of pictures still spans most of a second.
    assert.ok(times[24] - times[0] >= 500 && times[24] - times[0] <= 3000, `times of 25 pictures: ${times}`);
    const frame = host.presented();
    assert.deepStrictEqual([frame.width, frame.height], [320, 240]);
    assert.ok(frame.presents >= 1, 'the canvas was drawn');
    let coloured = 0;
    for (let i = 0; i < frame.rgba.length; i += 4) {
      if (Math.abs(frame.rgba[i] - frame.rgba[i + 1]) > 40) ++coloured;
    }
    assert.ok(coloured > 320 * 240 / 4, `the bars are on the canvas (${coloured} coloured pixels)`);
    // Queued calls still arrive after the player is gone.
    assert.strictEqual(RAVLO.DestroyRtmpPlayer(player), 1);
  } finally {
    clearInterval(heartbeat);
    host.destroyPageSurface();
    double.kill();
  }
});
