'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { loadWithHost, until, settle, callRecorder, checkRoundsHoldWhatOneHolds } = require('./support/strovik');
const { startNginx, makeRecording, startServiceDouble, ownLoopbackAddress } = require('./support/peers');

// With the page host: the recording's pictures are read back from its canvas.
const { RAVLO, host } = loadWithHost();
// I420 pictures, 16 kHz mono, pages by their content names.
RAVLO.InitEnv(true, 3, 0, 0, true, 0);
const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'strovik-vod-'));
// Apart from the served folder: the player empties its cache folder.
const cache = fs.mkdtempSync(path.join(os.tmpdir(), 'strovik-vod-cache-'));
test.after(() => {
  RAVLO.ClearEnv();
  fs.rmSync(folder, { recursive: true, force: true });
  fs.rmSync(cache, { recursive: true, force: true });
});

// Nothing listens on the discard port: reports go nowhere.
const alb = 'http://127.0.0.1:9/';
const create = (multi = true) => RAVLO.CreatePlayer(1, 2, 'ann', alb, cache, '', '', multi);

test('player functions check their arguments and handles', () => {
  assert.strictEqual(RAVLO.CreatePlayer(1, 2, 'ann', alb, cache, '', ''), -1);
  const player = create();
  assert.notStrictEqual(player, 0);
  const unknown = player + 8;
  const sink = {};
  const play = (handle, recording) => [handle, recording, false, 'r', 'i', 0, false, '', false, 2, sink];
  const cases = [
    ['OPxPlay', play(player, 'x').slice(0, 10), -1], ['OPxPlay', play(unknown, 'x'), -1], ['OPxPlay', play(0, 'x'), -1],
    // The player refuses an empty recording; the sink is made all the same.
    ['OPxPlay', play(player, ''), 1],
    // A sink that is not an object, or a cache limit out of range, is refused.
    ['OPxPlay', [...play(player, '').slice(0, 10), 5], -1], ['OPxPlay', [...play(player, '').slice(0, 10), null], -1],
    ['OPxPlay', [...play(player, '').slice(0, 9), 2 ** 31, sink], -1],
    ['OPxSeek', [player, -1], -1], ['OPxSeek', [player, 2 ** 32], -1],
    ['SetVodCanvasid', [player], -1], ['SetVodCanvasid', [0, 'v'], 1], ['SetVodCanvasid', [player, 'v'], 1],
    ['MuteAudio', [0, true], true], ['MuteAudio', [unknown, true], true], ['MuteAudio', [player], -1],
    ['OPxCloseVideo', [0, true], -1], ['OPxCloseVideo', [player], -1],
    ['OPxPause', [unknown], -1], ['OPxResume', [0], -1], ['OPxStop', [unknown], -1], ['OPxSeek', [player], -1],
    // Nothing is playing.
    ['OPxSpeed', [player, 9], 10001], ['OPxSpeed', [player, 4], 10001], ['OPxSpeed', [unknown, 4], -1],
    ['OPxStop', [player], 0],
    ['DestroyOfflinePlayer', [], -1], ['DestroyOfflinePlayer', [unknown], -1], ['DestroyOfflinePlayer', [player], 0],
    ['DestroyOfflinePlayer', [player], -1], ['OPxPause', [player], -1],
  ];
  for (const [name, args, expected] of cases) {
    assert.strictEqual(RAVLO[name](...args), expected, `${name}(${args.join(', ')})`);
  }
  // One single-instance player at a time.
  const single = create(false);
  assert.notStrictEqual(single, 0);
  assert.strictEqual(create(false), 0);
  assert.strictEqual(RAVLO.DestroyOfflinePlayer(single), 0);
});

