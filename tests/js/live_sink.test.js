'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {
  loadHooks, checkSinkTable, checkSinkCyclesHoldMemory, binaryPage, utf8Page,
} = require('./support/strovik');
const { readWav } = require('./support/wav');

const hooks = loadHooks();

const chat = (fields) => ({
  sender_id: 0, chat_id: 0, sender_role: 0, sender_name: '', text: '', rich_text: '', isGroup: false, ...fields,
});
const qa = (fields) => ({
  strQid: '', strQuestion: '', strQOwner: '', strAid: '', strAnswer: '', strAOwner: '', dwQuestionTime: 0,
  dwAnswerTime: 0, llQaOwnerId: 0, bIsCancel: 0, ...fields,
});
const user = (fields) => ({
  result: 0, userid: 0, username: '', userrole: 0, userappdata: '', updatetime: 0, ...fields,
});
const chatArgs = [0x7FFFFFFFFFF, 'Ann', 1700000000123, 0xFFFFFFFF, 'hi', 'rich', 3, 'c-1', 'sub', 'grp'];

// [native operation, its arguments, ...the JS calls it makes]
const TABLE = [
  ['SetCanvasid', ['no-such-canvas']],
  ['OnJoin', [8, 'idc-2'], ['OnJoin', 8, 'idc-2']],
  // Audio and pictures stay native: JS hears the picture's time and size.
  ['OnAudio', [700, Buffer.alloc(640), 9]],
  ['OnVideo', [1234, 16, 8], ['OnVideoData', 1234, 0, 16, 8]],
  ['OnVideoBegin', [], ['OnVideoBegin']],
  ['OnVideoEnd', [], ['OnVideoEnd']],
  ['OnPage(bytes)', [5, binaryPage, 640, 480], ['OnPageAnimations', 5, binaryPage.toString('latin1'), 640, 480]],
  ['OnPage(bytes)', [6, utf8Page, 1, 2], ['OnPageAnimations', 6, utf8Page.toString('latin1'), 1, 2]],
  // A page by its file: the name is text.
  ['OnPage(file)', [7, 'Grüße/页1.swf', 800, 600], ['OnPage', 7, 'Grüße/页1.swf', 800, 600]],
  ['OnPage(file, slides)', [8, 'p2.swf', 800, 600, 'p2.xml'], ['OnPage2', 8, 'p2.swf', 800, 600, 'p2.xml']],
  ['OnAnnotaion', [9, '<anno/>'], ['OnAnnotaion', '<anno/>']],
  ['OnAnimation', [0xFFFFFFFF], ['OnAnimation', 4294967295]],
  ['OnDocSwitch', [0x80000000, ''], ['OnDocSwitch', 2147483648, '']],
  ['OnRoster', [-42, 'Ann', 1, 77, 0x80000001, 'app', 'g1', 'group'],
    ['OnRoster', -42, 'Ann', 1, 77, 2147483649, 'app', 'g1', 'group']],
  ['OnRosterTotal', [12], ['OnRosterTotal', 12]],
  ['OnChat', chatArgs, ['OnChat', ...chatArgs]],
  ['OnGroupChat', chatArgs, ['OnGroupChat', ...chatArgs]],
  ['OnChats', [[]]],
  ['OnChats', [[{ sender_id: -3, chat_id: 0xFFFFFFFF, sender_role: 2, sender_name: 'Ann', text: 'one' },
    { text: 'two', isGroup: true }]],
  ['OnChats', chat({ sender_id: -3, chat_id: 4294967295, sender_role: 2, sender_name: 'Ann', text: 'one' })],
  ['OnChats', chat({ text: 'two', isGroup: true })]],
  ['OnQA', ['q1', 'why?', 'Bob', 'a1', 'because', 'Ann', 10, 0xFFFFFFFF, -5, 1],
    ['OnQA', 'q1', 'why?', 'Bob', 'a1', 'because', 'Ann', 10, 4294967295, -5, true]],
  ['OnQAs', [[{ strQid: 'q1', llQaOwnerId: -7 }, { strQid: 'q2', bIsCancel: true }, { strQid: 'q3' }]],
    ['OnQAs', [qa({ strQid: 'q1', llQaOwnerId: -7 }), qa({ strQid: 'q2', bIsCancel: 1 }), qa({ strQid: 'q3' })]]],
  ['OnQAs', [[]], ['OnQAs', []]],
  ['OnMute', [1], ['OnMute', true]],
  ['OnVote', ['<vote/>'], ['OnVote', '<vote/>']],
  ['OnChatEnable', [0], ['OnChatEnable', false]],
  ['OnQaEnable', [2], ['OnQaEnable', true]],
  ['OnBuffer', [1], ['OnBuffer', true]],
  ['OnReconnecting', [], ['OnReconnecting']],
  ['OnPublish', [0], ['OnPublish', false]],
  ['OnPublicMsg', [0, { strMsg: 'notice', llTime: 1700000000000 }], ['OnPublicMsg', 0, 'notice', 1700000000000]],
  ['OnLiveText', ['en', 'hello'], ['OnLiveText', 'en', 'hello']],
  ['OnRollCall', [30], ['OnRollCall', 30]],
  ['OnLottery', [1, '<lottery/>'], ['OnLottery', 1, '<lottery/>']],
  ['OnFileShare', [2, 'a.pdf', 'http://x/a.pdf'], ['OnFileShare', 2, 'a.pdf', 'http://x/a.pdf']],
  ['OnFileShareDl', [1, 'http://x/a.pdf', '/tmp/a.pdf'], ['OnFileShareDl', true, 'http://x/a.pdf', '/tmp/a.pdf']],
  ['OnInvite', [3, 1], ['OnInvite', 3, true]],
  ['OnModuleFocus', [2], ['OnModuleFocus', 2]],
  ['OnScreenStatus', [0], ['OnScreenStatus', false]],
  ['OnOpenUrl', ['http://x/'], ['OnOpenUrl', 'http://x/']],
  ['OnHongBaoTipNotify', ['<hongbao/>'], ['OnHongBaoTipNotify', '<hongbao/>']],
  ['OnPraiseMedalNotify', ['<medal/>'], ['OnPraiseMedalNotify', '<medal/>']],
  ['OnCommonBroadMessage', ['to all'], ['OnCommonBroadMessage', 'to all']],
  ['OnChatcensor', ['msg', 'c-1'], ['OnChatcensor', 'msg', 'c-1']],
  ['OnLiveDemand', [1], ['OnLiveDemand', true]],
  ['OnGetUserInfoById', [[{ result: -1, userid: 42, userrole: 0x80000001 }, { username: 'Bob', updatetime: 9 }]],
    ['OnGetUserInfoById', [user({ result: -1, userid: 42, userrole: 2147483649 }),
      user({ username: 'Bob', updatetime: 9 })]]],
  ['OnGetUserInfoById', [[]], ['OnGetUserInfoById', []]],
  ['OnLogNotice', [-1, 'upload'], ['OnLogNotice', -1, 'upload']],
  ['OnDoubleTeacherStatusChange', [1], ['OnDoubleTeacherStatusChange', 1]],
  ['OnReportDataTracking', ['http://t/', '{"a":1}'], ['OnReportDataTracking', 'http://t/', '{"a":1}']],
  ['OnLeave', [4], ['OnLeave', 4]],
];

