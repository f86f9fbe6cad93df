// The studio page in a real browser: Debian's Chromium driven by
// puppeteer-core loads the pages qrvview writes with the module from
// file://, with every request that is not the page itself refused, and does
// what a user does: opens an archive through the file button, looks at the
// gallery, replaces, deletes, adds, reverts and saves. The saved archive
// must be the bytes qrvedit writes for the same operations, and the
// pictures the pixels zgiconv writes.
//   node --test tests/studio/page_test.js
// with QRV_STUDIO_DIR (the directory of the built qrv-studio.js and
// qrv-studio.wasm, where qrvview looks for them) and QRV_HOST_TOOLS (the
// host's built tools, qrvview among them) in the environment; CHROMIUM names
// the browser (default: /usr/bin/chromium).
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const childProcess = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const puppeteer = require('puppeteer-core');

const samples = path.join(__dirname, '..', '..', 'samples');
const tools = process.env.QRV_HOST_TOOLS && path.resolve(process.env.QRV_HOST_TOOLS);
if (!process.env.QRV_STUDIO_DIR || !tools) throw new Error('QRV_STUDIO_DIR and QRV_HOST_TOOLS must be set');

// The table's place in an archive and an entry's size (archive.h).
const kTocOffset = 144;
const kEntrySize = 24;
const kEntryOffsetField = 8;
const kEntryIdField = 16;
// A record header's flags (its ID at 4, 12 bytes reserved).
const kRecordFlagsField = 20;

function run(program, args, cwd) {
  const r = childProcess.spawnSync(program, args, {cwd});
  return {status: r.status, out: r.stdout, err: r.stderr.toString()
    .replace(/^Platform is (little|big)-endian\.\n/, '')};
}
function tool(name, args, cwd) {
  return run(path.join(tools, name), args, cwd);
}
function must(r, what) {
  assert.equal(r.status, 0, what + ': ' + r.err);
  return r;
}
function scratch() {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'qrv-page-'));
}

// The pixels of every picture of an archive as zgiconv writes them: RGBA
// from its PAM, by entry index.
function pamPixels(archive, dir) {
  const listing = JSON.parse(must(tool('qrvdir', ['-j', archive], dir), 'qrvdir').out);
  const part = path.join(dir, 'parts');
  must(tool('qrvunpack', ['-!', '-d', part, archive], dir), 'qrvunpack');
  const files = fs.readdirSync(part);
  const pictures = {};
  for (const e of listing.archives[0].entries) {
    if (e.type !== 'ZGI') continue;
    const zgi = files.filter((f) => f.endsWith('-' + e.id.toString(16) + '.zgi'))[0];
    const pam = must(tool('zgiconv', [path.join(part, zgi)], dir), 'zgiconv').out;
    const end = pam.indexOf('ENDHDR\n') + 7;
    const head = pam.subarray(0, end).toString();
    pictures[e.index] = {
      width: Number(/WIDTH (\d+)/.exec(head)[1]), height: Number(/HEIGHT (\d+)/.exec(head)[1]),
      rgba: pam.subarray(end).toString('hex'),
    };
  }
  return pictures;
}

let browser;
const refused = [];
test.before(async () => {
  browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--host-resolver-rules=MAP * ~NOTFOUND',
      '--disable-background-networking', '--disable-component-update'],
  });
});
test.after(async () => { if (browser) await browser.close(); });

// A page of the studio from file://, with downloads going to `downloads`.
async function openPage(file, downloads) {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  await page.setRequestInterception(true);
  page.on('request', (request) => {
    const url = request.url();
    if (url === 'file://' + file || url.startsWith('blob:') || url.startsWith('data:')) {
      request.continue();
    } else {
      refused.push(url);
      request.abort();
    }
  });
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: downloads});
  await page.goto('file://' + file);
  await page.waitForSelector('html[data-qrvstudio=ready]', {timeout: 20000});
  return {page, errors};
}