test('download functions check their arguments and answer whether the download started', async () => {
  const { sink, named } = callRecorder();
  const url = 'http://127.0.0.1:9/r/record.xml';
  const saved = path.join(folder, 'd/record.xml');
  const cases = [
    ['InitDownloadService', [1, 2, 'ann', alb, ''], -1],
    // Without a service nothing starts.
    ['Download', [url, saved, 'c0'], false],
    ['Download', ['u', 'f'], -1], ['StopDownload', [], true], ['ReleaseDownLoadService', [], true],
    // A sink that is not an object is refused; no service is made.
    ['InitDownloadService', [1, 2, 'ann', alb, '', 5], false], ['InitDownloadService', [1, 2, 'ann', alb, '', null], false],
    ['InitDownloadService', [1, 2, 'ann', alb, '', sink], true],
    // A second one is refused and leaves the first one and its sink alone.
    ['InitDownloadService', [1, 2, 'ann', alb, '', sink], false],
    // What cannot be fetched or saved is refused at the call.
    ['Download', ['', '', ''], false], ['Download', ['ftp://127.0.0.1/r/record.xml', saved, 'c0'], false],
    // The permission is asked of nobody; one download at a time, a second
    // one refused while it runs.
    ['Download', [url, saved, 'c1'], true], ['Download', [url, saved, 'c2'], false], ['StopDownload', [], true],
    ['ReleaseDownLoadService', [], true], ['ReleaseDownLoadService', [], true],
    ['InitDownloadService', [1, 2, 'ann', alb, '', sink], true], ['ReleaseDownLoadService', [], true],
  ];
  for (const [name, args, expected] of cases) {
    assert.strictEqual(RAVLO[name](...args), expected, `${name}(${args.join(', ')})`);
  }
  // A refused download says nothing more.
  await settle();
  assert.ok(named('OnStatus').every(([, id]) => id === 'c1'), JSON.stringify(named('OnStatus')));
});

// Pixels of the canvas whose colour channels differ: the test picture is colourful.
function colouredPixels(frame) {
  let coloured = 0;
  for (let i = 0; i < frame.rgba.length; i += 4) {
    if (Math.abs(frame.rgba[i] - frame.rgba[i + 1]) > 40 || Math.abs(frame.rgba[i + 1] - frame.rgba[i + 2]) > 40) {
      ++coloured;
    }
  }
  return coloured;
}

// The recording's 6 s of tone, less the few samples the AAC encoder's edges take.
const RECORDING_SOUND_MS = 5950;

// Milliseconds of sound the renderer played into its WAV file so far (16 kHz
// mono; its header is written when it closes): the recording's tone never
// holds a sample at zero, the silence played while nothing is queued always
// does.
function heardMs(wav) {
  const bytes = fs.readFileSync(wav);
  let sounding = 0;
  for (let at = bytes.indexOf('data') + 8; at + 1 < bytes.length; at += 2) {
    if (bytes.readInt16LE(at) !== 0) {
      ++sounding;
    }
  }
  return sounding / 16;
}

