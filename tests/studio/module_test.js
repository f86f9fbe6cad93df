// The studio's WebAssembly module under Node against the host's tools: the
// same JSON document as qrvdir -j, the same PNG files as qrvunpack -png, the
// same pixels as zgiconv's PAM, the same archive bytes, messages and
// statuses as qrvedit -o for the same operations.
//   node --test tests/studio/module_test.js
// with QRV_STUDIO_MODULE (the built qrv-studio.js, its .wasm beside it) and
// QRV_HOST_TOOLS (the directory of the host's built tools) in the
// environment.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const childProcess = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const samples = path.join(__dirname, '..', '..', 'samples');
const modulePath = process.env.QRV_STUDIO_MODULE;
const tools = process.env.QRV_HOST_TOOLS && path.resolve(process.env.QRV_HOST_TOOLS);
if (!modulePath || !tools) throw new Error('QRV_STUDIO_MODULE and QRV_HOST_TOOLS must be set');

// The table's place in an archive and an entry's size (archive.h).
const kTocOffset = 144;
const kEntrySize = 24;
const kEntryOffsetField = 8;

let studio;
test.before(async () => {
  const factory = require(path.resolve(modulePath));
  const wasmBinary = fs.readFileSync(path.resolve(modulePath).replace(/\.js$/, '.wasm'));
  studio = await factory({wasmBinary});
  const root = cString('/qrv-studio');
  assert.equal(studio._qrv_studio_init(root), 0);
  studio._qrv_studio_free(root);
});

// A NUL-terminated UTF-8 copy of `text` in the module's memory.
function cString(text) {
  const size = studio.lengthBytesUTF8(text) + 1;
  const at = studio._qrv_studio_alloc(size);
  studio.stringToUTF8(text, at, size);
  return at;
}

// Bytes copied into the module's memory.
function cBytes(bytes) {
  const at = studio._qrv_studio_alloc(bytes.length);
  studio.HEAPU8.set(bytes, at);
  return at;
}

// A result copied out and freed.
function take(result) {
  assert.notEqual(result, 0);
  const data = studio._qrv_studio_result_data(result);
  const taken = {
    status: studio._qrv_studio_result_status(result),
    data: Buffer.from(studio.HEAPU8.subarray(data, data + studio._qrv_studio_result_size(result))),
    messages: studio.UTF8ToString(studio._qrv_studio_result_messages(result)),
    handle: studio._qrv_studio_result_handle(result),
    width: studio._qrv_studio_result_width(result),
    height: studio._qrv_studio_result_height(result),
  };
  studio._qrv_studio_result_free(result);
  return taken;
}

// Calls `fn` with the strings and byte arrays of `args` placed in the
// module's memory (a byte array is followed by its length), then frees them.
function call(fn, ...args) {
  const placed = [];
  const values = [];
  for (const arg of args) {
    if (typeof arg === 'string') {
      placed.push(cString(arg));
      values.push(placed[placed.length - 1]);
    } else if (arg instanceof Uint8Array) {
      placed.push(cBytes(arg));
      values.push(placed[placed.length - 1], arg.length);
    } else {
      values.push(arg);
    }
  }
  try {
    return take(studio['_qrv_studio_' + fn](...values));
  } finally {
    for (const at of placed) studio._qrv_studio_free(at);
  }
}

// Runs a host tool in `cwd`: its output, the lines it printed on standard
// error after the platform line (as the studio collects them) and status.
function tool(name, args, cwd) {
  const run = childProcess.spawnSync(path.join(tools, name), args, {cwd});
  const err = run.stderr.toString('latin1').replace(/^Platform is (little|big)-endian\.\n/, '');
  return {out: run.stdout, messages: err.replace(/\n$/, ''), status: run.status};
}

function scratch() {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'qrv-studio-'));
}

const sample = fs.readFileSync(path.join(samples, 'sample.qrv'));

