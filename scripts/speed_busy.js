'use strict';
// A recorded session heard as a user hears it, through builds of the JS
// module side by side: each measurement runs in a Node process of its own
// that loads one build's libstrovik.so, plays a generated recording (served
// by nginx on loopback, or from its folder) and reads the WAV file the
// audio renderer stand-in writes as it plays. The builds take turns, run
// after run, so that the load of a shared machine falls on all alike.
//
//   node scripts/speed_busy.js <output folder> <label>=<libstrovik.so> ...
//
// What is measured, on the online, local and HLS roads:
// - busy: the recording plays at normal speed; once 2 s are heard the JS
//   thread changes the speed ("to2x", "to4x"; "1x" changes nothing) and
//   then stays busy for a while; or it plays at four times the speed from
//   the start and is busy once 4 s are heard ("steady4x"). Printed: the
//   longest run of silence (30 ms or more) heard after it, how many, and
//   how long the "OPxSpeed" call itself held the JS thread.
// - heard: a recording whose sound marks each half second with a tone
//   whose pitch names it, its pictures numbered, changed to four times the
//   speed once 2 s are heard. Printed: the first sound after "OPxPlay", how
//   far the pictures lead the sound heard when JS hears of them, and how
//   long after "OPxSpeed" the new speed is heard.
// - seek: "OPxSeek" to 10 s once 2 s are heard; how long until the sound
//   comes again.
// - rounds: eight plays and stops on one player; the threads and the
//   resident memory of the process after the first and the last.
//
// Options, from the environment: SPEED_BUSY_RUNS (3), SPEED_BUSY_MS
// ("300,800"), SPEED_BUSY_ROADS ("online,local,hls"), SPEED_BUSY_PARTS
// ("busy,heard,seek,rounds"), SPEED_BUSY_STEREO (1: the sound as 48 kHz
// stereo, else 16 kHz mono).
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');

const support = path.join(__dirname, '../tests/js/support');
const { startNginx, makeRecording } = require(path.join(support, 'peers'));
const { readWav } = require(path.join(support, 'wav'));

// The environment's audio sample size type and its samples a millisecond
// a channel; the analysis reads the first channel.
const STEREO = process.env.SPEED_BUSY_STEREO === '1';
const AUDIO_TYPE = STEREO ? 7 : 0;
const RATE_PER_MS = STEREO ? 48 : 16;
const CHANNELS = STEREO ? 2 : 1;
const BLOCK_MS = 20;
// A millisecond's loudest sample: the tones reach thousands, the codec's
// noise in silence stays far below.
const LOUD = 1000;
const QUIET = 300;
const SILENCE_MS = 30;
// A seek's silence: a run of zeros this long, within this long of the seek.
const SEEK_SILENCE_MS = 2;
const SEEK_LOOK_MS = 1500;
const HLS_ATTRIBUTES = 'hls="vod/hls/av.m3u8" hlsaudioonly="vod/hls/audio.m3u8" ';
const SPEED_VALUES = { 1: 0, 2: 4, 4: 8 };
const MARK_EVERY_MS = 500;
const FIRST_MARK_MS = (1024 * 1000) / 44100;
const MARK_PITCHES = 6;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// ---- The measuring process ----

// The renderer pulls a 20-ms block every 20 ms from its start: watching its
// file grow tells when it began, and so when each sample was played.
class PlayedClock {
  constructor(wav) {
    this.wav = wav;
    this.start = -Infinity;
  }

  look() {
    if (!fs.existsSync(this.wav)) return;
    const bytes = fs.statSync(this.wav).size;
    const blocks = Math.floor(Math.max(0, bytes - 44) / (2 * CHANNELS * RATE_PER_MS * BLOCK_MS));
    if (blocks > 0) this.start = Math.max(this.start, performance.now() - blocks * BLOCK_MS);
  }

  // The sample played at the moment `at` (performance.now()).
  sampleAt(at) {
    return Math.round((at - this.start) * RATE_PER_MS);
  }

