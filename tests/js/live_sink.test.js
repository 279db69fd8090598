'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { loadHooks, until, callRecorder } = require('./support/strovik');

const hooks = loadHooks();

test('a live player\'s callbacks reach the JS sink as values, in order, after the sink is gone', async () => {
  const { calls, sink: jsSink } = callRecorder();
  hooks.liveSinkScript(jsSink);
  await until(() => calls.some(([name]) => name === 'OnLeave'), 'the last call');
  const named = (name) => calls.filter(([n]) => n === name).map(([, ...args]) => args);

  assert.deepStrictEqual(calls.map(([name]) => name), [
    'OnJoin', 'OnChat', 'OnQA', 'OnQAs', 'OnChats', 'OnChats', 'OnGetUserInfoById', 'OnPageAnimations',
    'OnAnnotaion', 'OnInvite', 'OnDoubleTeacherStatusChange', 'OnVideoData', 'OnLeave',
  ]);
  assert.deepStrictEqual(named('OnJoin'), [[8, 'idc-2']]);
  assert.deepStrictEqual(named('OnChat'),
    [[0x7FFFFFFFFFF, 'Ann', 1700000000123, 2, 'hi', '', 0, 'c-1', 'sub', 'grp']]);
  assert.deepStrictEqual(named('OnQA'), [['q1', 'why?', 'Bob', 'a1', 'because', 'Ann', 10, 20, -5, true]]);

  const [[qas]] = named('OnQAs');
  assert.deepStrictEqual(qas.map((qa) => [qa.strQid, qa.bIsCancel]), [['q1', 0], ['q2', 1], ['q3', 0]]);
  assert.deepStrictEqual(Object.keys(qas[0]), ['strQid', 'strQuestion', 'strQOwner', 'strAid', 'strAnswer',
    'strAOwner', 'dwQuestionTime', 'dwAnswerTime', 'llQaOwnerId', 'bIsCancel']);

  const chats = named('OnChats').map(([chat]) => chat);
  assert.deepStrictEqual(chats.map((chat) => [chat.text, chat.isGroup]), [['one', false], ['two', true]]);
  assert.deepStrictEqual(Object.keys(chats[0]),
    ['sender_id', 'chat_id', 'sender_role', 'sender_name', 'text', 'rich_text', 'isGroup']);

  assert.deepStrictEqual(named('OnGetUserInfoById'), [[[{
    result: -1, userid: 42, username: '', userrole: 0x80000001, userappdata: '', updatetime: 0,
  }]]]);
  const [[time, page, width, height]] = named('OnPageAnimations');
  assert.deepStrictEqual([time, [...page], width, height], [5, [0x46, 0x57, 0x53, 0, 7], 640, 480]);
  assert.ok(Buffer.isBuffer(page), 'page bytes arrive as bytes');
  assert.deepStrictEqual(named('OnAnnotaion'), [['<anno/>']]);
  assert.deepStrictEqual(named('OnInvite'), [[3, true]]);
  assert.deepStrictEqual(named('OnDoubleTeacherStatusChange'), [[1]]);
  assert.deepStrictEqual(named('OnVideoData'), [[1234, 0, 16, 8]]);
  assert.deepStrictEqual(named('OnLeave'), [[4]]);
});

test('a recorded-session player\'s callbacks reach the JS sink as values, after the sink is gone', async () => {
  const { calls, sink: jsSink } = callRecorder();
  hooks.offlineSinkScript(jsSink);
  await until(() => calls.some(([name]) => name === 'OnStop'), 'the last call');
  const page = calls.find(([name]) => name === 'OnPage');
  assert.ok(Buffer.isBuffer(page[2]), 'page bytes arrive as bytes');
  page[2] = [...page[2]];
  assert.deepStrictEqual(calls, [
    ['OnInit', 0, true, 6000, false, []],
    ['OnDocIndex', [
      { doc_name: 'Deck', doc_type: 0, doc_handle: 0xFFFFFFFF, page_number: 1,
        page_items: [{ title: 'One', timestamp: 0x80000000 }] },
      { doc_name: '', doc_type: 0, doc_handle: 0, page_number: 0, page_items: [] },
    ]],
    ['OnPage', 5, [0x46, 0x57, 0x53, 0, 7], 640, 480],
    ['OnVideoParam', 0, 480, 640, false],
    // Muted: the time still comes (nothing queued, so unchanged).
    ['OnAudioTimeStamp', 700, 9],
    ['OnVideoParam', 1, 0xFFFFFFFF, 0xFFFFFFFF, true],
    ['OnVideoEnd'],
    ['OnFirstFrameNotifty'],
    ['OnStop'],
  ]);
});