// Entry 2 pointed at record 1.
function overlapping() {
  const bytes = Buffer.from(sample);
  const first = bytes.readUInt32LE(kTocOffset + kEntrySize + kEntryOffsetField);
  bytes.writeUInt32LE(first, kTocOffset + 2 * kEntrySize + kEntryOffsetField);
  return bytes;
}

test('an archive opens with the document qrvdir -j prints, or is refused as the tools refuse it', () => {
  const cases = [
    {name: 'sample.qrv', bytes: sample, allow: 0, status: 0},
    {name: 'notes.txt', bytes: fs.readFileSync(path.join(samples, 'notes.txt')), allow: 0, status: 10},
    {name: 'overlap.qrv', bytes: overlapping(), allow: 1, status: 0},
    {name: 'overlap.qrv', bytes: overlapping(), allow: 0, status: 1},
  ];
  for (const c of cases) {
    const dir = scratch();
    fs.writeFileSync(path.join(dir, c.name), c.bytes);
    const listed = tool('qrvdir', ['-j', c.name], dir);
    const opened = call('open', c.name, new Uint8Array(c.bytes), c.allow);
    assert.equal(opened.status, c.status, c.name);
    assert.deepEqual(opened.data, listed.out, c.name);
    JSON.parse(opened.data.toString('latin1'));
    if (c.status === 1) {
      const refused = tool('qrvedit', ['-o', 'out.qrv', c.name, '-d', 'TXT', '1'], dir);
      assert.equal(refused.status, 1);
      assert.equal(opened.messages, refused.messages);
    } else {
      assert.equal(opened.messages, listed.messages, c.name);
    }
    assert.equal(opened.handle !== 0, c.status === 0);
    if (opened.handle) studio._qrv_studio_close(opened.handle);
    fs.rmSync(dir, {recursive: true});
  }
});

test('pictures are the PNG files of qrvunpack -png and the pixels of zgiconv', () => {
  const dir = scratch();
  fs.writeFileSync(path.join(dir, 'sample.qrv'), sample);
  assert.equal(tool('qrvunpack', ['-png', 'sample.qrv'], dir).status, 0);
  assert.equal(tool('qrvunpack', ['-d', 'raw', 'sample.qrv'], dir).status, 0);
  const archive = call('open', 'sample.qrv', new Uint8Array(sample), 0);
  assert.equal(archive.status, 0);
  const entries = JSON.parse(archive.data.toString('latin1')).archives[0].entries;
  let pictures = 0;
  for (const entry of entries) {
    const base = `sample${String(entry.index).padStart(3, '0')}-${entry.idHex.slice(1).replace(/^0+/, '')}`;
    const raw = fs.readFileSync(path.join(dir, 'raw', `${base}.${entry.type.toLowerCase()}`));
    assert.deepEqual(call('resource', archive.handle, entry.index).data, raw);
    if (entry.type !== 'ZGI') continue;
    pictures++;
    const png = call('picture_png', archive.handle, entry.index);
    assert.equal(png.status, 0);
    assert.deepEqual(png.data, fs.readFileSync(path.join(dir, `${base}.png`)), base);
    const rgba = call('picture_rgba', archive.handle, entry.index);
    const pam = tool('zgiconv', [path.join('raw', `${base}.zgi`)], dir);
    assert.equal(pam.status, 0);
    const header = `WIDTH ${rgba.width}\nHEIGHT ${rgba.height}\n`;
    assert.ok(pam.out.toString('latin1').includes(header), base);
    assert.deepEqual(rgba.data, pam.out.subarray(pam.out.length - rgba.data.length), base);
    assert.equal(rgba.data.length, rgba.width * rgba.height * 4);
  }
  assert.equal(pictures, 6);
  studio._qrv_studio_close(archive.handle);
  fs.rmSync(dir, {recursive: true});
});

