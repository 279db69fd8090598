'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const net = require('node:net');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { loadWithHost, settle, until, checkRoundsHoldWhatOneHolds } = require('./support/strovik');
const { startServiceDouble, ownLoopbackAddress, makeBarsFlv } = require('./support/peers');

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
    // A sink that is not an object: nobody would hear the session.
    ['Join', [player, 1, 'c', 'n', '', false, 0, 5], -1], ['Join', [player, 1, 'c', 'n', '', false, 0, null], -1],
    ['dtJoin', [player, 1, 'm', 'n', '', 1, 0, 's', 'sn', 'g', 'gn', 1, 'sink'], -1],
    // The facade refuses an empty conference id; the sink is made all the same.
    ['Join', [player, 1, '', 'n', '', false, 0, sink], 10001],
    ['dtJoin', [player, 1, 'm', 'n', '', 1, 0, 's', 'sn', 'g', 'gn', 1], -1],
    ['Leave', [player], -1], ['Leave', [unknown, 0], -1],
    ['SetServerPort', [player, 8080, 0], 1], ['SetServerPort', [0, 80, 80], -1],
    // Ports out of range are refused, not wrapped.
    ['SetServerPort', [player, 70000, -1], -1], ['SetServerPort', [player, 80, 65536], -1],
    ['SetServerPort', [player, 80, 'x'], -1],
    // Without a live player behind the facade.
    ['SendChatToAll', [player, 'hi', '', 'm1', '', ''], 10001], ['SendChat', [player, 'hi', '', 'm1', 7, '', ''], 10001],
    ['Question', [player, 'q1', 'why?'], 10001], ['GetUserInfoById', [player, 'not an array'], 10001],
    // At most one query's ids; a longer array is refused before it is walked.
    ['GetUserInfoById', [player, new Array(2048).fill(7)], 10001],
    ['GetUserInfoById', [player, new Array(2049).fill(7)], -1],
    ['GetUserInfoById', [player, new Array(2 ** 32 - 1)], -1],
    ['HandleInvite', [player, 1], 10001], ['SetIdcId', [player, 'auto'], 0], ['Rename', [unknown, 'bob'], -1],
    ['SetSpeakerCanvasid', [0, 'v'], true], ['SetSpeakerCanvasid', [player, 'v'], true],
    ['CreateSpeaker', [player, 2, 'ann', alb, 0, 1], -1], ['CreateSpeaker', [unknown, 2, 'ann', alb, 0, 1, 'aac'], 0],
    ['CreateSpeaker', [player, 2, 'ann', alb, 0, 1, 'aac', 5], 0], ['CreateSpeakerQuick', [player, 0, 1, 'aac', null], 0],
    ['CreateSpeakerQuick', [0, 0, 1, 'aac'], 0], ['GetAudioLevel', [0], -1], ['GetAudioLevel', [0, 0], -1],
    ['SetLiveCanvasid', [0, 'v'], 1], ['SetSpeakerMicphone', [0, true], true], ['SetSpeakerCamera', [0], -1],
    ['DestroySpeaker', [0], true],
    ['Leave', [player, 0], 0],
    ['DestroyRtmpPlayer', [player], 1], ['DestroyRtmpPlayer', [player], 1], ['DestroyRtmpPlayer', [0], 1],
    ['Join', [player, 1, 'c', 'n', '', false, 0, sink], -1],
  ];
  const shown = (arg) => (Array.isArray(arg) ? `[${arg.length} elements]` : String(arg));
  for (const [name, args, expected] of cases) {
    assert.strictEqual(RAVLO[name](...args), expected, `${name}(${args.map(shown).join(', ')})`);
  }
});