  playedMs() {
    this.look();
    return performance.now() - this.start;
  }
}

function loudness(samples, ms) {
  let loudest = 0;
  for (let i = ms * RATE_PER_MS; i < (ms + 1) * RATE_PER_MS && i < samples.length; ++i) {
    loudest = Math.max(loudest, Math.abs(samples[i]));
  }
  return loudest;
}

// Runs of silence (samples at zero: what the output plays when it holds
// nothing) of `least` ms or more from `from` to `to`: each one's length in
// ms and the sample it ends at.
function silences(samples, from, to, least = SILENCE_MS) {
  const runs = [];
  let run = 0;
  const end = Math.min(to, samples.length);
  for (let i = Math.max(0, from); i <= end; ++i) {
    if (i < end && samples[i] === 0) {
      ++run;
      continue;
    }
    if (run >= least * RATE_PER_MS) runs.push({ ms: run / RATE_PER_MS, end: i });
    run = 0;
  }
  return runs;
}

// Where a tone sets in after at least 15 ms of quiet, in samples.
function onsets(samples) {
  const found = [];
  let quiet = 15;
  for (let ms = 0; (ms + 1) * RATE_PER_MS <= samples.length; ++ms) {
    const level = loudness(samples, ms);
    if (level >= LOUD) {
      if (quiet >= 15) found.push(ms * RATE_PER_MS);
      quiet = 0;
    } else if (level < QUIET) {
      ++quiet;
    }
  }
  return found;
}

// The pitch class of the mark setting in at `onset` (400 + 100 x class Hz).
function pitchClass(samples, onset) {
  const from = onset + 2 * RATE_PER_MS;
  const to = Math.min(samples.length, from + 25 * RATE_PER_MS);
  let rising = 0;
  for (let i = from + 1; i < to; ++i) rising += samples[i - 1] < 0 && samples[i] >= 0 ? 1 : 0;
  return Math.min(MARK_PITCHES - 1, Math.max(0, Math.round((rising * 40 - 400) / 100)));
}

// The marks heard, in order from the first: each onset and the recording's
// time of its mark; a mark whose pitch is not the next one's ends them.
function marks(samples) {
  const heard = [];
  for (const onset of onsets(samples)) {
    if (pitchClass(samples, onset) !== heard.length % MARK_PITCHES) break;
    heard.push({ sample: onset, time: FIRST_MARK_MS + heard.length * MARK_EVERY_MS });
  }
  return heard;
}

// The recording's time heard at `sample`, between two marks heard at
// normal speed; null elsewhere.
function heardAt(heard, sample) {
  for (let i = 1; i < heard.length; ++i) {
    const [a, b] = [heard[i - 1], heard[i]];
    if (a.sample <= sample && sample < b.sample && Math.abs((b.sample - a.sample) / RATE_PER_MS - MARK_EVERY_MS) < 15) {
      return a.time + (sample - a.sample) / RATE_PER_MS;
    }
  }
  return null;
}

function load(lib) {
  const module = { exports: {} };
  process.dlopen(module, lib);
  const RAVLO = module.exports;
  // I420 pictures.
  RAVLO.InitEnv(true, 3, 0, AUDIO_TYPE, true, 0);
  return RAVLO;
}

function busyFor(ms) {
  const until = performance.now() + ms;
  while (performance.now() < until);
}

