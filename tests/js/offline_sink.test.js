'use strict';
const test = require('node:test');
const {
  loadHooks, checkSinkTable, checkSinkCyclesHoldMemory, binaryPage, utf8Page,
} = require('./support/strovik');

const hooks = loadHooks();

// [native operation, its arguments, ...the JS calls it makes]
const TABLE = [
  ['SetCanvasid', ['no-such-canvas']],
  ['OnInit', [0, 1, 6000, [], 0], ['OnInit', 0, true, 6000, false, []]],
  ['OnDocIndex', [[{ name: 'Deck', type: 1, handle: 0xFFFFFFFF, items: [{ timestamp: 0x80000000, title: 'One' }] },
    { name: '' }]],
  ['OnDocIndex', [
    { doc_name: 'Deck', doc_type: 1, doc_handle: 4294967295, page_number: 1,
      page_items: [{ title: 'One', timestamp: 2147483648 }] },
    { doc_name: '', doc_type: 0, doc_handle: 0, page_number: 0, page_items: [] },
  ]]],
  ['OnVideoBegin', [], ['OnVideoBegin']],
  ['OnFirstFrameNfy', [], ['OnFirstFrameNotifty']],
  ['OnVideoParam', [0, 480, 640, 0], ['OnVideoParam', 0, 480, 640, false]],
  ['OnVideo', [40, 16, 8], ['OnVideoTimeStamp', 40]],
  // Muted: the time still comes (nothing queued, so unchanged).
  ['MuteAudio', [true]],
  ['OnAudio', [700, Buffer.alloc(640), 9], ['OnAudioTimeStamp', 700, 9]],
  ['OnPage(bytes)', [5, binaryPage, 640, 480], ['OnPage', 5, binaryPage.toString('latin1'), 640, 480]],
  ['OnPage(bytes)', [6, utf8Page, 1, 2], ['OnPage', 6, utf8Page.toString('latin1'), 1, 2]],
  ['OnPage(bytes, animations)', [7, binaryPage, 1, 2, '/c/p7.xml'],
    ['OnPageAnimations', 7, binaryPage.toString('latin1'), 1, 2, '/c/p7.xml']],
  ['OnAnimation', [0xFFFFFFFF], ['OnAnimation', 4294967295]],
  ['OnAnnotaion', [9, '<anno/>'], ['OnAnnotaion', 9, '<anno/>']],
  ['OnChat', ['<chat/>'], ['OnChat', '<chat/>']],
  ['OnBroadCast', ['<broadcast/>'], ['OnBroadCast', '<broadcast/>']],
  ['OnLayoutSet', [2000, 2], ['OnLayoutSet', 2000, 2]],
  ['OnSeek', [0xFFFFFFFF], ['OnSeek', 4294967295]],
  ['OnBuffer', [1], ['OnBuffer', true]],
  ['OnRecordInfo', [{ strStarttime: '2024-03-01 10:00:00', strDuration: '6.000', strStorage: '0' }],
    ['OnRecordInfo', '2024-03-01 10:00:00', '0', '6.000']],
  ['OnReportDataTracking', ['http://t/', '{}'], ['OnReportDataTracking', 'http://t/', '{}']],
  // A size whose picture would not fit a frame: JS still hears the end.
  ['OnVideoParam', [1, 0xFFFFFFFF, 0xFFFFFFFF, 1], ['OnVideoParam', 1, 4294967295, 4294967295, true]],
  ['OnVideoEnd', [], ['OnVideoEnd']],
  ['OnStop', [], ['OnStop']],
];

test('every recorded-session player callback reaches its JS method with the values it was given, after the sink is gone',
  () => checkSinkTable(hooks.driveOfflineSink, TABLE));

test('a deleted recorded-session player sink lets go of its JS object: 20,000 cycles hold their memory',
  () => checkSinkCyclesHoldMemory('recorded'));
