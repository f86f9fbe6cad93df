// The page script's pure functions under Node's own test runner: the
// fragment's switches, base64 in both directions, the spans that carry an
// archive's bytes, bytes shown as UTF-8, the pixels' hex record, and how
// the table's rows are readied, filtered, sorted and counted.
//   node --test tests/view/page_script_test.js
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');

const page = require(path.join(__dirname, '..', '..', 'tools', 'qrvview', 'page.js'));

// The bytes 0-255 as a string of code points 0-255, as atob gives them.
function latin1(bytes) {
  return String.fromCharCode.apply(null, Array.from(bytes));
}

test('the fragment gives switches with and without values', () => {
  const cases = [
    ['', {}],
    ['#', {}],
    ['#open-all', {'open-all': ''}],
    ['#open=2,5&filter=ZGI&sort=id', {open: '2,5', filter: 'ZGI', sort: 'id'}],
    // Values are decoded; only the first = splits; empty parts are skipped;
    // a later switch wins.
    ['#filter=a%20b%26c%3Dd', {filter: 'a b&c=d'}],
    ['#filter=a=b', {filter: 'a=b'}],
    ['#&&open=1&&', {open: '1'}],
    ['#open=1&open=3', {open: '3'}],
    ['#filter=caf%C3%A9', {filter: 'caf\u00e9'}],
    ['#filter=', {filter: ''}],
  ];
  for (const [hash, expected] of cases) assert.deepEqual(page.parseOptions(hash), expected, hash);
});

test('base64 round trips every byte value and lengths across the chunk size', () => {
  const all = new Uint8Array(256).map((_, i) => i);
  assert.equal(page.base64Of(all), Buffer.from(all).toString('base64'));
  assert.deepEqual(page.bytesOf(Buffer.from(all).toString('base64')), all);
  for (const n of [0, 1, 2, 3, 4, 0x8000 - 1, 0x8000, 0x8000 + 1, 3 * 0x8000 + 2]) {
    const bytes = new Uint8Array(n).map((_, i) => (i * 7 + (i >> 8)) & 255);
    const encoded = page.base64Of(bytes);
    assert.equal(encoded, Buffer.from(bytes).toString('base64'), `length ${n}`);
    assert.deepEqual(page.bytesOf(encoded), bytes, `length ${n}`);
  }
});

test('spans find the span holding a place and cut its bytes', () => {
  const first = Uint8Array.from([1, 2, 3, 4, 5]);
  const second = Uint8Array.from([10, 11, 12]);
  const third = Uint8Array.from([20, 21, 22, 23]);
  const list = [
    {at: 100, n: 5, b64: Buffer.from(first).toString('base64')},
    {at: 200, n: 3, b64: Buffer.from(second).toString('base64')},
    {at: 300, n: 4, b64: Buffer.from(third).toString('base64')},
  ];
  const spans = new page.Spans(list);
  for (const [at, expected] of [[100, 100], [104, 100], [199, 100], [200, 200], [202, 200],
                                [299, 200], [300, 300], [303, 300], [9999, 300]])
    assert.equal(spans.span(at).at, expected, `span at ${at}`);

  assert.deepEqual(spans.bytes(101, 3), Uint8Array.from([2, 3, 4]));
  assert.deepEqual(spans.bytes(200, 3), second);
  assert.deepEqual(spans.bytes(303, 1), Uint8Array.from([23]));
  assert.deepEqual(spans.bytes(300, 0), new Uint8Array(0));

  // A whole span hands back its own text; a part of one is encoded anew.
  assert.equal(spans.base64(200, 3), list[1].b64);
  assert.equal(spans.base64(101, 3), Buffer.from([2, 3, 4]).toString('base64'));
  assert.equal(spans.base64(100, 4), Buffer.from([1, 2, 3, 4]).toString('base64'));
  assert.equal(spans.base64(100, 0), '');
});

test('a span is decoded only when its bytes are needed', () => {
  const list = [{at: 0, n: 3, b64: 'AQID'}, {at: 10, n: 3, b64: 'BAUG'}];
  const spans = new page.Spans(list);
  spans.base64(10, 3);
  assert.equal(list[1].bytes, undefined);
  spans.bytes(1, 1);
  assert.deepEqual(list[0].bytes, Uint8Array.from([1, 2, 3]));
  assert.equal(list[1].bytes, undefined);
});

test('bytes carried as code points are shown as UTF-8', () => {
  const cases = [
    ['', ''],
    ['TXT', 'TXT'],
    [latin1([0x63, 0x61, 0x66, 0xc3, 0xa9]), 'caf\u00e9'],
    [latin1([0xe2, 0x80, 0x93]), '\u2013'],
    [latin1([0xf0, 0x9f, 0x98, 0x80]), '\u{1f600}'],
    // Bytes that are no UTF-8 become replacement characters.
    [latin1([0x41, 0xff, 0x42]), 'A\ufffdB'],
    [latin1([0xc3]), '\ufffd'],
    [latin1([0xc0, 0xaf]), '\ufffd\ufffd'],
    // Markup stays text: shown() never escapes, the page sets it as text.
    ['<b>&amp;', '<b>&amp;'],
    // Only the low byte of a code point counts.
    ['\u0141', 'A'],
  ];
  for (const [carried, expected] of cases)
    assert.equal(page.shown(carried), expected, JSON.stringify(carried));
});