// Waits for a file to appear in `dir` (a download) and returns its bytes.
async function downloaded(dir, name) {
  const file = path.join(dir, name);
  for (let i = 0; i < 200; ++i) {
    if (fs.existsSync(file)) {
      const size = fs.statSync(file).size;
      await new Promise((r) => setTimeout(r, 50));
      if (fs.existsSync(file) && fs.statSync(file).size === size) return fs.readFileSync(file);
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error('no download ' + name);
}

// Runs the modder's loop on archive section `n` of the page and compares
// what the page shows and saves with the tools.
async function modderLoop(page, n, dir, downloads, archiveName) {
  const section = `main.archives > section:nth-of-type(${n + 1})`;
  await page.waitForSelector(section + '[data-state=open]');
  const pictures = pamPixels(archiveName, dir);

  // The gallery: one thumbnail per picture, each decoded as it comes into view.
  await page.click(section + ' button[data-mode=gallery]');
  const indices = await page.$$eval(section + ' figure.thumb', (cards) => cards.map((c) => Number(c.dataset.index)));
  assert.deepEqual(indices, Object.keys(pictures).map(Number));
  for (const index of indices) {
    await page.$eval(`${section} figure.thumb[data-index="${index}"]`, (c) => c.scrollIntoView());
    await page.waitForSelector(`${section} figure.thumb[data-index="${index}"][data-decoded=yes]`);
  }
  // The pixels the page's module decodes are zgiconv's, exactly; the
  // thumbnail's canvas holds them at 1x where they are opaque or clear.
  for (const index of indices) {
    const got = await page.evaluate((n, i) => {
      const p = window.qrvStudio.archives[n].entryRGBA(i);
      const hex = Array.from(p.data, (b) => (b < 16 ? '0' : '') + b.toString(16)).join('');
      const c = document.querySelectorAll('main.archives > section')[n]
        .querySelector(`figure.thumb[data-index="${i}"] canvas`);
      const drawn = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      return {width: p.width, height: p.height, hex, drawn: Array.from(drawn)};
    }, n, index);
    const want = pictures[index];
    assert.equal(got.width, want.width); assert.equal(got.height, want.height);
    assert.equal(got.hex, want.rgba, 'picture ' + index);
    // A picture wider or taller than the thumbnail's box (96) is drawn smaller.
    const fits = want.width <= 96 && want.height <= 96;
    assert.equal(got.drawn.length === want.width * want.height * 4, fits, 'thumbnail of ' + index);
    if (!fits) continue;
    const bytes = Buffer.from(want.rgba, 'hex');
    for (let p = 0; p < bytes.length; p += 4) {
      if (bytes[p + 3] !== 0 && bytes[p + 3] !== 255) continue;
      if (bytes[p + 3] === 0) assert.equal(got.drawn[p + 3], 0);
      else assert.deepEqual(got.drawn.slice(p, p + 4), Array.from(bytes.subarray(p, p + 4)), 'pixel ' + p / 4);
    }
  }

  // The changes: picture $4650 replaced by its PNG turned upside down,
  // text $4652 deleted, notes.txt added (its type detected, its ID the next
  // one), picture $4654 deleted and that reverted.
  const png = path.join(dir, 'flipped.png');
  must(tool('qrvunpack', ['-png', '-d', path.join(dir, 'png'), archiveName], dir), 'qrvunpack -png');
  const original = fs.readdirSync(path.join(dir, 'png')).filter((f) => f.endsWith('4650.png'))[0];
  const pam = must(run('pngtopam', ['-alphapam', path.join(dir, 'png', original)]), 'pngtopam').out;
  const flipped = must(childProcess.spawnSync('pamflip', ['-tb'], {input: pam}), 'pamflip').stdout;
  fs.writeFileSync(png, childProcess.spawnSync('pamtopng', [], {input: flipped}).stdout);

  const thumb = (index) => `${section} figure.thumb[data-index="${index}"]`;
  const changes = async (count) => page.waitForSelector(`${section}[data-changes="${count}"]`);
  await page.click(thumb(1));
  const replace = await page.waitForSelector(section + ' .studio-detail input[type=file]');
  await replace.uploadFile(png);
  await changes(1);
  await page.click(section + ' button[data-mode=table]');
  // The sound plays: the browser reads the WAV the module made of it.
  await page.click(`${section} tr.entry[data-index="2"]`);
  const seconds = await page.$eval(section + ' .studio-detail audio', (audio) => new Promise((done) => {
    if (audio.readyState >= 1) done(audio.duration);
    audio.addEventListener('loadedmetadata', () => done(audio.duration));
  }));
  assert.ok(seconds > 0, 'sound of ' + seconds + ' s');
  await page.click(`${section} tr.entry[data-index="3"]`);
  await page.click(section + ' .studio-detail button.delete');
  await changes(2);
  const add = await page.$(section + ' .studio-tools input[type=file]');
  await add.uploadFile(path.join(samples, 'notes.txt'));
  await page.waitForSelector(section + ' form.add-form');
  const proposed = await page.$eval(section + ' form.add-form', (f) =>
    [f.querySelector('.add-type').value, f.querySelector('.add-id').value]);
  await page.click(section + ' form.add-form button.add-ok');
  await changes(3);
  await page.click(`${section} tr.entry[data-index="5"]`);
  await page.click(section + ' .studio-detail button.delete');
  await changes(4);
  await page.click(section + ' .pending p:last-child button.revert');
  await changes(3);
  // Table rows mark what changed.
  const marks = await page.$$eval(section + ' tr.entry.changed', (rows) => rows.map((r) => r.dataset.index));
  assert.equal(marks.length, 2);

  await page.click(section + ' button.save-archive');
  const saved = await downloaded(downloads, path.basename(archiveName));

  const typeCode = proposed[0].padEnd(3);
  const id = Number(proposed[1]).toString(16);
  must(tool('qrvedit', ['-o', 'want.qrv', archiveName, '-r', 'ZGI', '4650', png, '-d', 'TXT', '4652',
    '-a', typeCode.trim(), id, path.join(samples, 'notes.txt')], dir), 'qrvedit');
  assert.deepEqual(saved, fs.readFileSync(path.join(dir, 'want.qrv')));
  return proposed;
}

test('the empty studio opens an archive from disk and saves the bytes qrvedit writes', async () => {
  const dir = scratch(), downloads = path.join(dir, 'downloads');
  fs.mkdirSync(downloads);
  fs.copyFileSync(path.join(samples, 'sample.qrv'), path.join(dir, 'sample.qrv'));
  const made = tool('qrvview', ['-o', 'studio.html'], dir);
  assert.equal(made.status, 0, made.err);
  assert.equal(made.err, '');
  const {page, errors} = await openPage(path.join(dir, 'studio.html'), downloads);
  assert.equal(await page.$$eval('main.archives > section', (s) => s.length), 0);
  const input = await page.$('.studio-bar input[type=file]');
  await input.uploadFile(path.join(dir, 'sample.qrv'));
  const proposed = await modderLoop(page, 0, dir, downloads, 'sample.qrv');
  assert.deepEqual(proposed, ['TXT', String(0x4658)]);
  assert.deepEqual(errors, []);
  await page.close();
});

test('the page qrvview writes carries its archive, and the studio changes it the same way', async () => {
  const dir = scratch(), downloads = path.join(dir, 'downloads');
  fs.mkdirSync(downloads);
  fs.copyFileSync(path.join(samples, 'sample.qrv'), path.join(dir, 'sample.qrv'));
  const made = tool('qrvview', ['sample.qrv'], dir);
  assert.equal(made.status, 0, made.err);
  assert.equal(made.err, '');
  const {page, errors} = await openPage(path.join(dir, 'sample.html'), downloads);
  await modderLoop(page, 0, dir, downloads, 'sample.qrv');
  assert.deepEqual(errors, []);
  await page.close();
});

test('a hostile archive puts no markup in the page and gets the tools\' refusals', async () => {
  const dir = scratch(), downloads = path.join(dir, 'downloads');
  fs.mkdirSync(downloads);
  const markup = '<img src=x onerror="document.title=1"><script>document.title=2</script>';
  fs.writeFileSync(path.join(dir, 'markup.txt'), markup);
  // A picture header of 38 bytes that claims 32767 x 32767 pixels.
  fs.writeFileSync(path.join(dir, 'claims.zgi'), Buffer.from([0xa5, 0x7e, 0x70, 0x01, 0, 0, 0, 0x01, 0, 0, 0,
    0x12, 0, 0, 0, 0, 0x7c, 0, 0, 0, 0, 0, 0x7f, 0xff, 0x7f, 0xff, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]));
  const budget = tool('zgiconv', ['claims.zgi'], dir);
  assert.equal(budget.status, 10);
  // Markup in a type code and in a text resource, and the picture.
  must(tool('qrvedit', ['-o', 'hostile.qrv', path.join(samples, 'sample.qrv'), '-a', '<i>', '1',
    'markup.txt', '-a', 'TXT', '2', 'markup.txt', '-a', 'ZGI', '3', 'claims.zgi'], dir), 'qrvedit');
  // Entry 2 pointed at record 1: the records overlap.
  const bytes = fs.readFileSync(path.join(samples, 'sample.qrv'));
  const first = bytes.readUInt32LE(kTocOffset + kEntrySize + kEntryOffsetField);
  bytes.writeUInt32LE(first, kTocOffset + 2 * kEntrySize + kEntryOffsetField);
  fs.writeFileSync(path.join(dir, 'overlap.qrv'), bytes);
  // Record 1 (ZGI $4650) with flags 3, its entry's ID $4653 to match.
  const flagged = fs.readFileSync(path.join(samples, 'sample.qrv'));
  // The last place of its type and ID: the entry holds them too, before it.
  const record = flagged.lastIndexOf(Buffer.from([0x5a, 0x47, 0x49, 0, 0x50, 0x46, 0, 0]));
  flagged.writeInt32LE(3, record + kRecordFlagsField);
  flagged.writeInt32LE(0x4653, kTocOffset + kEntrySize + kEntryIdField);
  fs.writeFileSync(path.join(dir, 'flags.qrv'), flagged);
  must(tool('qrvview', ['-o', 'studio.html'], dir), 'qrvview');

  const {page, errors} = await openPage(path.join(dir, 'studio.html'), downloads);
  const input = await page.$('.studio-bar input[type=file]');
  await input.uploadFile(path.join(dir, 'hostile.qrv'));
  const hostile = 'main.archives > section:nth-of-type(1)';
  await page.waitForSelector(hostile + '[data-state=open]');
  await page.click(hostile + ' button[data-mode=table]');
  const rows = await page.$$eval(hostile + ' tr.entry', (r) => r.length);
  for (let index = rows - 2; index < rows; ++index) {
    await page.click(`${hostile} tr.entry[data-index="${index}"]`);
    await page.waitForSelector(`${hostile} .studio-detail[data-index="${index}"]`);
  }
  assert.equal(await page.$$eval('main img, main script', (n) => n.length), 0);
  assert.notEqual(await page.title(), '1');
  assert.notEqual(await page.title(), '2');
  assert.ok((await page.$eval(hostile + ' .studio-detail pre', (p) => p.textContent)).includes('<script>'));
  // The picture past the pixel budget is refused as zgiconv refuses it, in
  // its thumbnail and where it is opened, and the page goes on answering.
  const claim = /is 32767 x 32767 pixels, past the budget of 33554432 pixels\./;
  assert.match(budget.err, claim);
  await page.click(hostile + ' button[data-mode=gallery]');
  const card = `${hostile} figure.thumb[data-index="${rows}"]`;
  await page.$eval(card, (c) => c.scrollIntoView());
  await page.waitForSelector(card + '[data-decoded=no]');
  assert.match(await page.$eval(card, (c) => c.title), claim);
  await page.click(card);
  await page.waitForSelector(`${hostile} .studio-detail[data-index="${rows}"] .messages p.error`);
  assert.match(await page.$eval(hostile + ' .studio-detail .messages', (m) => m.textContent), claim);
  await page.click(hostile + ' button[data-mode=table]');
  await page.waitForSelector(hostile + ' tr.entry');

  // Overlapping records are refused with qrvedit's words, until allowed.
  await input.uploadFile(path.join(dir, 'overlap.qrv'));
  const overlap = 'main.archives > section:nth-of-type(2)';
  await page.waitForSelector(overlap + '[data-state=refused]');
  const said = await page.$eval(overlap + ' .messages', (m) => m.textContent);
  const refusal = tool('qrvedit', ['-o', 'x.qrv', 'overlap.qrv', '-d', 'TXT', '1'], dir);
  assert.equal(refusal.status, 1);
  assert.equal(said, refusal.err.trim());
  await page.click(overlap + ' button.allow-overlap');
  await page.waitForSelector(overlap + '[data-state=open]');

  // The Flags column shows only where some record has flags.
  const headings = (section) => page.$$eval(section + ' table.toc th', (t) => t.map((h) => h.textContent));
  assert.ok(!(await headings(hostile)).includes('Flags'));
  await input.uploadFile(path.join(dir, 'flags.qrv'));
  const flags = 'main.archives > section:nth-of-type(3)';
  await page.waitForSelector(flags + '[data-state=open]');
  await page.click(flags + ' button[data-mode=table]');
  await page.waitForSelector(flags + ' table.toc th:nth-child(6)');
  await page.waitForFunction((s) => document.querySelector(s + ' table.toc th:nth-child(6)').textContent === 'Flags',
    {}, flags);
  const cells = await page.$$eval(flags + ' tr.entry td:nth-child(6)', (c) => c.map((d) => d.textContent));
  assert.deepEqual(cells, ['3', '0', '0', '0', '0', '0', '0', '0']);
  assert.deepEqual(errors, []);
  assert.deepEqual(refused, []);
  await page.close();
});
