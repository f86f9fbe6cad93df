// Makes the README's pictures of the studio: doc/studio-gallery.png (light:
// the sample archive's gallery with a picture open) and
// doc/studio-replace-dark.png (dark: a picture just replaced by a PNG, the
// table marking it). Chromium at 1280 x 860.
//   node scripts/studio-screenshots.js
// with QRV_STUDIO_DIR (the built module) and QRV_HOST_TOOLS (the host's
// tools) set, as for tests/studio; CHROMIUM names the browser.
'use strict';
const childProcess = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const root = path.join(__dirname, '..');
const puppeteer = require(path.join(root, 'tests', 'studio', 'node_modules', 'puppeteer-core'));

const tools = path.resolve(process.env.QRV_HOST_TOOLS || 'build/bin');
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qrv-shots-'));
function run(program, args, input) {
  const r = childProcess.spawnSync(program, args, {cwd: dir, input});
  if (r.status !== 0) throw new Error(program + ': ' + r.stderr);
  return r.stdout;
}

async function main() {
  fs.copyFileSync(path.join(root, 'samples', 'sample.qrv'), path.join(dir, 'sample.qrv'));
  run(path.join(tools, 'qrvview'), ['sample.qrv']);
  // The replacement: picture $4656 as PNG, upside down.
  run(path.join(tools, 'qrvunpack'), ['-png', '-d', 'png', 'sample.qrv']);
  const png = fs.readdirSync(path.join(dir, 'png')).filter((f) => f.endsWith('4656.png'))[0];
  const pam = run('pngtopam', ['-alphapam', path.join(dir, 'png', png)]);
  fs.writeFileSync(path.join(dir, 'new.png'), run('pamtopng', [], run('pamflip', ['-tb'], pam)));

  const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium', headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--hide-scrollbars', '--font-render-hinting=none'],
  });
  const open = async (scheme) => {
    const page = await browser.newPage();
    await page.setViewport({width: 1280, height: 860});
    await page.emulateMediaFeatures([{name: 'prefers-color-scheme', value: scheme}]);
    await page.goto('file://' + path.join(dir, 'sample.html'));
    await page.waitForSelector('section.archive[data-state=open]');
    return page;
  };
  const settle = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 100))));

  const light = await open('light');
  await light.waitForSelector('figure.thumb[data-decoded=yes]');
  await light.click('figure.thumb[data-index="1"]');
  await light.waitForSelector('.studio-detail canvas');
  await settle(light);
  await light.screenshot({path: path.join(root, 'doc', 'studio-gallery.png')});

  const dark = await open('dark');
  await dark.click('figure.thumb[data-index="7"]');
  const replace = await dark.waitForSelector('.studio-detail input[type=file]');
  await replace.uploadFile(path.join(dir, 'new.png'));
  await dark.waitForSelector('section.archive[data-changes="1"]');
  await dark.click('button[data-mode=table]');
  await dark.waitForSelector('tr.entry.changed');
  await settle(dark);
  await dark.screenshot({path: path.join(root, 'doc', 'studio-replace-dark.png')});
  await browser.close();
  fs.rmSync(dir, {recursive: true});
}
main().catch((e) => { console.error(e); process.exit(1); });