test('a served recording plays into the JS sink and onto the canvas', async () => {
  const recording = makeRecording(path.join(folder, 'www/rec'), 'padded');
  const server = await startNginx(folder);
  host.createPageSurface(160, 120, 'vod-canvas');
  // The renderer made for the player writes what it plays there.
  const wav = path.join(folder, 'heard.wav');
  process.env.STROVIK_AUDIO_OUT = wav;
  const heartbeat = setInterval(() => RAVLO.OpHeartBeat(), 10);
  try {
    // The canvas as JS finds it when it hears that the video ended.
    const atVideoEnd = [];
    const { calls, sink, named } = callRecorder((name) => {
      if (name === 'OnVideoEnd') atVideoEnd.push(host.presented());
    });
    const player = create(false);
    assert.strictEqual(RAVLO.OPxPlay(player, server.url('/rec/record.xml'), true, 'rec-1', 't1', 0, false, '', false,
      2, sink), 0);
    assert.strictEqual(RAVLO.SetVodCanvasid(player, 'vod-canvas'), 1);
    await until(() => named('OnInit').length > 0, 'OnInit');
    // One entry per page shown, in the order of the index.
    const page = (title, timestamp) => ({
      doc_name: 'Deck', doc_type: 1, doc_handle: 7, page_number: 1, page_items: [{ title, timestamp }],
    });
    assert.deepStrictEqual(named('OnInit'), [['OnInit', 0, true, 6000, true, [page('One', 0), page('Two', 3000)]]]);
    assert.deepStrictEqual(named('OnRecordInfo'), [['OnRecordInfo', '2024-03-01 10:00:00', '0', '6.000']]);

    await until(() => named('OnVideoTimeStamp').length >= 10, 'pictures');
    const frame = host.presented();
    assert.deepStrictEqual([frame.width, frame.height], [160, 120]);
    assert.ok(frame.presents >= 1 && colouredPixels(frame) > 160 * 120 / 4, 'the picture is on the canvas');
    assert.deepStrictEqual(named('OnFirstFrameNotifty'), [['OnFirstFrameNotifty']]);

    // The key frame at 2 s is the padding clip: the video ends there.
    await until(() => atVideoEnd.length > 0, 'OnVideoEnd');
    const black = atVideoEnd[0];
    assert.deepStrictEqual([black.width, black.height], [160, 120]);
    assert.ok(black.rgba.every((value, i) => (i % 4 === 3 ? true : value <= 2)), 'the canvas is black');

    // Page data as a string of every byte of the page file, one character each.
    const [, time, data, width, height] = named('OnPageAnimations')[0];
    assert.strictEqual(data, fs.readFileSync(path.join(recording, 'p1.swf'), 'latin1'));
    assert.deepStrictEqual([time, width, height], [0, 800, 600]);

    await until(() => named('OnStop').length > 0, 'OnStop');
    const names = calls.map(([name]) => name);
    assert.ok(names.indexOf('OnVideoBegin') < names.indexOf('OnVideoEnd') &&
      names.indexOf('OnVideoEnd') < names.lastIndexOf('OnVideoBegin'), 'the video begins, ends and begins again');
    assert.ok(named('OnAudioTimeStamp').length > 100, 'the audio times reach JS');
    // What was queued when the play ended is still heard: the whole 6 s.
    await until(() => heardMs(wav) >= RECORDING_SOUND_MS, 'the recording\'s last audio');
    assert.deepStrictEqual(named('OnLayoutSet'), [['OnLayoutSet', 2000, 2]]);

    // Calls still queued reach JS; the player deletes itself later, never
    // calling the sink freed here.
    assert.strictEqual(RAVLO.DestroyOfflinePlayer(player), 0);
    await settle(2500);
  } finally {
    delete process.env.STROVIK_AUDIO_OUT;
    clearInterval(heartbeat);
    host.destroyPageSurface();
    server.stop();
  }
});

// Serves recordings of these kinds, by their folders' names, for `body`,
// the heartbeat running and the renderers writing what they play into `wav`.
async function withServed(recordings, wav, body) {
  for (const [name, kind] of Object.entries(recordings)) {
    makeRecording(path.join(folder, 'www', name), kind);
  }
  const server = await startNginx(folder);
  process.env.STROVIK_AUDIO_OUT = wav;
  const heartbeat = setInterval(() => RAVLO.OpHeartBeat(), 10);
  try {
    const play = (player, name, sink) => RAVLO.OPxPlay(player, server.url(`/${name}/record.xml`), true, 'r', 't', 0,
      false, '', false, 2, sink);
    await body(play);
  } finally {
    delete process.env.STROVIK_AUDIO_OUT;
    clearInterval(heartbeat);
    server.stop();
  }
}

// Milliseconds the renderer has played into its WAV file so far, sound or silence.
function playedMs(wav) {
  const bytes = fs.readFileSync(wav);
  return (bytes.length - bytes.indexOf('data') - 8) / 32;
}

