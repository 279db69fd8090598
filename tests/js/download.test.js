'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { loadWithHost, until, callRecorder } = require('./support/strovik');
const { python, startNginx, makeRecording } = require('./support/peers');

const { RAVLO, host } = loadWithHost();
RAVLO.InitEnv(true, 3, 0, 0, true, 0);
const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'strovik-download-'));
test.after(() => {
  RAVLO.ClearEnv();
  fs.rmSync(folder, { recursive: true, force: true });
});

test('a download that lacks a page its recording names says "OnStatus" 3, never 2', async () => {
  const recording = makeRecording(path.join(folder, 'www/rec'), 'single');
  // The index names its second page outside the recording's folder.
  const index = path.join(recording, 'record.xml');
  fs.writeFileSync(index, fs.readFileSync(index, 'utf8').replace('content="p2.png"', 'content="../p2.png"'));
  const server = await startNginx(folder);
  const saved = path.join(folder, 'saved');
  fs.mkdirSync(saved);
  host.setDownloadReportPeriod(0.2);
  const heartbeat = setInterval(() => RAVLO.OpHeartBeat(), 10);
  try {
    const { sink, named } = callRecorder();
    // No load balancer: nothing to ask before the download.
    assert.strictEqual(RAVLO.InitDownloadService(3, 7, 'ann', '', '', sink), true);
    assert.strictEqual(RAVLO.Download(server.url('/rec/record.xml'), path.join(saved, 'record.xml'), 'conf-1'), true);
    await until(() => named('OnStatus').some(([, , status]) => status > 1), 'the end of the download');

    assert.deepStrictEqual(named('OnStatus').filter(([, , status]) => status > 1), [['OnStatus', 'conf-1', 3]]);
    // The index keeps the name of a download that is not over, for the next one.
    assert.ok(!fs.existsSync(path.join(saved, 'record.xml')), 'the index has its final name');
    assert.ok(fs.existsSync(path.join(saved, '.downloadinfo.lst')), 'what is missing is listed');
    assert.ok(!fs.existsSync(path.join(folder, 'p2.png.1')), 'a page was written outside the folder');
    assert.strictEqual(RAVLO.ReleaseDownLoadService(), true);
  } finally {
    clearInterval(heartbeat);
    server.stop();
  }
});

// Another process holds the folder's lock, as a download it runs there does.
function holdFolder(folderPath) {
  const holder = spawn(python, ['-c', [
    'import fcntl, os, sys',
    'fd = os.open(sys.argv[1], os.O_RDONLY)',
    'fcntl.flock(fd, fcntl.LOCK_EX)',
    'print("held", flush=True)',
    'sys.stdin.read()',
  ].join('\n'), folderPath], { stdio: ['pipe', 'pipe', 'inherit'] });
  const exited = new Promise((resolve) => holder.once('exit', resolve));
  const held = new Promise((resolve, reject) => {
    holder.stdout.once('data', resolve);
    exited.then(() => reject(new Error('the folder holder ended')));
  });
  const release = () => {
    holder.stdin.end();
    return exited;
  };
  return { held, release };
}

test('a download of a folder another process writes is refused: "Download" says false, the sink hears nothing', async () => {
  const root = path.join(folder, 'writers');
  const recording = makeRecording(path.join(root, 'www/rec'), 'single');
  // Served under the name its index gives, as the service keeps it.
  fs.copyFileSync(path.join(recording, 'p2.png.1'), path.join(recording, 'p2.png'));
  const server = await startNginx(root);
  const saved = path.join(root, 'saved');
  fs.mkdirSync(saved);
  host.setDownloadReportPeriod(0.2);
  const heartbeat = setInterval(() => RAVLO.OpHeartBeat(), 10);
  const other = holdFolder(saved);
  try {
    await other.held;
    const { sink, named } = callRecorder();
    assert.strictEqual(RAVLO.InitDownloadService(3, 7, 'ann', '', '', sink), true);
    const url = server.url('/rec/record.xml');
    assert.strictEqual(RAVLO.Download(url, path.join(saved, 'record.xml'), 'conf-2'), false);
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.deepStrictEqual(named('OnStatus'), []);

    // The folder free again, the download runs and is done.
    await other.release();
    assert.strictEqual(RAVLO.Download(url, path.join(saved, 'record.xml'), 'conf-2'), true);
    await until(() => named('OnStatus').some(([, , status]) => status > 1), 'the end of the download');
    assert.deepStrictEqual(named('OnStatus').filter(([, , status]) => status > 1), [['OnStatus', 'conf-2', 2]]);
    assert.strictEqual(RAVLO.ReleaseDownLoadService(), true);
  } finally {
    await other.release();
    clearInterval(heartbeat);
    server.stop();
  }
});
