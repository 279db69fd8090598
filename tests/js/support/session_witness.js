'use strict';
// Loaded into demo.js's Node by the demo's test (`node --require`): notes
// what the recorded-session players tell their sinks (the time of each
// picture drawn, the number of audio packets played, the pages handed out)
// and the pages given to the document player, and writes it when the
// process ends to the JSON file STROVIK_WITNESS_FILE names:
// { pictures: [ms], audioPackets, handedOut: [{ method, bytes }],
//   opened: [{ method, file, bytes }] }, bytes in base64.
// Once a page is handed out, every other copy of its bytes under the folder
// STROVIK_WITNESS_PAGE_COPIES names is removed (the players' cache folders
// excepted), so that nothing but the page handed out opens as it.
const fs = require('node:fs');
const path = require('node:path');

const pictures = [];
let audioPackets = 0;
const handedOut = [];
const opened = [];
const caches = [];

// The bytes "OpenFileData" reads from a page: a string whose every
// character fits a byte as those bytes, any other as its UTF-8.
function pageBytes(page) {
  if (typeof page === 'string') return Buffer.from(page, /^[\u0000-\u00ff]*$/.test(page) ? 'latin1' : 'utf8');
  return Buffer.from(page.buffer, page.byteOffset, page.byteLength);
}

const fileBytes = (file) => (fs.existsSync(file) ? fs.readFileSync(file) : Buffer.alloc(0));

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
    if (fs.statSync(file).size === bytes.length && fs.readFileSync(file).equals(bytes)) fs.rmSync(file);
  }
}

// What each sink method notes, before the sink has the call.
function notes(byData) {
  const page = (method) => (timestamp, content) => {
    const bytes = byData ? pageBytes(content) : fileBytes(content);
    handedOut.push({ method, bytes });
    removeCopies(bytes);
  };
  return {
    OnVideoTimeStamp: (time) => pictures.push(time),
    OnAudioTimeStamp: () => ++audioPackets,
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
        return method.apply(target, args);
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
    opened.push({ method: 'OpenFileData', bytes: pageBytes(args[1]) });
    return RAVLO.OpenFileData(...args);
  };
  module.OpenFile = (...args) => {
    opened.push({ method: 'OpenFile', file: args[1], bytes: fileBytes(args[1]) });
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
  const base64 = (records) => records.map((record) => ({ ...record, bytes: record.bytes.toString('base64') }));
  fs.writeFileSync(process.env.STROVIK_WITNESS_FILE, JSON.stringify({
    pictures, audioPackets, handedOut: base64(handedOut), opened: base64(opened),
  }));
});