test('OPxStop silences the recording at once', async () => {
  const wav = path.join(folder, 'stopped.wav');
  await withServed({ stopped: 'single' }, wav, async (play) => {
    const player = create();
    assert.strictEqual(play(player, 'stopped', callRecorder().sink), 0);
    await until(() => fs.existsSync(wav) && heardMs(wav) >= 1000, 'a second of sound');
    assert.strictEqual(RAVLO.OPxStop(player), 0);
    const atStop = heardMs(wav);
    await settle(700);
    // The block the renderer was playing may end.
    const after = heardMs(wav) - atStop;
    assert.ok(after <= 40, `${after} ms of the recording heard after the stop`);
    assert.strictEqual(RAVLO.DestroyOfflinePlayer(player), 0);
  });
});

test('MuteAudio silences the recording at once, its time said going on with what is played', async () => {
  const wav = path.join(folder, 'muted.wav');
  await withServed({ muted: 'single' }, wav, async (play) => {
    // Each time said, less the milliseconds the renderer had played when JS
    // heard it, and those milliseconds.
    const ahead = [];
    const { sink } = callRecorder((name, args) => {
      if (name === 'OnAudioTimeStamp' && fs.existsSync(wav)) {
        const played = playedMs(wav);
        ahead.push({ value: args[0] - played, played });
      }
    });
    const player = create();
    assert.strictEqual(play(player, 'muted', sink), 0);
    await until(() => fs.existsSync(wav) && heardMs(wav) >= 1500, 'a second and a half of sound');
    const playedAtMute = playedMs(wav);
    assert.strictEqual(RAVLO.MuteAudio(player, true), true);
    const atMute = heardMs(wav);
    await settle(1500);
    // The block the renderer was playing may end.
    const whileMuted = heardMs(wav) - atMute;
    assert.ok(whileMuted <= 40, `${whileMuted} ms of the recording heard while muted`);
    assert.strictEqual(RAVLO.MuteAudio(player, false), true);
    await until(() => heardMs(wav) >= atMute + whileMuted + 500, 'the sound again');
    // Muted or not, the time said moves with what is played: as far ahead
    // of it as in the second before the mute. A time said reaches JS a
    // little after it was said, the later the busier the machine, and the
    // renderer plays on meanwhile: of those in half a second played, the
    // one that came soonest tells.
    const soonest = (from, to) => {
      const values = ahead.filter(({ played }) => played >= from && played < to).map(({ value }) => value);
      return values.length > 0 ? Math.max(...values) : 'none';
    };
    const before = soonest(playedAtMute - 1000, playedAtMute);
    assert.notStrictEqual(before, 'none', 'no time said in the second before the mute');
    const strays = [];
    for (let from = playedAtMute; from + 500 <= ahead[ahead.length - 1].played; from += 500) {
      const value = soonest(from, from + 500);
      if (value === 'none' || Math.abs(value - before) > 100) strays.push(value);
    }
    assert.deepStrictEqual(strays, [], `the time said strays from the ${before} ms it was ahead before the mute`);
    assert.strictEqual(RAVLO.DestroyOfflinePlayer(player), 0);
  });
});

test('another recording played silences the one before at once', async () => {
  // Each renderer writes into the file named when the player's sink made it.
  const [firstWav, secondWav] = [path.join(folder, 'first.wav'), path.join(folder, 'second.wav')];
  await withServed({ first: 'single', second: 'single' }, firstWav, async (play) => {
    const player = create();
    assert.strictEqual(play(player, 'first', callRecorder().sink), 0);
    await until(() => fs.existsSync(firstWav) && heardMs(firstWav) >= 1000, 'a second of the first');
    process.env.STROVIK_AUDIO_OUT = secondWav;
    assert.strictEqual(play(player, 'second', callRecorder().sink), 0);
    const atPlay = heardMs(firstWav);
    await until(() => fs.existsSync(secondWav) && heardMs(secondWav) >= 500, 'the second');
    const after = heardMs(firstWav) - atPlay;
    assert.ok(after <= 40, `${after} ms of the first recording heard after the second was played`);
    assert.strictEqual(RAVLO.DestroyOfflinePlayer(player), 0);
  });
});

// The application's thread busy so long, as with its own work.
function busy(ms) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    // Nothing queued for JS runs meanwhile.
  }
}