test('a joined stream is drawn on the named canvas and its pictures reported to JS', async () => {
  const host_ = ownLoopbackAddress();
  const { double, port } = await startServiceDouble(host_, {
    load_balancer: [{ attributes: { result: 'succeeded', connectsvr: host_, topsvr: 'top1', idcid: '5' } }],
    rtmp: [{ join_result: 0, media: makeBarsFlv(media) }],
  }, cache);
  host.createPageSurface(320, 240, 'live-video');
  const heartbeat = setInterval(() => RAVLO.OpHeartBeat(), 10);
  try {
    const { calls, sink } = recorder();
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

test('join rounds on one live player hold what one join holds: threads and open files', async () => {
  const host_ = ownLoopbackAddress();
  const { double, port } = await startServiceDouble(host_, {
    load_balancer: [{ attributes: { result: 'succeeded', connectsvr: host_, topsvr: 'top1', idcid: '5' } }],
    rtmp: [{ join_result: 0 }],
  }, cache);
  // A joined sink builds its output: a renderer's thread, and its WAV file here.
  process.env.STROVIK_AUDIO_OUT = path.join(media, 'joined.wav');
  const heartbeat = setInterval(() => RAVLO.OpHeartBeat(), 10);
  try {
    const player = RAVLO.CreateRtmpPlayer(3, 7, 'Ann Lee', `http://${host_}:${port}/`, cache, '', false);
    // Each round joins, joins again as it is joined, and leaves.
    await checkRoundsHoldWhatOneHolds(8, async (round) => {
      for (const join of ['first', 'second']) {
        const { calls, sink } = recorder();
        assert.strictEqual(RAVLO.Join(player, 3, 'c1', 'a b', '', false, 0, sink), 0);
        await until(() => calls.some(([name]) => name === 'OnJoin'), `the ${join} OnJoin of round ${round}`);
        assert.deepStrictEqual(calls.find(([name]) => name === 'OnJoin'), ['OnJoin', 6, '5']);
      }
      assert.strictEqual(RAVLO.Leave(player, 0), 0);
    });
    assert.strictEqual(RAVLO.DestroyRtmpPlayer(player), 1);
  } finally {
    delete process.env.STROVIK_AUDIO_OUT;
    clearInterval(heartbeat);
    double.kill();
  }
});

// nginx with its RTMP module on port 1935 of host, live applications of
// those names; resolves with the process once it accepts.
async function startRtmpNginx(host, applications) {
  const root = fs.mkdtempSync(path.join(media, 'nginx-'));
  const apps = applications.map((name) => `    application ${name} { live on; }\n`).join('');
  fs.writeFileSync(path.join(root, 'nginx.conf'), `daemon off;\nmaster_process off;\n`
    + `load_module /usr/lib/nginx/modules/ngx_rtmp_module.so;\npid ${root}/nginx.pid;\n`
    + `error_log ${root}/error.log info;\nevents {}\nrtmp {\n  server {\n    listen ${host}:1935;\n${apps}  }\n}\n`);
  const nginx = spawn('/usr/sbin/nginx', ['-p', root, '-c', path.join(root, 'nginx.conf'), '-e',
    path.join(root, 'error.log')], { stdio: 'ignore' });
  const accepts = () => new Promise((resolve) => {
    const socket = net.connect(1935, host, () => { socket.destroy(); resolve(true); });
    socket.once('error', () => resolve(false));
  });
  for (const deadline = Date.now() + 60000; !(await accepts());) {
    if (Date.now() > deadline) {
      nginx.kill();
      throw new Error('nginx did not start');
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  return nginx;
}

// The codecs ffprobe finds in an RTMP stream, sorted. A second of media
// is enough: the speaker's RTP-framed pictures never tell it their size.
function probeCodecs(url) {
  return new Promise((resolve) => {
    const ffprobe = spawn('ffprobe', ['-v', 'fatal', '-analyzeduration', '1000000', '-show_entries',
      'stream=codec_name', '-of', 'csv=p=0', url], { stdio: ['ignore', 'pipe', 'inherit'] });
    let out = '';
    ffprobe.stdout.on('data', (data) => { out += data; });
    ffprobe.once('exit', () => resolve(out.split('\n').filter((line) => line).sort()));
  });
}

// A live session through the service double, whose RTMP connections after
// the join go to `relay`; resolves once "OnJoin" reached the player's sink.
async function joinSession(relay) {
  let sessionHost = ownLoopbackAddress();
  while (relay && relay.startsWith(`${sessionHost}:`)) sessionHost = ownLoopbackAddress();
  const { double, port } = await startServiceDouble(sessionHost, {
    load_balancer: [{ attributes: { result: 'succeeded', connectsvr: sessionHost, topsvr: 'top1', idcid: '5' } }],
    rtmp: [{ join_result: 0 }, ...(relay ? [{ relay }] : [])],
  }, cache);
  const heartbeat = setInterval(() => RAVLO.OpHeartBeat(), 10);
  const alb = `http://${sessionHost}:${port}/`;
  const player = RAVLO.CreateRtmpPlayer(3, 7, 'Ann Lee', alb, cache, '', false);
  const live = recorder();
  assert.strictEqual(RAVLO.Join(player, 3, 'c1', 'a b', '', false, 0, live.sink), 0);
  const end = () => { clearInterval(heartbeat); double.kill(); };
  try {
    await until(() => live.calls.some(([name]) => name === 'OnJoin'), 'OnJoin');
  } catch (error) {
    end();
    throw error;
  }
  return { alb, player, end };
}

// A JS sink object that records its calls.
function recorder() {
  const calls = [];
  return { calls, sink: new Proxy({}, { get: (target, name) => (...args) => calls.push([name, ...args]) }) };
}

test('speakers made from JS publish to nginx-rtmp and report their start and end', async () => {
  // The session's server hosts the speakers' application: the double passes
  // the speakers' connections on to nginx.
  const nginxHost = ownLoopbackAddress();
  const nginx = await startRtmpNginx(nginxHost, ['_webvoice', 'c1_webvoice']);
  let session = null;
  try {
    session = await joinSession(`${nginxHost}:1935`);
    const { alb, player } = session;

    // From the session, with the camera and microphone publishing.
    const quick = recorder();
    const first = RAVLO.CreateSpeakerQuick(player, 6, 3, 'aac', quick.sink);
    assert.notStrictEqual(first, 0);
    assert.strictEqual(RAVLO.SetSpeakerCamera(first, true), true);
    assert.strictEqual(RAVLO.SetSpeakerMicphone(first, true), true);
    await until(() => quick.calls.length > 0, 'OnPublishInit of CreateSpeakerQuick');
    assert.deepStrictEqual(quick.calls, [['OnPublishInit', 6, true]]);
    // Until the first pictures are encoded ffprobe may find the audio alone.
    let codecs = [];
    for (const deadline = Date.now() + 60000; codecs.length < 2 && Date.now() < deadline;) {
      codecs = await probeCodecs(`rtmp://${nginxHost}/c1_webvoice/av`);
    }
    assert.deepStrictEqual(codecs, ['aac', 'h264']);
    await until(() => RAVLO.GetAudioLevel(first, 0) > 0, 'a microphone level');
    assert.ok(RAVLO.GetAudioLevel(first, 0) <= 9);
    // While the devices deliver.
    assert.strictEqual(RAVLO.DestroySpeaker(first), true);

    // Identity and server from JS: the speaker asks the load balancer itself.
    const plain = recorder();
    const second = RAVLO.CreateSpeaker(player, 9, 'Bo', alb, 6, 1, 'speex', plain.sink);
    assert.notStrictEqual(second, 0);
    await until(() => plain.calls.length > 0, 'OnPublishInit of CreateSpeaker');
    assert.deepStrictEqual(plain.calls, [['OnPublishInit', 6, false]]);
    // The player ends its speaker first; the end queued meanwhile still arrives.
    assert.strictEqual(RAVLO.DestroyRtmpPlayer(player), 1);
    await until(() => plain.calls.length > 1, 'OnPublishLeave');
    assert.deepStrictEqual(plain.calls[1], ['OnPublishLeave', 4]);
    assert.strictEqual(RAVLO.DestroySpeaker(second), true);
  } finally {
    if (session) {
      RAVLO.DestroyRtmpPlayer(session.player);
      session.end();
    }
    nginx.kill();
  }
});

test('clearing the environment ends the live players and their speakers first', async () => {
  const { player, end } = await joinSession();
  let speaker = 0;
  try {
    speaker = RAVLO.CreateSpeakerQuick(player, 6, 3, 'aac', recorder().sink);
    assert.notStrictEqual(speaker, 0);
    RAVLO.SetSpeakerCamera(speaker, true);
    RAVLO.SetSpeakerMicphone(speaker, true);
    await settle();
  } finally {
    end();
  }
  RAVLO.ClearEnv();
  // The devices would deliver into a deleted speaker now.
  await settle();
  RAVLO.InitEnv(true);
  assert.strictEqual(RAVLO.Join(player, 3, 'c1', 'a b', '', false, 0, {}), -1, 'the handle is forgotten');
  assert.strictEqual(RAVLO.SetSpeakerCamera(speaker, true), true);
  assert.strictEqual(RAVLO.DestroySpeaker(speaker), true);
});
