// Times the studio page in Chromium (puppeteer-core), RUNS fresh pages a
// figure, and prints one line a measure with the median and the range:
//   - the page qrvview writes for a 32766-entry archive: its first table
//     rows drawn, beyond the empty studio's start-up;
//   - a keystroke in that table's filter, until the rows it leaves are drawn;
//   - a 100 MiB archive opened from disk in the empty studio, until its
//     table shows;
//   - 1000 pictures of 64 x 64 opened from disk, until every thumbnail is
//     drawn, the gallery scrolled a screen at a time.
//   node bench/studio.js DIR
// DIR holds empty.html, many.html, big.qrv and thumbs.qrv (bench/studio
// makes them). CHROMIUM names the browser (default /usr/bin/chromium).
'use strict';
const path = require('node:path');
const puppeteer = require(path.join(__dirname, '..', 'tests', 'studio', 'node_modules', 'puppeteer-core'));

const dir = path.resolve(process.argv[2]);
const runs = Number(process.env.RUNS || 10);

function median(values) {
  const s = values.slice().sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
}
function line(label, data, values, unit = 's') {
  const f = (v) => v.toFixed(3);
  console.log(`${label.padEnd(52)} ${data.padEnd(26)} ${f(median(values))} ${unit} ` +
    `(${f(Math.min(...values))}-${f(Math.max(...values))})`);
}

async function main() {
  const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update'],
  });
  const newPage = async () => {
    const page = await browser.newPage();
    await page.setViewport({width: 1280, height: 860});
    return page;
  };
  // Seconds from the start of navigation until `selector` matches.
  const load = async (file, selector) => {
    const page = await newPage();
    const t0 = performance.now();
    await page.goto('file://' + path.join(dir, file));
    await page.waitForSelector(selector, {timeout: 60000});
    return {page, seconds: (performance.now() - t0) / 1000};
  };
  // Seconds from handing the file to the page's "Open archive" button until
  // `selector` matches.
  const openFromDisk = async (page, file, selector) => {
    const input = await page.$('.studio-bar input[type=file]');
    const t0 = performance.now();
    await input.uploadFile(path.join(dir, file));
    await page.waitForSelector(selector, {timeout: 60000, polling: 'mutation'});
    return (performance.now() - t0) / 1000;
  };

  const empty = [], many = [], beyond = [], keys = [], big = [], thumbs = [];
  for (let i = 0; i < runs; ++i) {
    const e = await load('empty.html', 'html[data-qrvstudio=ready]');
    empty.push(e.seconds);

    const m = await load('many.html', 'section.archive tr.entry');
    many.push(m.seconds);
    beyond.push(m.seconds - e.seconds);
    // Keystrokes typing an ID and taking it back: each until the next frame
    // after the rows it leaves are in the table.
    keys.push(...await m.page.evaluate(async () => {
      const filter = document.querySelector('section.archive input.filter');
      const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      const times = [];
      for (const value of ['7', '7f', '7fe', '7f', '7', '']) {
        await frame();
        const t0 = performance.now();
        filter.value = value;
        filter.dispatchEvent(new Event('input'));
        await frame();
        times.push((performance.now() - t0) / 1000);
      }
      return times;
    }));
    await m.page.close();

    big.push(await openFromDisk(e.page, 'big.qrv', 'section.archive[data-state=open] tr.entry'));
    await e.page.close();

    const t = await load('empty.html', 'html[data-qrvstudio=ready]');
    const t0 = performance.now();
    await openFromDisk(t.page, 'thumbs.qrv', 'section.archive[data-state=open] figure.thumb');
    await t.page.evaluate(async () => {
      const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      for (;;) {
        const next = document.querySelector('figure.thumb:not([data-decoded])');
        if (!next) return;
        next.scrollIntoView({block: 'start'});
        await frame();
      }
    });
    thumbs.push((performance.now() - t0) / 1000);
    await t.page.close();
  }
  await browser.close();

  line('studio: empty studio, ready', 'no archive', empty);
  line('studio: page of an archive, first rows', '32766 resources', many);
  line('studio: the same, beyond the empty studio', '32766 resources', beyond);
  line('studio: filter keystroke, rows drawn', '32766 resources', keys);
  line('studio: archive opened from disk, table shown', '100 MiB, 100 resources', big);
  line('studio: thumbnails, every one drawn', '1000 of 64 x 64', thumbs);
}

main().catch((e) => { console.error(e); process.exit(1); });