// The sound thread says the time heard as it hands sound on: with the JS
// thread busy right before a control, its times pile up in the queue to JS.
// Once the control returns, the sink that played hears none of them, nor
// anything else, over rounds at four times the speed.
test('nothing a player said reaches JS once it is destroyed, stopped or plays another recording', async () => {
  const wav = path.join(folder, 'gone.wav');
  // Long enough that the sound thread still hands sound on after seconds at 4x.
  await withServed({ gone: 'tone', other: 'single' }, wav, async (play) => {
    const controls = {
      destroy: (player) => RAVLO.DestroyOfflinePlayer(player),
      stop: (player) => RAVLO.OPxStop(player),
      'another recording': (player) => play(player, 'other', callRecorder().sink),
    };
    const heardAfter = [];
    for (const [name, control] of Object.entries(controls)) {
      for (let round = 1; round <= 5; ++round) {
        // One of its own: its sound does not wait for a picture on a canvas.
        const player = create(false);
        const { sink, calls, named } = callRecorder();
        assert.strictEqual(play(player, 'gone', sink), 0);
        await until(() => named('OnAudioTimeStamp').some(([, time]) => time >= 500), `the sound of round ${round}`);
        assert.strictEqual(RAVLO.OPxSpeed(player, 8), 0);
        await settle(300);
        busy(300);
        assert.strictEqual(control(player), 0, name);
        const before = calls.length;
        await settle(300);
        for (const [method] of calls.slice(before)) {
          heardAfter.push(`${method} after the ${name} of round ${round}`);
        }
        if (name !== 'destroy') {
          assert.strictEqual(RAVLO.DestroyOfflinePlayer(player), 0);
        }
      }
    }
    assert.deepStrictEqual(heardAfter, [], `${heardAfter.length} callbacks after the control returned`);
  });
});

test('play and stop rounds on one player hold what one play holds: threads and open files', async () => {
  const wav = path.join(folder, 'rounds.wav');
  await withServed({ rounds: 'single' }, wav, async (play) => {
    const player = create();
    // Each round plays until its sound is heard, its output built (a
    // renderer's thread, and its WAV file here), then stops.
    await checkRoundsHoldWhatOneHolds(8, async (round) => {
      const { sink, named } = callRecorder();
      assert.strictEqual(play(player, 'rounds', sink), 0);
      await until(() => named('OnAudioTimeStamp').length > 0, `the sound of round ${round}`);
      assert.strictEqual(RAVLO.OPxStop(player), 0);
    });
    assert.strictEqual(RAVLO.DestroyOfflinePlayer(player), 0);
  });
});

test('the recording played again as it plays keeps its sink, which the controls act on', async () => {
  const wav = path.join(folder, 'again.wav');
  await withServed({ again: 'single' }, wav, async (play) => {
    const player = create();
    const first = callRecorder();
    assert.strictEqual(play(player, 'again', first.sink), 0);
    await until(() => fs.existsSync(wav) && heardMs(wav) >= 1000, 'a second of sound');
    const again = callRecorder();
    assert.strictEqual(play(player, 'again', again.sink), 0);
    const calls = first.calls.length;
    assert.strictEqual(RAVLO.MuteAudio(player, true), true);
    const atMute = heardMs(wav);
    await settle(700);
    // The block the renderer was playing may end.
    const whileMuted = heardMs(wav) - atMute;
    assert.ok(whileMuted <= 40, `${whileMuted} ms of the recording heard while muted`);
    assert.ok(first.calls.length > calls && again.calls.length === 0, 'the first sink is still the one called');
    assert.strictEqual(RAVLO.DestroyOfflinePlayer(player), 0);
  });
});