test('pixels are recorded as two lower-case hex digits a byte', () => {
  assert.equal(page.hexOf(new Uint8ClampedArray([0, 1, 15, 16, 160, 255, 127, 128])), '00010f10a0ff7f80');
  assert.equal(page.hexOf(new Uint8ClampedArray(0)), '');
});

// Entries as the page writer makes them: index, type, ID text and number,
// offset, length, flags, and the preview's fields.
function entries() {
  return [
    {i: 1, t: 'ZGI', id: '$00004650', idn: 0x4650, o: 76, n: 32, f: 0, k: 'zgi', w: 2, h: 1,
     png: 'iVBOR', pal: ['#000000ff'], hdr: [['Width', '2']], at: 104, save: 32},
    {i: 2, t: 'TXT', id: '$0000000A', idn: 10, o: 136, n: 5, f: 3, k: 'text', tx: 5, at: 164, save: 5},
    {i: 3, t: 'ZGI', id: '$00000001', idn: 1, o: 76, n: 32, f: 0, like: 1},
    {i: 4, t: latin1([0x54, 0xc3, 0xa9, 0x21]), id: '$FFFFFFFF', idn: 0xffffffff, o: 180, n: 0, f: 0,
     k: 'hex', hex: '', note: 'empty'},
  ];
}

test('rows are readied: flags and type as shown, and a shared record takes its twin\'s preview', () => {
  const rows = entries();
  page.prepareRows(rows);
  assert.deepEqual(rows.map((r) => r.fs), ['', '3', '', '']);
  assert.deepEqual(rows.map((r) => r.tt), ['ZGI', 'TXT', 'ZGI', 'T\u00e9!']);
  const twin = rows[2];
  for (const key of ['k', 'hdr', 'pal', 'w', 'h', 'png', 'at', 'save'])
    assert.deepEqual(twin[key], rows[0][key], key);
  // Its own row stays its own, and fields the first lacks are not made up.
  assert.equal(twin.i, 3);
  assert.equal(twin.id, '$00000001');
  assert.equal(twin.idn, 1);
  for (const key of ['wav', 'tx', 'hex', 'note']) assert.equal(key in twin, false, key);

  // The ID column shows the ID's text (and sorts by its number).
  assert.deepEqual(page.columns.map((c) => page.cellText(rows[1], c)),
                   ['2', 'TXT', '$0000000A', '136', '5', '3']);
  assert.deepEqual(page.columns.map((c) => page.cellText(rows[3], c)),
                   ['4', 'T\u00e9!', '$FFFFFFFF', '180', '0', '']);
});

test('the filter matches the shown type or the ID text, in any case', () => {
  const rows = entries();
  page.prepareRows(rows);
  const cases = [
    ['', [1, 2, 3, 4]],
    ['zgi', [1, 3]],
    ['txt', [2]],
    ['t\u00e9', [4]],
    ['4650', [1]],
    ['$0000000a', [2]],
    ['ffff', [4]],
    ['$', [1, 2, 3, 4]],
    ['nothing', []],
  ];
  for (const [words, expected] of cases)
    assert.deepEqual(rows.filter((r) => page.matches(r, words)).map((r) => r.i), expected, words);
});

test('rows sort by a column, equal values by index, and descending turns the whole order', () => {
  const rows = entries();
  page.prepareRows(rows);
  const sorted = (key, descending) => rows.slice().sort(page.rowOrder(key, descending)).map((r) => r.i);
  assert.deepEqual(sorted('i', false), [1, 2, 3, 4]);
  assert.deepEqual(sorted('i', true), [4, 3, 2, 1]);
  assert.deepEqual(sorted('t', false), [2, 4, 1, 3]);
  assert.deepEqual(sorted('t', true), [3, 1, 4, 2]);
  // Numbers as numbers, not as text.
  assert.deepEqual(sorted('idn', false), [3, 2, 1, 4]);
  assert.deepEqual(sorted('o', false), [1, 3, 2, 4]);
  assert.deepEqual(sorted('o', true), [4, 2, 3, 1]);
  assert.deepEqual(sorted('n', false), [4, 2, 1, 3]);
  assert.deepEqual(sorted('f', true), [2, 4, 3, 1]);
});

test('sort= names a column by its title in lower case', () => {
  assert.deepEqual(
    ['index', 'type', 'id', 'offset', 'length', 'flags'].map((name) => page.columnTitled(name).key),
    ['i', 't', 'idn', 'o', 'n', 'f']);
  for (const name of ['Type', 'ID', 'size', '', 'fs', 'idn']) assert.equal(page.columnTitled(name), undefined, name);
});

test('the show-more button offers at most one batch of what is left', () => {
  assert.equal(page.ROWS_AT_ONCE, 1000);
  const cases = [[1, 'Show 1 more of 1'], [999, 'Show 999 more of 999'], [1000, 'Show 1000 more of 1000'],
                 [1001, 'Show 1000 more of 1001'], [25000, 'Show 1000 more of 25000']];
  for (const [left, label] of cases) assert.equal(page.moreLabel(left), label);
});