// Plays `source` with a fresh player and a renderer writing into `wav`;
// `script` drives it; the samples heard and what it found.
async function play(RAVLO, source, wav, cache, script) {
  process.env.STROVIK_AUDIO_OUT = wav;
  const clock = new PlayedClock(wav);
  const said = [];
  const pictures = [];
  const player = RAVLO.CreatePlayer(1, 2, 'ann', 'http://127.0.0.1:9/', cache, '', '', false);
  const sink = new Proxy({}, {
    get: (target, name) => (...args) => {
      if (name === 'OnAudioTimeStamp') said.push(args[0]);
      if (name === 'OnVideoTimeStamp') pictures.push({ time: args[0], at: performance.now() });
    },
  });
  const heartbeat = setInterval(() => {
    RAVLO.OpHeartBeat();
    clock.look();
  }, 10);
  const until = async (predicate) => {
    const deadline = Date.now() + 60000;
    while (!predicate()) {
      if (Date.now() > deadline) throw new Error('timed out');
      await sleep(5);
    }
  };
  const heardTo = (time) => until(() => said.length > 0 && said[said.length - 1] >= time);
  const found = {};
  const playedAt = performance.now();
  RAVLO.OPxPlay(player, source, true, 'r', 't', 0, false, '', false, 2, sink);
  try {
    await script({ RAVLO, player, clock, heardTo, until, found });
  } finally {
    clearInterval(heartbeat);
    RAVLO.OPxStop(player);
    RAVLO.DestroyOfflinePlayer(player);
    // The player deletes itself from its timer.
    const end = Date.now() + 2500;
    while (Date.now() < end) {
      RAVLO.OpHeartBeat();
      await sleep(10);
    }
  }
  const { samples } = readWav(wav);
  return { samples: samples.filter((_, i) => i % CHANNELS === 0), clock, found, pictures, playedAt };
}

const measures = {
  // The JS thread busy right after a change of speed (or without one).
  async busy(RAVLO, { source, wav, cache, speed, busyMs, steady }) {
    const { samples, clock, found } = await play(RAVLO, source, wav, cache, async (run) => {
      if (steady) run.RAVLO.OPxSpeed(run.player, SPEED_VALUES[4]);
      await run.heardTo(steady ? 4000 : 2000);
      const before = performance.now();
      if (!steady && speed !== 1) run.RAVLO.OPxSpeed(run.player, SPEED_VALUES[speed]);
      run.found.at = performance.now();
      run.found.held = run.found.at - before;
      busyFor(busyMs);
      await sleep(2500);
    });
    const runs = silences(samples, clock.sampleAt(found.at), clock.sampleAt(found.at + busyMs + 2000))
      .map(({ ms }) => ms);
    return { longest: runs.length ? Math.max(...runs) : 0, breaks: runs.length, held: found.held };
  },

  // First sound, the pictures' lead and the change of speed heard.
  async heard(RAVLO, { source, wav, cache }) {
    const { samples, clock, found, pictures, playedAt } = await play(RAVLO, source, wav, cache, async (run) => {
      await run.heardTo(2000);
      run.found.at = performance.now();
      run.RAVLO.OPxSpeed(run.player, SPEED_VALUES[4]);
      await run.heardTo(7000);
    });
    const heard = marks(samples);
    const first = samples.findIndex((sample) => Math.abs(sample) >= LOUD);
    const change = clock.sampleAt(found.at);
    const leads = pictures.filter(({ at }) => at < found.at)
      .map(({ time, at }) => [time, heardAt(heard, clock.sampleAt(at))])
      .filter(([, at]) => at !== null).map(([time, at]) => time - at);
    // The first mark heard after the change, at the new speed, and the one
    // before it at normal speed: where between them the speed changed.
    const next = heard.findIndex(({ sample }) => sample > change);
    let speedUp = null;
    if (next > 0) {
      const [before, after] = [heard[next - 1], heard[next]];
      const at = (4 * after.sample - before.sample - MARK_EVERY_MS * RATE_PER_MS) / 3;
      speedUp = (at - change) / RATE_PER_MS;
    }
    return {
      firstSound: clock.start + first / RATE_PER_MS - playedAt, lead: leads.length ? median(leads) : null, speedUp,
    };
  },

  // A seek's silence until the sound of the place sought.
  async seek(RAVLO, { source, wav, cache }) {
    const { samples, clock, found } = await play(RAVLO, source, wav, cache, async (run) => {
      await run.heardTo(2000);
      run.found.at = performance.now();
      run.RAVLO.OPxSeek(run.player, 10000);
      await run.heardTo(11000);
    });
    // A silence at the seek (a run of zeros, not the odd zero sample of the
    // tone) ends with the sound of the place sought; where the new sound
    // follows the old without one, none. The zeros after the stop that ends
    // the play are not the seek's.
    const from = clock.sampleAt(found.at);
    const [run] = silences(samples, from, from + SEEK_LOOK_MS * RATE_PER_MS, SEEK_SILENCE_MS)
      .filter(({ end }) => end < samples.length);
    return { seekToSound: run ? (run.end - from) / RATE_PER_MS : 0 };
  },

  // Eight plays and stops on one player.
  async rounds(RAVLO, { source, wav, cache }) {
    process.env.STROVIK_AUDIO_OUT = wav;
    const held = () => ({
      threads: fs.readdirSync('/proc/self/task').length,
      rssKb: Number(/VmRSS:\s+(\d+)/.exec(fs.readFileSync('/proc/self/status', 'utf8'))[1]),
    });
    const player = RAVLO.CreatePlayer(1, 2, 'ann', 'http://127.0.0.1:9/', cache, '', '', false);
    const heartbeat = setInterval(() => RAVLO.OpHeartBeat(), 10);
    let first = null;
    try {
      for (let round = 1; round <= 8; ++round) {
        let sounds = 0;
        const sink = new Proxy({}, { get: (target, name) => () => { sounds += name === 'OnAudioTimeStamp' ? 1 : 0; } });
        RAVLO.OPxPlay(player, source, true, 'r', 't', 0, false, '', false, 2, sink);
        while (sounds < 50) await sleep(5);
        RAVLO.OPxStop(player);
        await sleep(200);
        first = first || held();
      }
      await sleep(500);
      return { first, last: held() };
    } finally {
      clearInterval(heartbeat);
      RAVLO.DestroyOfflinePlayer(player);
    }
  },
};

