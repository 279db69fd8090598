'use strict';
// Loaded into demo.js's Node by the demo's test (`node --require`): notes
// what the recorded-session players tell their sinks (the time of each
// picture drawn, the pages handed out, how long after OnInit the first
// sound was handed to the output, as its time said comes with it)
// and the pages given to the document player, and writes it when the
// process ends to the JSON file STROVIK_WITNESS_FILE names:
// { pictures: [ms], soundHandedMs, caches: [folder],
//   handedOut: [{ method, file, bytes }],
//   opened: [{ method, file, bytes, handed }], pageReads: [file] }, bytes in
// base64, `file` the path a page was given by (name mode), `handed` the
// index of the page handed out that was given to the document player as it
// came: the same string in data mode, the same path in name mode (-1 for
// none), `pageReads` the files outside the players' cache folders that the
// process itself read a page handed out from.
// Once a page is handed out, every other copy of its bytes under the folder
// STROVIK_WITNESS_PAGE_COPIES names is removed (the players' cache folders
// excepted), so that nothing but the page handed out opens as it.
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { fileURLToPath } = require('node:url');

// The witness's own reads, which it does not note.
const { readFileSync } = fs;

const pictures = [];
const handedOut = [];
const opened = [];
const caches = [];
const firstAt = {};

// The bytes "OpenFileData" reads from a page: a string whose every
// character fits a byte as those bytes, any other as its UTF-8.
function pageBytes(page) {
  if (typeof page === 'string') return Buffer.from(page, /^[\u0000-\u00ff]*$/.test(page) ? 'latin1' : 'utf8');
  return Buffer.from(page.buffer, page.byteOffset, page.byteLength);
}

const fileBytes = (file) => (fs.existsSync(file) ? readFileSync(file) : Buffer.alloc(0));
const digest = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');

// Every file outside the players' cache folders that the process reads
// whole or as a stream, by its bytes' digest then.
const reads = [];
function noteRead(file) {
  if (typeof file !== 'string' && !Buffer.isBuffer(file) && !(file instanceof URL)) return;
  const resolved = file instanceof URL ? fileURLToPath(file) : path.resolve(file.toString());
  if (caches.some((cache) => resolved.startsWith(cache + path.sep))) return;
  try {
    reads.push({ file: resolved, digest: digest(readFileSync(resolved)) });
  } catch {
    // Not a file that can be read: the call itself fails as it would.
  }
}
for (const [owner, name] of [[fs, 'readFileSync'], [fs, 'readFile'], [fs, 'createReadStream'], [fs.promises, 'readFile']]) {
  const read = owner[name];
  owner[name] = function noted(file, ...rest) {
    noteRead(file);
    return read.call(this, file, ...rest);
  };
}

function* filesUnder(folder) {
  for (const entry of fs.readdirSync(folder, { withFileTypes: true })) {
    const file = path.join(folder, entry.name);
    if (entry.isDirectory() && !caches.includes(file)) yield* filesUnder(file);
    else if (entry.isFile()) yield file;
  }
}

function removeCopies(bytes) {
  const folder = process.env.STROVIK_WITNESS_PAGE_COPIES;
  if (!folder) return;
  for (const file of filesUnder(folder)) {
    if (fs.statSync(file).size === bytes.length && readFileSync(file).equals(bytes)) fs.rmSync(file);
  }
}

// The page handed out that `page` is as it came: its string in data mode,
// its path in name mode.
const handedIndex = (page, byData) =>
  handedOut.findIndex((handed) => handed.byData === byData && handed.content === page);

// What each sink method notes, before the sink has the call.
function notes(byData) {
  const page = (method) => (timestamp, content) => {
    const bytes = byData ? pageBytes(content) : fileBytes(content);
    handedOut.push({ method, byData, content, bytes, ...(byData ? {} : { file: content }) });
    removeCopies(bytes);
  };
  return {
    OnInit: () => { firstAt.init ??= Date.now(); },
    OnAudioTimeStamp: () => { firstAt.sound ??= Date.now(); },
    OnVideoTimeStamp: (time) => pictures.push(time),
    OnPage: page('OnPage'),
    OnPageAnimations: page('OnPageAnimations'),
  };
}

function witnessedSink(sink, byData) {
  const noted = notes(byData);
  return new Proxy(sink, {
    get(target, name) {
      const method = target[name];
      if (!Object.hasOwn(noted, name)) return method;
      return (...args) => {
        noted[name](...args);
        return method?.apply(target, args);
      };
    },
  });
}

function witnessedModule(RAVLO) {
  const module = {};
  for (const name of Object.getOwnPropertyNames(RAVLO)) module[name] = RAVLO[name];
  module.CreatePlayer = (...args) => {
    caches.push(path.resolve(args[4]));
    return RAVLO.CreatePlayer(...args);
  };
  module.OPxPlay = (...args) => {
    const played = [...args];
    played[10] = witnessedSink(args[10], Boolean(args[2]));
    return RAVLO.OPxPlay(...played);
  };
  module.OpenFileData = (...args) => {
    opened.push({ method: 'OpenFileData', bytes: pageBytes(args[1]), handed: handedIndex(args[1], true) });
    return RAVLO.OpenFileData(...args);
  };
  module.OpenFile = (...args) => {
    opened.push({ method: 'OpenFile', file: args[1], bytes: fileBytes(args[1]), handed: handedIndex(args[1], false) });
    return RAVLO.OpenFile(...args);
  };
  return module;
}

const dlopen = process.dlopen;
process.dlopen = (module, ...rest) => {
  dlopen.call(process, module, ...rest);
  if (typeof module.exports.OPxPlay === 'function') module.exports = witnessedModule(module.exports);
};

process.on('exit', () => {
  const base64 = (records) => records.map(({ byData, content, ...record }) => ({
    ...record, bytes: record.bytes.toString('base64'),
  }));
  const pages = new Set(handedOut.map(({ bytes }) => digest(bytes)));
  const pageReads = reads.filter((read) => pages.has(read.digest)).map(({ file }) => file);
  fs.writeFileSync(process.env.STROVIK_WITNESS_FILE, JSON.stringify({
    pictures, soundHandedMs: firstAt.sound - firstAt.init, caches, handedOut: base64(handedOut), opened: base64(opened), pageReads,
  }));
});