test('a part the cache folder cannot keep ends the session: OnInit says its code', async () => {
  // A folder where the part goes: it comes whole and cannot be kept.
  fs.mkdirSync(path.join(cache, 'unkept', 'main.flv'), { recursive: true });
  await withServed({ unkept: 'single' }, path.join(folder, 'unkept.wav'), async (play) => {
    const player = create(false);
    const { sink, named } = callRecorder();
    assert.strictEqual(play(player, 'unkept', sink), 0);
    // The opening, then the fault that ended the session (10017: the part could not be kept).
    await until(() => named('OnStop').length > 0 && named('OnInit').length >= 2, 'OnStop and the fault');
    await settle(300);
    assert.deepStrictEqual(named('OnInit').map(([, result]) => result), [0, 10017]);
    assert.strictEqual(RAVLO.DestroyOfflinePlayer(player), 0);
  });
});

test('a served recording downloads into identical files, reported to the JS sink', async () => {
  const root = path.join(folder, 'download');
  const recording = makeRecording(path.join(root, 'www/rec'), 'single');
  // The picture page is stored under a name of its own and served by the index's.
  fs.renameSync(path.join(recording, 'p2.png.1'), path.join(recording, 'p2.png'));
  // Slow media, so that the progress is seen rising.
  const server = await startNginx(root, 'location ~ \\.flv$ { limit_rate 40k; }');
  const doubleHost = ownLoopbackAddress();
  const { double, port } = await startServiceDouble(doubleHost,
    { http: { '/albcmd/downloadreport': [{ body: '12345' }] } }, root);
  const saved = path.join(root, 'saved');
  fs.mkdirSync(saved);
  host.setDownloadReportPeriod(0.2);
  const heartbeat = setInterval(() => RAVLO.OpHeartBeat(), 10);
  try {
    const { sink, named } = callRecorder();
    assert.strictEqual(RAVLO.InitDownloadService(3, 7, 'ann', `http://${doubleHost}:${port}/`, '', sink), true);
    assert.strictEqual(RAVLO.Download(server.url('/rec/record.xml'), path.join(saved, 'record.xml'), 'conf-1'), true);
    await until(() => named('OnStatus').some(([, , status]) => status !== 1), 'the end of the download');

    assert.deepStrictEqual(named('OnStatus'), [['OnStatus', 'conf-1', 1], ['OnStatus', 'conf-1', 2]]);
    const percents = named('OnProcess').map(([, id, percent]) => {
      assert.strictEqual(id, 'conf-1');
      return percent;
    });
    assert.ok(percents.length >= 2 && percents.at(-1) === 100, `progress ${percents}`);
    assert.ok(percents.every((percent, i) => i === 0 || percent >= percents[i - 1]), `progress ${percents}`);
    assert.deepStrictEqual(named('OnRecordInfo'), [['OnRecordInfo', 'conf-1', '2024-03-01 10:00:00', '0', '6.000']]);
    // The chat comes by the client API address, not given here.
    for (const [local, served] of [['record.xml'], ['main.flv'], ['anno.xml'], ['p1.swf'],
      ['p2.png.1', 'p2.png']]) {
      assert.ok(fs.readFileSync(path.join(saved, local)).equals(fs.readFileSync(path.join(recording, served || local))),
        `${local} is the served file`);
    }
    assert.strictEqual(RAVLO.ReleaseDownLoadService(), true);
  } finally {
    clearInterval(heartbeat);
    double.kill();
    server.stop();
  }
});

test('clearing the environment forgets the players and the download service it deleted', async () => {
  const player = create();
  const single = create(false);
  assert.strictEqual(RAVLO.InitDownloadService(3, 7, 'ann', alb, '', {}), true);
  RAVLO.ClearEnv();
  RAVLO.InitEnv(true, 3, 0, 0, true, 0);
  for (const handle of [player, single]) {
    assert.strictEqual(RAVLO.OPxPause(handle), -1);
    assert.strictEqual(RAVLO.DestroyOfflinePlayer(handle), -1);
  }
  assert.strictEqual(RAVLO.StopDownload(), true);
  assert.strictEqual(RAVLO.InitDownloadService(3, 7, 'ann', alb, '', {}), true);
  assert.strictEqual(RAVLO.ReleaseDownLoadService(), true);
  await settle();
});