test('an edit gives the bytes, messages and status of qrvedit -o', () => {
  const dir = scratch();
  fs.writeFileSync(path.join(dir, 'sample.qrv'), sample);
  assert.equal(tool('qrvunpack', ['-png', '-d', 'png', 'sample.qrv'], dir).status, 0);
  const files = {
    'flipped.png': fs.readFileSync(path.join(dir, 'png', 'sample008-4657.png')),
    'notes.txt': fs.readFileSync(path.join(samples, 'notes.txt')),
    'glass.pam': fs.readFileSync(path.join(samples, 'glass.pam')),
    'broken.png': Buffer.from('\x89PNG\r\n\x1a\n', 'latin1'),
  };
  for (const [name, bytes] of Object.entries(files)) fs.writeFileSync(path.join(dir, name), bytes);
  const archive = call('open', 'sample.qrv', new Uint8Array(sample), 0);
  const cases = [
    [0, ['r', 'ZGI', 0x4650, 'flipped.png'], ['d', 'AIF', 0x4651], ['a', 'TXT', 0x5000, 'notes.txt']],
    [0, ['r', 'ZGI', 0x4653, 'glass.pam'], ['r', 'ZGI', 0x4653, 'flipped.png']],
    [0, ['a', null, 0x5000, 'notes.txt'], ['d', 'ZGI', 0x4657]],
    [2, ['d', 'TXT', 0x9999]],
    [2, ['a', 'TXT', 0x4652, 'notes.txt']],
    [3, ['r', 'ZGI', 0x4650, 'broken.png']],
  ];
  for (const [status, ...operations] of cases) {
    const what = JSON.stringify(operations);
    const edit = call('edit_begin', archive.handle);
    const args = ['-o', 'out.qrv', 'sample.qrv'];
    for (const [kind, type, id, name] of operations) {
      // An add without a type: the type qrvpack detects, for qrvedit.
      const typeArg = type ?? call('detect_type', name, new Uint8Array(files[name])).data.toString('latin1');
      args.push('-' + kind, typeArg, id.toString(16));
      let added;
      if (kind === 'd') {
        added = call('edit_delete', edit.handle, type, id);
      } else {
        args.push(name);
        const fn = kind === 'r' ? 'edit_replace' : 'edit_add';
        added = call(fn, edit.handle, type ?? 0, id, name, new Uint8Array(files[name]));
      }
      assert.equal(added.status, 0, what);
    }
    const ran = call('edit_run', edit.handle);
    studio._qrv_studio_edit_free(edit.handle);
    fs.rmSync(path.join(dir, 'out.qrv'), {force: true});
    const edited = tool('qrvedit', args, dir);
    assert.equal(ran.status, status, what);
    assert.equal(edited.status, status, what);
    assert.equal(ran.messages, edited.messages, what);
    if (edited.status === 0) assert.deepEqual(ran.data, fs.readFileSync(path.join(dir, 'out.qrv')), what);
    else assert.equal(ran.data.length, 0, what);
  }
  studio._qrv_studio_close(archive.handle);
  fs.rmSync(dir, {recursive: true});
});

test('a type is detected as qrvpack detects it', () => {
  const cases = [
    ['tone.aif', fs.readFileSync(path.join(samples, 'tone.aif')), 0, 'AIF'],
    ['notes.txt', fs.readFileSync(path.join(samples, 'notes.txt')), 0, 'TXT'],
    ['mystery', Buffer.from('plain'), 2, ''],
  ];
  for (const [name, bytes, status, type] of cases) {
    const detected = call('detect_type', name, new Uint8Array(bytes));
    assert.equal(detected.status, status, name);
    assert.equal(detected.data.toString('latin1'), type, name);
  }
});

test('files of 2 GiB or more are refused before a byte is read', () => {
  const at = cString('big.qrv');
  const refused = take(studio._qrv_studio_open(at, 0, 2 ** 31, 0));
  studio._qrv_studio_free(at);
  assert.equal(refused.status, 10);
  assert.equal(refused.messages, 'big.qrv is 2 GiB or larger: the studio cannot hold files that large.');
});
