'use strict';
// The peers the JS tests (and the demo) start on loopback: the service
// double of tests/peers and nginx serving a folder, each stopped by the
// caller. Also the media they serve: the recordings of
// tests/playback/make_recording.py and live streams made by ffmpeg.
const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');
const readline = require('node:readline');
const { spawn, execFileSync } = require('node:child_process');

const source = process.env.STROVIK_SOURCE_DIR || path.join(__dirname, '../../..');
// The system's interpreter, which runs with the sanitizer runtime a test's
// node was started with (a shim on the path may not).
const python = fs.existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3';

// The service double on `host` with the scenario (written into `folder`);
// resolves with the process and its HTTP port.
function startServiceDouble(host, scenario, folder) {
  const file = path.join(folder, 'scenario.json');
  fs.writeFileSync(file, JSON.stringify(scenario));
  const double = spawn(python, [
    path.join(source, 'tests/peers/service_double.py'), '--host', host, '--scenario', file,
  ], { stdio: ['ignore', 'pipe', 'inherit'] });
  const lines = readline.createInterface({ input: double.stdout });
  return new Promise((resolve, reject) => {
    lines.once('line', (line) => resolve({ double, port: JSON.parse(line).http_port }));
    double.once('exit', () => reject(new Error('the service double ended')));
  });
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

function accepts(port) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    socket.once('connect', () => { socket.destroy(); resolve(true); });
    socket.once('error', () => resolve(false));
  });
}

// nginx on a free loopback port serving `root`/www, its files in `root`;
// `lines` go into its server block. Resolves once it accepts connections.
async function startNginx(root, lines = '') {
  const port = await freePort();
  const www = path.join(root, 'www');
  fs.mkdirSync(www, { recursive: true });
  fs.writeFileSync(path.join(root, 'nginx.conf'), [
    'daemon off;', 'master_process off;', `pid ${root}/nginx.pid;`, `error_log ${root}/error.log;`, 'events {}',
    'http {', `  access_log ${root}/access.log;`, `  client_body_temp_path ${root}/body;`,
    `  server { listen 127.0.0.1:${port}; root ${www}; ${lines} }`, '}', '',
  ].join('\n'));
  const program = fs.existsSync('/usr/sbin/nginx') ? '/usr/sbin/nginx' : 'nginx';
  const nginx = spawn(program, ['-p', root, '-c', path.join(root, 'nginx.conf'), '-e', path.join(root, 'error.log')],
    { stdio: 'ignore' });
  let ended = false;
  nginx.once('exit', () => { ended = true; });
  const deadline = Date.now() + 30000;
  while (!(await accepts(port))) {
    if (ended || Date.now() > deadline) {
      throw new Error(`nginx did not start: ${fs.readFileSync(path.join(root, 'error.log'), 'utf8')}`);
    }
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  return { nginx, url: (file) => `http://127.0.0.1:${port}${file}`, stop: () => nginx.kill() };
}

// A recording of that kind written into `folder`, as the recorder leaves it.
function makeRecording(folder, kind) {
  fs.mkdirSync(folder, { recursive: true });
  execFileSync(python, [path.join(source, 'tests/playback/make_recording.py'), folder, kind], { stdio: 'ignore' });
  return folder;
}

// Seconds of 320x240 colour bars at 25 fps (a key frame a second) with a
// tone, as an FLV file in `folder`.
function makeBarsFlv(folder, seconds = 3) {
  const file = path.join(folder, `bars-${seconds}.flv`);
  execFileSync('ffmpeg', ['-nostdin', '-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc2=size=320x240:rate=25',
    '-f', 'lavfi', '-i', 'sine=frequency=1000:sample_rate=44100', '-t', `${seconds}`, '-c:v', 'libx264',
    '-preset', 'ultrafast', '-g', '25', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-f', 'flv', file], { stdio: 'ignore' });
  return file;
}

// A loopback address of this process's own (the double takes port 1935 of it).
function ownLoopbackAddress() {
  return `127.${1 + (process.pid % 200)}.${(process.pid >> 8) % 250}.${1 + Math.floor(Math.random() * 250)}`;
}

module.exports = { python, startServiceDouble, startNginx, makeRecording, makeBarsFlv, ownLoopbackAddress };