async function measure(job) {
  const RAVLO = load(job.lib);
  const result = await measures[job.part](RAVLO, job);
  RAVLO.ClearEnv();
  process.stdout.write(`${JSON.stringify(result)}\n`);
  process.exit(0);
}

// ---- The driving process ----

function recordingFolder(root, kind, road) {
  const folder = path.join(root, 'www', `${kind}-${road}`);
  makeRecording(folder, kind);
  if (road === 'hls') {
    const index = path.join(folder, 'record.xml');
    const xml = fs.readFileSync(index, 'utf8');
    fs.writeFileSync(index, xml.replace('<conf ', `<conf ${HLS_ATTRIBUTES}`));
  }
  if (road !== 'local') fs.renameSync(path.join(folder, 'p2.png.1'), path.join(folder, 'p2.png'));
  return folder;
}

function range(values) {
  const shown = values.filter((value) => value !== null && value !== undefined).map((value) => Math.round(value));
  if (shown.length === 0) return 'none';
  const [low, high] = [Math.min(...shown), Math.max(...shown)];
  return low === high ? `${low}` : `${low}-${high}`;
}

async function drive(out, builds) {
  const env = process.env;
  const runs = Number(env.SPEED_BUSY_RUNS || 3);
  const busyMs = (env.SPEED_BUSY_MS || '300,800').split(',').map(Number);
  const roads = (env.SPEED_BUSY_ROADS || 'online,local,hls').split(',');
  const parts = (env.SPEED_BUSY_PARTS || 'busy,heard,seek,rounds').split(',');
  fs.mkdirSync(out, { recursive: true });
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'speed-busy-'));
  const sources = {};
  for (const kind of ['tone', 'marked']) {
    for (const road of roads) sources[`${kind}-${road}`] = recordingFolder(root, kind, road);
  }
  const server = await startNginx(root);
  const source = (kind, road) => (road === 'local' ? path.join(sources[`${kind}-${road}`], 'record.xml')
    : server.url(`/${kind}-${road}/record.xml`));
  const rows = [];
  for (const road of roads) {
    if (parts.includes('busy')) {
      for (const busy of busyMs) {
        for (const [name, speed, steady] of [['to2x', 2, false], ['to4x', 4, false], ['1x', 1, false],
          ['steady4x', 4, true]]) {
          rows.push({ key: `busy ${name} ${busy} ms ${road}`, part: 'busy', source: source('tone', road), speed,
            busyMs: busy, steady });
        }
      }
    }
    if (parts.includes('heard')) rows.push({ key: `heard ${road}`, part: 'heard', source: source('marked', road) });
    if (parts.includes('seek')) rows.push({ key: `seek ${road}`, part: 'seek', source: source('tone', road) });
  }
  if (parts.includes('rounds')) rows.push({ key: 'rounds online', part: 'rounds', source: source('tone', 'online') });
  const results = {};
  let job = 0;
  try {
    for (let run = 0; run < runs; ++run) {
      for (const row of rows) {
        // Each run starts with the next build, in turn.
        for (let i = 0; i < builds.length; ++i) {
          const { label, lib } = builds[(i + run) % builds.length];
          const cache = fs.mkdtempSync(path.join(root, 'cache-'));
          const wav = path.join(root, `job-${job++}.wav`);
          const line = execFileSync(process.execPath, [__filename, '--measure',
            JSON.stringify({ ...row, lib, wav, cache })], { env: { ...env, STROVIK_LOG_FILE: path.join(out, 'library.log') },
            encoding: 'utf8', timeout: 180000 }).trim().split('\n').pop();
          fs.rmSync(wav, { force: true });
          ((results[row.key] ||= {})[label] ||= []).push(JSON.parse(line));
        }
      }
      process.stderr.write(`run ${run + 1} of ${runs} done\n`);
    }
  } finally {
    server.stop();
    fs.rmSync(root, { recursive: true, force: true });
  }
  fs.writeFileSync(path.join(out, 'results.json'), JSON.stringify(results, null, 1));
  for (const [key, byBuild] of Object.entries(results)) {
    const cells = builds.map(({ label }) => {
      const measured = byBuild[label] || [];
      const [first] = measured;
      if (!first) return `${label}: -`;
      if ('longest' in first) {
        const broken = measured.filter(({ breaks }) => breaks > 0).length;
        const held = measured.map(({ held: ms }) => ms.toFixed(2));
        return `${label}: ${broken ? `${range(measured.map(({ longest }) => longest))} ms of silence` : 'none'}` +
          ` (${broken} of ${measured.length} broke; the call held JS ${held.join('/')} ms)`;
      }
      if ('first' in first) {
        return `${label}: threads ${range(measured.map(({ first: { threads } }) => threads))}` +
          `->${range(measured.map(({ last: { threads } }) => threads))}, rss ` +
          `${range(measured.map(({ first: { rssKb } }) => rssKb))}->${range(measured.map(({ last: { rssKb } }) => rssKb))} kB`;
      }
      return `${label}: ${Object.keys(first).map((name) => `${name} ${range(measured.map((m) => m[name]))}`).join(', ')}`;
    });
    console.log(`${key}: ${cells.join(' | ')}`);
  }
}

if (process.argv[2] === '--measure') {
  measure(JSON.parse(process.argv[3])).catch((error) => {
    console.error(error);
    process.exit(1);
  });
} else {
  const [out, ...named] = process.argv.slice(2);
  if (!out || named.length === 0) {
    console.error('usage: node scripts/speed_busy.js <output folder> <label>=<libstrovik.so> ...');
    process.exit(2);
  }
  drive(out, named.map((build) => {
    const [label, lib] = build.split('=');
    return { label, lib: path.resolve(lib) };
  })).catch((error) => {
    console.error(error);
    process.exit(1);
  });
}