test('every live player callback reaches its JS method with the values it was given, after the sink is gone',
  () => checkSinkTable(hooks.driveLiveSink, TABLE));

test('a deleted live player sink lets go of its JS object: 20,000 cycles hold their memory',
  () => checkSinkCyclesHoldMemory('live'));

// How long this thread stood ready to run without running so far, by the
// kernel's count: what a busy machine held it off, never what it slept or
// waited for otherwise.
function runQueueWaitMs() {
  return Number(fs.readFileSync('/proc/thread-self/schedstat', 'utf8').split(' ')[1]) / 1e6;
}

// Joining again without leaving: what the output still held of the first
// session is not heard.
test('a join after a join plays none of the first session\'s sound', () => {
  const out = fs.mkdtempSync(path.join(os.tmpdir(), 'strovik-rejoin-'));
  const wav = path.join(out, 'heard.wav');
  process.env.STROVIK_AUDIO_OUT = wav;
  // A second of sound at the output's richest format, every sample the value.
  const sound = (value) => {
    const pcm = Buffer.alloc(48000 * 2 * 2);
    for (let at = 0; at < pcm.length; at += 2) pcm.writeInt16LE(value, at);
    return pcm;
  };
  try {
    const heldBefore = runQueueWaitMs();
    hooks.driveLiveSink({}, [['OnJoin', 6, ''], ['OnAudio', 0, sound(1111), 0], ['OnJoin', 6, ''],
      ['OnAudio', 0, sound(2222), 0], ['Wait', 300]]);
    // The renderer plays the first session while the steps up to the second
    // join run on this thread, which a busy machine may hold off.
    const heldMs = runQueueWaitMs() - heldBefore;
    const { format, samples } = readWav(wav);
    const ms = (value) => samples.filter((sample) => sample === value).length / format.channels / format.rate * 1000;
    // The block the renderer was playing may end.
    assert.ok(ms(1111) <= 40 + heldMs,
      `${ms(1111)} ms of the first session heard, the steps held off ${heldMs} ms`);
    assert.ok(ms(2222) > 100, 'the second session is heard');
  } finally {
    delete process.env.STROVIK_AUDIO_OUT;
    fs.rmSync(out, { recursive: true, force: true });
  }
});
