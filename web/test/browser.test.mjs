// SPDX-License-Identifier: MIT
// The page in a real headless Chromium (Debian's, driven by
// playwright-core), served by this test on 127.0.0.1 and opened from
// file://: images given through the file input, the keyboard and drops;
// the verdict in plain words, the listing, the console text and every file
// compared with the native programs' output; the zip with DAMAGE.txt; a
// new image superseding one in progress; no request to any other place.
// Screenshots of each state go to build/wasm/screenshots/.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, rmSync, truncateSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { delimiter, join } from 'node:path';
import { after, before, test } from 'node:test';
import { pathToFileURL } from 'node:url';

import { chromium } from 'playwright-core';

import { firstDifference, fixtureImages, nativeBuild, runNative, scratchDir, sitePage, top, wasmBuild } from './programs.mjs';

const { unzipSync } = createRequire(import.meta.url)(join(top, 'node_modules/fflate'));
const shiftJis = new TextDecoder('shift_jis');
const images = fixtureImages();
const axeSource = readFileSync(join(top, 'node_modules/axe-core/axe.min.js'), 'utf8');

// axe-core's verdict on the page as it stands: no violation of any rule.
async function assertAccessible(page, what) {
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) {
    await page.addScriptTag({ content: axeSource });
  }
  const violations = await page.evaluate(async () => (await window.axe.run(document)).violations
    .map((violation) => `${violation.id}: ${violation.nodes.map((node) => node.target.join(' ')).join(', ')}`));
  assert.deepEqual(violations, [], `axe-core on the page ${what}`);
}

// Users' browsers live in many places: CHROMIUM, else chromium on PATH.
function findChromium() {
  if (process.env.CHROMIUM) {
    return process.env.CHROMIUM;
  }
  for (const dir of (process.env.PATH ?? '').split(delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      if (existsSync(join(dir, name))) {
        return join(dir, name);
      }
    }
  }
  throw new Error('no chromium on PATH; set CHROMIUM');
}

let browser;
let server;
let origin;

before(async () => {
  const page = readFileSync(sitePage);
  server = createServer((request, response) => {
    const ok = request.url === '/' || request.url === '/d88cut.html';
    response.writeHead(ok ? 200 : 404, { 'content-type': 'text/html; charset=utf-8' });
    response.end(ok ? page : 'not found');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
  browser = await chromium.launch({
    executablePath: findChromium(),
    headless: true,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
});

after(async () => {
  await browser?.close();
  await new Promise((resolve) => server?.close(resolve));
});

// A page that records every request it makes and every console message.
async function openPage(url, viewport = { width: 1280, height: 800 }, colorScheme = 'light') {
  const context = await browser.newContext({ acceptDownloads: true, viewport, colorScheme });
  const page = await context.newPage();
  const requests = [];
  const messages = [];
  page.on('request', (request) => requests.push(request.url()));
  page.on('console', (message) => messages.push(message.text()));
  page.on('pageerror', (error) => messages.push(String(error)));
  await page.goto(url);
  await page.waitForSelector('body[data-state=ready]');
  return { context, page, requests, messages };
}

function imageFile(name, shownAs = name) {
  return { name: shownAs, mimeType: 'application/octet-stream', buffer: Buffer.from(images.get(name)) };
}

// The native programs on an image, run where the page runs them: by a
// name of their own, in another folder than the files they write; the
// name they print is then the user's.
function native(name, bytes = images.get(name)) {
  const inputs = [{ name: 'image/image.d88', bytes }];
  const args = ['image/image.d88'];
  const swap = (result) => {
    const text = (data) => shiftJis.decode(data).split('image/image.d88').join(name);
    return { ...result, stdout: text(result.stdout), stderr: text(result.stderr) };
  };
  return { cut: swap(runNative('d88cut', args, inputs)), listing: swap(runNative('d88ls', args, inputs)) };
}

async function finished(page) {
  await page.waitForSelector('body[data-state=done], body[data-state=failed]');
  assert.equal(await page.getAttribute('body', 'data-state'), 'done');
}

const text = (page, selector) => page.$eval(selector, (element) => element.textContent);
const shown = (page, selector) => page.$eval(selector, (element) => !element.hidden);

// The files the page made, read from its blobs.
async function pageFiles(page) {
  return page.evaluate(() => {
    const files = [];
    for (const [name, bytes] of window.d88cutPage.results[0].files) {
      files.push({ name, bytes: Array.from(bytes) });
    }
    return files;
  });
}

function assertSameFiles(expected, actual) {
  const byName = (files) => [...files].sort((a, b) => (a.name < b.name ? -1 : 1));
  const want = byName(expected);
  const got = byName(actual);
  assert.deepEqual(got.map((file) => file.name), want.map((file) => file.name));
  for (let i = 0; i < want.length; i += 1) {
    const difference = firstDifference(want[i].bytes, Uint8Array.from(got[i].bytes));
    assert.equal(difference, null, `${want[i].name}: ${difference}`);
  }
}

// What the page shows for an image: its name, the verdict (also
// announced), the listing, the console and diagnostics, and the files,
// all as the native programs give them.
async function assertShows(page, name, verdict, bytes = images.get(name)) {
  const expected = native(name, bytes);
  assert.equal(await text(page, '.result .result-name'), name);
  assert.match(await text(page, '.result .verdict'), verdict);
  // The live region announces the verdict (a note that follows it is not read out).
  const announced = await text(page, '#verdicts p:first-child');
  assert.ok(announced.startsWith(`${name}: `), announced);
  assert.ok((await text(page, '.result .verdict')).startsWith(announced.slice(name.length + 2)), announced);
  assert.equal(await text(page, '.result .listing'), expected.listing.stdout + expected.listing.stderr);
  const cut = expected.cut.stdout !== '' || expected.cut.stderr !== '' || expected.cut.files.length > 0;
  assert.equal(await shown(page, '.result .cut'), cut);
  if (cut) {
    assert.equal(await text(page, '.result .console'), expected.cut.stdout);
    assert.equal(await shown(page, '.result .diagnostics'), expected.cut.stderr !== '');
    if (expected.cut.stderr !== '') {
      assert.equal(await text(page, '.result .diagnostics'), expected.cut.stderr);
    }
  }
  assertSameFiles(expected.cut.files, await pageFiles(page));
  // Each file's SHA-256 as Node computes it from the native program's file.
  const digests = await page.$$eval('.result:first-child .files tbody tr',
    (rows) => rows.map((row) => [row.cells[0].textContent, row.querySelector('.sha256').textContent]));
  assert.deepEqual(new Map(digests), new Map(expected.cut.files.map((file) => [file.name, sha256(file.bytes)])));
  return expected;
}

const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

// The zip's SHA256SUMS, checked by sha256sum itself on the zip's files
// written out; what is left are the files it names.
function checkedSums(entries) {
  const dir = scratchDir('sums');
  for (const [name, bytes] of Object.entries(entries)) {
    writeFileSync(join(dir, name), bytes);
  }
  const checked = spawnSync('sha256sum', ['-c', 'SHA256SUMS'], { cwd: dir, encoding: 'utf8' });
  rmSync(dir, { recursive: true, force: true });
  assert.equal(checked.status, 0, checked.stdout + checked.stderr);
  const rest = { ...entries };
  delete rest.SHA256SUMS;
  const named = Object.keys(rest).filter((name) => name !== 'DAMAGE.txt').sort();
  assert.deepEqual(checked.stdout.trim().split('\n').sort(), named.map((name) => `${name}: OK`));
  return rest;
}

function assertOnlyOwnRequests(requests, own) {
  const foreign = requests.filter((url) => !url.startsWith(own) && !/^(data|blob):/.test(url));
  assert.deepEqual(foreign, [], 'requests that left the page');
}

const screenshots = join(wasmBuild, 'screenshots');
mkdirSync(screenshots, { recursive: true });
// A state of the page at a desktop's size and at a phone's.
async function snap(page, state) {
  const size = page.viewportSize();
  for (const viewport of [{ width: 1280, height: 800 }, { width: 390, height: 844 }]) {
    await page.setViewportSize(viewport);
    await page.screenshot({ path: join(screenshots, `${state}-${viewport.width}.png`), fullPage: true });
  }
  await page.setViewportSize(size);
}

async function download(page) {
  const [file] = await Promise.all([page.waitForEvent('download'), page.click('.result .download-all')]);
  const entries = unzipSync(new Uint8Array(readFileSync(await file.path())));
  return { name: file.suggestedFilename(), entries };
}

const asFiles = (entries) => Object.entries(entries).map(([name, bytes]) => ({ name, bytes: [...bytes] }));

test('served: a cut through the file input, its zip named after the image, the time it takes', async () => {
  const { context, page, requests, messages } = await openPage(`${origin}/d88cut.html`);
  await snap(page, 'empty');
  await assertAccessible(page, 'before any image');
  const elapsed = [];
  const inPage = [];
  for (let run = 0; run < 10; run += 1) {
    const started = Date.now();
    await page.setInputFiles('#image', imageFile('full-disk-a.d88', `run${run}.d88`));
    await page.waitForFunction((name) => document.querySelector('.result-name')?.textContent === name &&
      document.body.dataset.state === 'done', `run${run}.d88`);
    elapsed.push(Date.now() - started);
    inPage.push(await page.evaluate(() => window.d88cutPage.timings));
  }
  await page.setInputFiles('#image', imageFile('full-disk-a.d88'));
  await finished(page);
  const expected = await assertShows(page, 'full-disk-a.d88', /^Disk A was cut: all 12 files were read in full, and the dump records no error in them\.$/);
  assert.equal(expected.cut.files.length, 12);
  assert.equal(await page.$$eval('.result .files tr.damaged', (rows) => rows.length), 0);
  const zip = await download(page);
  assert.equal(zip.name, 'full-disk-a-pieces.zip');
  assertSameFiles(expected.cut.files, asFiles(checkedSums(zip.entries)));
  await snap(page, 'cut');
  await assertAccessible(page, 'with a disk A cut');
  const median = (values) => [...values].sort((x, y) => x - y)[5];
  const total = inPage.map((timing) => timing.totalMs);
  console.log(`# page flow, a 1-disk image from its choice to its result shown, 10 runs: median ` +
    `${median(total).toFixed(1)} ms in the page (${total.map((ms) => ms.toFixed(1)).join(', ')}), of which ` +
    `d88ls ${median(inPage.map((timing) => timing.listingMs)).toFixed(1)} ms and d88cut ` +
    `${median(inPage.map((timing) => timing.cutMs)).toFixed(1)} ms (in the worker, ` +
    `${median(inPage.map((timing) => timing.workerMs)).toFixed(1)} ms there and back), reading the file ` +
    `${median(inPage.map((timing) => timing.readMs)).toFixed(1)} ms, showing the result ` +
    `${median(inPage.map((timing) => timing.showMs)).toFixed(1)} ms; ${median(elapsed)} ms as the test sees it; ` +
    `page ${readFileSync(sitePage).length} bytes; screenshots: ${screenshots}`);
  assertOnlyOwnRequests(requests, origin);
  assert.deepEqual(messages, []);
  await context.close();
});

test('from file://: a damaged disk A names its pieces, marks them, and puts DAMAGE.txt in the zip', async () => {
  const url = pathToFileURL(sitePage).href;
  const { context, page, requests, messages } = await openPage(url);
  await page.setInputFiles('#image', imageFile('damaged-disk-a.d88'));
  await finished(page);
  const expected = await assertShows(page, 'damaged-disk-a.d88', /^Disk A was cut, but \d+ pieces? (is|are) incomplete/);
  const named = new Set([...expected.cut.stderr.matchAll(/^d88cut: ([A-Z0-9]+): /gm)].map((match) => match[1]));
  assert.ok(named.size > 0);
  const marked = await page.$$eval('.result .files tr.damaged td:first-child', (cells) => cells.map((cell) => cell.textContent));
  assert.deepEqual(new Set(marked), named);
  for (const piece of named) {
    assert.match(await text(page, '.result .verdict'), new RegExp(`\\b${piece}\\b`));
  }
  const zip = await download(page);
  assert.equal(zip.name, 'damaged-disk-a-pieces.zip');
  const damage = new TextDecoder().decode(zip.entries['DAMAGE.txt']);
  for (const line of expected.cut.stderr.trim().split('\n')) {
    assert.ok(damage.includes(line.replace(/^d88cut: /, '')), `DAMAGE.txt lacks: ${line}`);
  }
  const pieces = checkedSums(zip.entries);
  delete pieces['DAMAGE.txt'];
  assertSameFiles(expected.cut.files, asFiles(pieces));
  await snap(page, 'damaged');
  await assertAccessible(page, 'with a damaged disk A');
  assertOnlyOwnRequests(requests, url);
  assert.deepEqual(messages, []);
  await context.close();
});

test('with the keyboard alone: one tab stop, Enter, choose a file', async () => {
  const { context, page, messages } = await openPage(`${origin}/`);
  // Waiting for the chooser turns on its interception, which takes a round
  // trip to the browser: it must be on before Enter is pressed.
  const chooserOpened = page.waitForEvent('filechooser');
  await page.bringToFront();
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'image');
  assert.equal(await page.evaluate(() => document.activeElement.closest('label').id), 'drop');
  await page.keyboard.press('Enter');
  const chooser = await chooserOpened;
  await chooser.setFiles(imageFile('two-disks.d88'));
  await finished(page);
  await assertShows(page, 'two-disks.d88', /^Disk A was cut: all 12 files were read in full/);
  assert.deepEqual(messages, []);
  await context.close();
});

async function dropOn(page, selector, files) {
  const transfer = await page.evaluateHandle((given) => {
    const dataTransfer = new DataTransfer();
    for (const { name, data } of given) {
      dataTransfer.items.add(new File([Uint8Array.from(data)], name));
    }
    return dataTransfer;
  }, files.map(({ name, bytes }) => ({ name, data: [...bytes] })));
  await page.dispatchEvent(selector, 'drop', { dataTransfer: transfer });
}

const png = Uint8Array.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, ...new Array(2040).fill(0x5a)]);
const textFile = new TextEncoder().encode('These are not the sectors of a disk.\n');

test('plain words for what is no disk A, dropped anywhere on the page, on a phone-sized screen', async () => {
  const { context, page, messages } = await openPage(`${origin}/`, { width: 390, height: 844 });
  const cases = [
    { name: 'empty.d88', bytes: images.get('empty.d88'), verdict: /^This file is empty: it holds no disk image\.$/ },
    { name: 'picture.png', bytes: png, verdict: /^This does not look like a disk image, so nothing was cut\. Choose an image of the floppy disk: D88 \(\.d88, \.d77, \.1dd\), raw 2D \(\.2d\), HFE \(\.hfe\), HxC MFM \(\.mfm\) or SCP \(\.scp\), or the KryoFlux stream files of a disk \(\.raw\) all at once\. The listing below says why\.$/ },
    { name: 'notes.txt', bytes: textFile, verdict: /^This does not look like a disk image, so nothing was cut\. (?!.*0x)/ },
    { name: 'no-disk-a.d88', bytes: images.get('no-disk-a.d88'), verdict: /^No disk in this image is disk A/ },
    { name: 'cut-short.d88', bytes: images.get('full-disk-a.d88').slice(0, 1688),
      verdict: /^This image is cut short: the file ends at byte 1,688, inside track 0 of disk 0, so nothing was cut\. / },
  ];
  for (const { name, bytes, verdict } of cases) {
    await dropOn(page, 'main', [{ name, bytes }]);
    await page.waitForFunction((shownName) => document.querySelector('.result-name')?.textContent === shownName &&
      document.body.dataset.state === 'done', name);
    await assertShows(page, name, verdict, bytes);
    await snap(page, name.replace(/\W/g, '-'));
    await assertAccessible(page, `with ${name}`);
  }
  const width = await page.evaluate(() => document.documentElement.scrollWidth);
  assert.ok(width <= 390, `the page is ${width} px wide on a 390 px screen`);
  assert.deepEqual(messages, []);
  await context.close();
});

test('a flux capture (.scp) chosen in the page is cut as the native programs cut it', async () => {
  const { context, page, messages } = await openPage(`${origin}/`);
  assert.match(await page.$eval('#image', (input) => input.accept), /(^|,)\.scp(,|$)/);
  await page.setInputFiles('#image', imageFile('full-disk-a.scp'));
  await finished(page);
  await assertShows(page, 'full-disk-a.scp', /^Disk A was cut: all 12 files were read in full/);
  assert.ok((await text(page, '.result .listing')).startsWith('full-disk-a.scp: 1 disk, SCP v2.4, 2 revolutions'));
  assert.deepEqual(messages, []);
  await context.close();
});

test('at 390 px the zip button comes before the files, each hash under its file name, nothing wider', async () => {
  const { context, page, messages } = await openPage(`${origin}/`, { width: 390, height: 844 });
  await page.setInputFiles('#image', imageFile('damaged-disk-a.d88'));
  await finished(page);
  const layout = await page.evaluate(() => {
    const box = (element) => element.getBoundingClientRect();
    const row = document.querySelector('.files tbody tr');
    return {
      button: box(document.querySelector('.download-all')).bottom,
      table: box(document.querySelector('.files')).top,
      name: box(row.cells[0]),
      hash: box(row.querySelector('.sha256')),
      width: document.documentElement.scrollWidth,
    };
  });
  assert.ok(layout.button <= layout.table, `the zip button ends at ${layout.button}, the table starts at ${layout.table}`);
  assert.ok(layout.hash.top >= layout.name.bottom, 'the hash is not under the file name');
  assert.ok(Math.abs(layout.hash.left - layout.name.left) < 4, 'the hash does not start under the file name');
  assert.ok(layout.width <= 390, `the page is ${layout.width} px wide on a 390 px screen`);
  await snap(page, 'files-of-a-damaged-disk-a');
  await assertAccessible(page, 'with the files of a damaged disk A at 390 px');
  assert.deepEqual(messages, []);
  await context.close();
});

test('verdicts: a disk A cut short is called cut short, and several disks A are counted', async () => {
  const { context, page, messages } = await openPage(`${origin}/`);
  const full = images.get('full-disk-a.d88');
  const cases = [
    { name: 'cut-in-track-45.d88', bytes: full.slice(0, 200000),
      verdict: /^Disk A was found, but this image is cut short: the file ends at byte 200,000, inside track 45 of disk 0, so \d+ pieces hold zeros past that point: MA000, .*DAMAGE\.txt/ },
    { name: 'two-disks-a.d88', bytes: Uint8Array.from([...full, ...full]),
      verdict: /^2 disks A: the files are those of the last, disk 1\. Disk A was cut: all 12 files were read in full/ },
  ];
  for (const { name, bytes, verdict } of cases) {
    await dropOn(page, 'main', [{ name, bytes }]);
    await page.waitForFunction((shownName) => document.querySelector('.result-name')?.textContent === shownName &&
      document.body.dataset.state === 'done', name);
    await assertShows(page, name, verdict, bytes);
  }
  assert.deepEqual(messages, []);
  await context.close();
});

test('KryoFlux stream files chosen at once, dropped, or chosen as their folder are one capture, cut as the native programs cut it', async () => {
  const { context, page, messages } = await openPage(`${origin}/`);
  const set = images.sets.get('kryoflux');
  const files = set.map(({ name, bytes }) => ({
    name: name.slice(name.indexOf('/') + 1), mimeType: 'application/octet-stream', buffer: Buffer.from(bytes),
  }));
  const listing = runNative('d88ls', ['kryoflux'], set);
  const expected = new TextDecoder().decode(listing.stdout).split('kryoflux').join('trackcc.h.raw');
  await page.setInputFiles('#image', files);
  await finished(page);
  assert.equal(await page.$$eval('.result', (sections) => sections.length), 1);
  assert.equal(await text(page, '.result .result-name'), 'trackcc.h.raw');
  assert.match(await text(page, '.result .verdict'), /^Disk A was cut: all 12 files were read in full/);
  assert.equal(await text(page, '.result .listing'), expected);
  assertSameFiles(runNative('d88cut', ['kryoflux'], set).files, await pageFiles(page));
  assert.ok(expected.startsWith('trackcc.h.raw: 1 disk, KryoFlux stream files, 80 of them, 2 revolutions'));
  await dropOn(page, 'body', files.slice(0, 10).map(({ name, buffer }) => ({ name, bytes: buffer })));
  await finished(page);
  assert.equal(await page.$$eval('.result', (sections) => sections.length), 1);
  assert.match(await text(page, '.result .listing'), /^trackcc\.h\.raw: 1 disk, KryoFlux stream files, 10 of them/);
  // Their folder, chosen as one: the heading names it.
  const dir = scratchDir('set');
  mkdirSync(join(dir, 'disk-a-set'));
  for (const { name, buffer } of files) {
    writeFileSync(join(dir, 'disk-a-set', name), buffer);
  }
  await page.setInputFiles('#folder', join(dir, 'disk-a-set'));
  await finished(page);
  assert.equal(await page.$$eval('.result', (sections) => sections.length), 1);
  assert.equal(await text(page, '.result .result-name'), 'disk-a-set');
  assert.equal(await text(page, '.result .listing'), expected.split('trackcc.h.raw').join('disk-a-set'));
  rmSync(dir, { recursive: true, force: true });
  assert.deepEqual(messages, []);
  await context.close();
});

test('names: a Japanese name shown as it is, an image named MA000 gives all twelve files', async () => {
  const { context, page, messages } = await openPage(`${origin}/`);
  const japanese = '\u30c7\u30a3\u30b9\u30af\uff21.d88';
  await page.setInputFiles('#image', imageFile('full-disk-a.d88', japanese));
  await finished(page);
  await assertShows(page, japanese, /^Disk A was cut: all 12 files were read in full/, images.get('full-disk-a.d88'));
  assert.ok((await text(page, '.result .listing')).startsWith(`${japanese}: 1 disk`));
  assert.equal(await page.$eval('.result .console span', (span) => span.lang), 'ja');
  await page.setInputFiles('#image', imageFile('MA000'));
  await finished(page);
  const expected = await assertShows(page, 'MA000', /^Disk A was cut: all 12 files were read in full, and the dump records no error in them\.$/);
  assert.equal(expected.cut.files.length, 12);
  assert.deepEqual(messages, []);
  await context.close();
});

test('a new image supersedes the one being read: only its result is shown', async () => {
  const { context, page, messages } = await openPage(`${origin}/`);
  const big = Buffer.concat(Array.from({ length: 40 }, () => Buffer.from(images.get('two-disks.d88'))));
  await page.setInputFiles('#image', { name: 'big.d88', mimeType: 'application/octet-stream', buffer: big });
  await page.setInputFiles('#image', imageFile('no-disk-a.d88'));
  await page.waitForFunction(() => document.body.dataset.state === 'done');
  await page.waitForTimeout(1500);
  assert.equal(await page.$$eval('.result', (sections) => sections.length), 1);
  await assertShows(page, 'no-disk-a.d88', /^No disk in this image is disk A/);
  assert.deepEqual(messages, []);
  await context.close();
});

// A second choice of the file just read is read again, as a person who
// chose it again expects. A browser fires no change for a file input
// given the file it holds, so the input must hold none once its files are
// taken; the driver's chooser fires one anyway, so that is checked too.
test('the same file chosen twice through the file chooser is read twice', async () => {
  const { context, page, messages } = await openPage(`${origin}/`);
  for (let choice = 0; choice < 2; choice += 1) {
    await page.evaluate(() => document.querySelectorAll('.result').forEach((node) => node.remove()));
    const chooser = page.waitForEvent('filechooser');
    await page.click('label[for="image"]');
    await (await chooser).setFiles(imageFile('full-disk-a.d88'));
    await page.waitForSelector('.result .verdict', { timeout: 10000 });
    await finished(page);
    assert.match(await text(page, '.result .verdict'), /^Disk A was cut: all 12 files were read in full/);
    assert.equal(await page.$eval('#image', (input) => input.files.length), 0, 'the input still holds the file');
  }
  assert.deepEqual(messages, []);
  await context.close();
});

// Sparse files given by path, as a person's file chooser gives them: the
// driver refuses buffers of this size.
function sparseFile(dir, name, size) {
  const path = join(dir, name);
  writeFileSync(path, '');
  truncateSync(path, size);
  return path;
}

// What the page posts to its workers and how often a Blob is read on the
// page's own thread, recorded before the page's scripts run.
const recordPosts = () => {
  window.posted = [];
  window.blobReadsOnPage = 0;
  const post = Worker.prototype.postMessage;
  Worker.prototype.postMessage = function (data, ...rest) {
    if (data.type === 'run') {
      for (const { source } of data.images) {
        window.posted.push(source instanceof File ? 'File' : Object.prototype.toString.call(source));
      }
    }
    return post.call(this, data, ...rest);
  };
  const read = Blob.prototype.arrayBuffer;
  Blob.prototype.arrayBuffer = function () {
    window.blobReadsOnPage += 1;
    return read.call(this);
  };
};

test('a capture of 1 GiB is read a slice at a time by the workers while the page answers clicks, and cut as natively; one of 2 GiB and a byte is refused', async () => {
  const dir = scratchDir('large');
  const { context, page, messages } = await openPage(`${origin}/`);
  await page.addInitScript(recordPosts);
  await page.reload();
  await page.waitForSelector('body[data-state=ready]');
  const buttonAt = () => page.$eval('#try-sample', (button) => button.getBoundingClientRect().top);
  const before = await buttonAt();
  await page.evaluate(() => {
    window.clickDelays = [];
    window.buttonTops = [];
    document.querySelector('h1').addEventListener('click', (event) => {
      window.clickDelays.push(performance.now() - event.timeStamp);
      window.buttonTops.push(document.querySelector('#try-sample').getBoundingClientRect().top);
    });
  });
  // The capture, then zeros, which leave its checksum as it is.
  const path = join(dir, 'big.scp');
  writeFileSync(path, images.get('full-disk-a.scp'));
  truncateSync(path, 1024 * 1024 * 1024);
  await page.setInputFiles('#image', path);
  const heading = await page.$('h1');
  while ((await page.getAttribute('body', 'data-state')) === 'working') {
    await heading.click();
    await page.waitForTimeout(20);
  }
  await finished(page);
  const delays = await page.evaluate(() => window.clickDelays);
  assert.ok(delays.length >= 3, `only ${delays.length} clicks while the file was read`);
  const median = [...delays].sort((x, y) => x - y)[Math.floor(delays.length / 2)];
  console.log(`# clicks while a 1 GiB capture was read: ${delays.length}, median ${median.toFixed(1)} ms late ` +
    `(${delays.map((ms) => ms.toFixed(1)).join(', ')})`);
  assert.ok(median < 50, `clicks were handled ${median.toFixed(1)} ms late (median)`);
  assert.deepEqual(await page.evaluate(() => window.posted), ['File', 'File']);
  assert.equal(await page.evaluate(() => window.blobReadsOnPage), 0);
  assert.deepEqual(new Set([...(await page.evaluate(() => window.buttonTops)), await buttonAt()]), new Set([before]),
    'the button moved while the file was read');
  const expected = native('big.scp', new Uint8Array(readFileSync(path)));
  assert.equal(expected.cut.status, 0);
  assert.equal(expected.cut.files.length, 12);
  assert.match(await text(page, '.result .verdict'), /^Disk A was cut: all 12 files were read in full/);
  assert.equal(await text(page, '.result .listing'), expected.listing.stdout + expected.listing.stderr);
  assert.equal(await text(page, '.result .console'), expected.cut.stdout);
  assertSameFiles(expected.cut.files, await pageFiles(page));
  console.log(`# the 1 GiB capture from its choice to its result: ${(await page.evaluate(() =>
    window.d88cutPage.timings.totalMs)).toFixed(0)} ms`);

  await page.setInputFiles('#image', sparseFile(dir, 'larger.d88', 2 * 1024 * 1024 * 1024 + 1));
  await page.waitForFunction(() => document.querySelector('.result-name')?.textContent === 'larger.d88' &&
    document.body.dataset.state === 'done');
  assert.equal(await text(page, '.result .verdict'), 'This file is larger than 2 GiB, the most this page reads, ' +
    'so it was not read: a floppy image is far smaller (a D88 file of 64 2HD disks is about 80 MiB, a flux ' +
    'capture of 22 revolutions some 260 MiB). The command-line programs read it.');
  assert.equal(await shown(page, '.result .cut'), false);
  assert.deepEqual(await page.evaluate(() => window.posted), ['File', 'File']);
  assert.deepEqual(messages, []);
  await context.close();
  rmSync(dir, { recursive: true, force: true });
});

test('dark colours: the same results, clean under the contrast rule', async () => {
  const { context, page, messages } = await openPage(`${origin}/`, { width: 1280, height: 800 }, 'dark');
  assert.equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor), 'rgb(18, 18, 18)');
  await assertAccessible(page, 'in dark colours before any image');
  await dropOn(page, '#drop', ['damaged-disk-a.d88', 'full-disk-a.d88', 'no-disk-a.d88']
    .map((name) => ({ name, bytes: images.get(name) })));
  await finished(page);
  await snap(page, 'dark');
  await assertAccessible(page, 'in dark colours with results');
  assert.deepEqual(messages, []);
  await context.close();
});

test('two files of one name: each under a heading and a zip name of its own', async () => {
  const { context, page, messages } = await openPage(`${origin}/`);
  await dropOn(page, '#drop', [{ name: 'disk.d88', bytes: images.get('full-disk-a.d88') },
    { name: 'disk.d88', bytes: images.get('damaged-disk-a.d88') }]);
  await finished(page);
  assert.deepEqual(await page.$$eval('.result .result-name', (names) => names.map((name) => name.textContent)),
    ['disk.d88', 'disk.d88 (2)']);
  const zipNames = [];
  for (const section of await page.$$('.result')) {
    const [file] = await Promise.all([page.waitForEvent('download'), (await section.$('.download-all')).click()]);
    zipNames.push(file.suggestedFilename());
  }
  assert.deepEqual(zipNames, ['disk-pieces.zip', 'disk (2)-pieces.zip']);
  const announced = await page.$$eval('#verdicts p', (lines) => lines.map((line) => line.textContent));
  assert.equal(announced.length, 3);
  assert.match(announced[0], /^disk\.d88: Disk A was cut: all 12/);
  assert.match(announced[1], /^disk\.d88 \(2\): Disk A was cut, but/);
  // Two disks A of other data: no dumps of one disk.
  assert.match(announced[2], /^Merging the 2 images: These 2 files are not dumps of one disk, so they were not merged/);
  assert.deepEqual(messages, []);
  await context.close();
});

test('several files dropped together: each in turn under its own name, in the order given', async () => {
  const { context, page, messages } = await openPage(`${origin}/`);
  const given = ['no-disk-a.d88', 'full-disk-a.d88', 'damaged-disk-a.d88'];
  await dropOn(page, '#drop', given.map((name) => ({ name, bytes: images.get(name) })));
  await finished(page);
  assert.deepEqual(await page.$$eval('.result .result-name', (names) => names.map((name) => name.textContent)), given);
  const verdicts = await page.$$eval('.result .verdict', (paragraphs) => paragraphs.map((p) => p.textContent));
  assert.match(verdicts[0], /^No disk in this image is disk A/);
  assert.match(verdicts[1], /^Disk A was cut: all 12 files were read in full/);
  assert.match(verdicts[2], /^Disk A was cut, but/);
  // Every verdict is announced, not only the last one, and then what
  // came of merging them.
  const announced = await page.$$eval('#verdicts p', (lines) => lines.map((line) => line.textContent));
  assert.deepEqual(announced.slice(0, 3), given.map((name, i) => `${name}: ${verdicts[i]}`));
  assert.equal(announced.length, 4);
  assert.match(announced[3], /^Merging the 3 images: These 3 files are not dumps of one disk, so they were not merged/);
  for (let i = 0; i < given.length; i += 1) {
    const files = await page.evaluate((index) => [...window.d88cutPage.results[index].files]
      .map(([name, bytes]) => ({ name, bytes: Array.from(bytes) })), i);
    assertSameFiles(native(given[i]).cut.files, files);
  }
  await snap(page, 'several');
  await assertAccessible(page, 'with several images');
  assert.deepEqual(messages, []);
  await context.close();
});

test('the made-up disk A: the sample image of the build, cut as the native program cuts it', async () => {
  const { context, page, messages } = await openPage(`${origin}/`, { width: 390, height: 844 });
  await page.click('#try-sample');
  await finished(page);
  const sample = new Uint8Array(readFileSync(join(nativeBuild, 'samples/sample-disk-a.d88')));
  const made = Uint8Array.from(await page.evaluate(() => Array.from(window.d88Sample.sampleDiskA())));
  assert.equal(firstDifference(sample, made), null);
  const expected = await assertShows(page, 'made-up-disk-a.d88', /^Disk A was cut: all 12 files were read in full, and the dump records no error in them\./,
    sample);
  assert.equal(expected.cut.files.length, 12);
  assert.match(await text(page, '.result .verdict'), /made up in this page/);
  // From the click to the result shown, as the page measures it.
  for (let run = 0; run < 10; run += 1) {
    await page.click('#try-sample');
    await finished(page);
  }
  const durations = await page.evaluate(() => performance.getEntriesByName('d88cut-result').slice(1)
    .map((entry) => entry.duration));
  assert.equal(durations.length, 10);
  const median = [...durations].sort((x, y) => x - y)[5];
  console.log(`# the made-up disk A from its click to its result, 10 runs: median ${median.toFixed(1)} ms ` +
    `(${durations.map((ms) => ms.toFixed(1)).join(', ')})`);
  assert.ok(median < 25, `median ${median.toFixed(1)} ms from the click to the result`);
  await snap(page, 'sample');
  const width = await page.evaluate(() => document.documentElement.scrollWidth);
  assert.ok(width <= 390, `the page is ${width} px wide on a 390 px screen`);
  await assertAccessible(page, 'with the made-up disk A');
  assert.deepEqual(messages, []);
  await context.close();
});

// d88merge natively on dumps given by name, in a fresh directory: its
// report and the image it wrote.
function nativeMerge(dumps) {
  const merged = runNative('d88merge', ['-o', 'merged.d88', ...dumps.map((dump) => dump.name)], dumps);
  const image = merged.files.find((file) => file.name === 'merged.d88');
  return { ...merged, stdout: shiftJis.decode(merged.stdout), image: image ? image.bytes : null };
}

const worn = ['worn-read-1.hfe', 'worn-read-2.hfe', 'worn-read-3.hfe'];

// The merge as the page holds it, and the merged image's own result.
const pageMerge = (page) => page.evaluate(() => {
  const { merge, results } = window.d88cutPage;
  const cut = results.find((result) => result.name === 'merged.d88');
  return { ...merge, image: merge.image ? Array.from(merge.image) : null,
    files: cut ? [...cut.files].map(([name, bytes]) => ({ name, bytes: Array.from(bytes) })) : null };
});

async function mergeInPage(page) {
  await page.click('.merge .merge-run');
  await page.waitForFunction(() => document.body.dataset.state === 'done' &&
    window.d88cutPage.results.some((result) => result.name === 'merged.d88'));
}

test('three worn dumps chosen at once: merged as the native d88merge merges them, the merged image cut', async () => {
  const { context, page, requests, messages } = await openPage(`${origin}/`);
  await page.setInputFiles('#image', worn.map((name) => imageFile(name)));
  await finished(page);
  // Each dump alone is damaged, and its verdict says what to do next.
  const verdicts = await page.$$eval('.result .verdict', (paragraphs) => paragraphs.map((p) => p.textContent));
  assert.equal(verdicts.length, 3);
  for (const verdict of verdicts) {
    assert.match(verdict, /^Disk A was cut, but .* read the disk again, a few times if you can, and choose all its dumps here at once: the page merges them/);
  }
  assert.match(await text(page, '.merge .merge-verdict'), /^These 3 images are dumps of one disk\. Merged, each sector comes from a dump that read it good/);
  assert.equal(await text(page, '.merge .merge-run'), 'Merge these 3 dumps into one image');
  assert.equal(await shown(page, '.merge .merge-done'), false);
  await assertAccessible(page, 'offering a merge');
  await mergeInPage(page);
  const expected = nativeMerge(worn.map((name) => ({ name, bytes: images.get(name) })));
  assert.equal(expected.status, 0);
  const merged = await pageMerge(page);
  assert.equal(merged.status, expected.status);
  assert.equal(merged.report, expected.stdout);
  assert.equal(await text(page, '.merge .merge-report'), expected.stdout);
  assert.equal(firstDifference(expected.image, Uint8Array.from(merged.image)), null);
  assert.match(merged.verdict, /^The 3 dumps are merged into one image, merged\.d88: every sector of it is good/);
  const announced = await page.$$eval('#verdicts p', (lines) => lines.map((line) => line.textContent));
  assert.equal(announced.at(-2), `Merging the 3 images: ${merged.verdict}`);
  assert.match(announced.at(-1), /^merged\.d88: Disk A was cut: all 12 files were read in full/);
  // The merged image's pieces, whole, as the native d88cut cuts the native merge.
  const cut = native('merged.d88', expected.image).cut;
  assert.equal(cut.status, 0);
  assert.equal(cut.stderr, '');
  assertSameFiles(cut.files, merged.files);
  const [file] = await Promise.all([page.waitForEvent('download'), page.click('.merge .merge-download')]);
  assert.equal(file.suggestedFilename(), 'merged.d88');
  assert.equal(firstDifference(expected.image, new Uint8Array(readFileSync(await file.path()))), null);
  await snap(page, 'merged');
  await assertAccessible(page, 'with a merge');
  assertOnlyOwnRequests(requests, origin);
  assert.deepEqual(messages, []);
  await context.close();
});

test('a merge that leaves sectors bad names the tracks to read again; dumps of different disks are refused', async () => {
  const { context, page, messages } = await openPage(`${origin}/`);
  // One read chosen twice: its bad sectors are bad in both.
  await page.setInputFiles('#image', [imageFile('worn-read-1.hfe'), imageFile('worn-read-1.hfe', 'again.hfe')]);
  await finished(page);
  await mergeInPage(page);
  const twice = nativeMerge([{ name: 'worn-read-1.hfe', bytes: images.get('worn-read-1.hfe') },
    { name: 'again.hfe', bytes: images.get('worn-read-1.hfe') }]);
  assert.equal(twice.status, 1);
  const merged = await pageMerge(page);
  assert.equal(merged.report, twice.stdout);
  assert.equal(firstDifference(twice.image, Uint8Array.from(merged.image)), null);
  const tracks = /^read again: disk 0 (tracks [\d, ]+?) \(/m.exec(twice.stdout)[1];
  assert.equal(merged.verdict, 'The 2 dumps are merged into one image, merged.d88, but 3 sectors are good in ' +
    `none of them. Read the disk again (disk 0, ${tracks}) and choose the new dump here with these. Its pieces ` +
    'are cut below, with what is still damaged marked.');
  assertSameFiles(native('merged.d88', twice.image).cut.files, merged.files);

  await page.setInputFiles('#image', [imageFile('worn-read-1.hfe'), imageFile('other-disk.hfe')]);
  await finished(page);
  const refused = nativeMerge([{ name: 'worn-read-1.hfe', bytes: images.get('worn-read-1.hfe') },
    { name: 'other-disk.hfe', bytes: images.get('other-disk.hfe') }]);
  assert.equal(refused.status, 2);
  assert.equal(refused.image, null);
  const [, differ, both] = /(\d+) of (\d+) sectors good in both differ/.exec(shiftJis.decode(refused.stderr));
  assert.equal(await text(page, '.merge .merge-verdict'), 'These 2 files are not dumps of one disk, so they were ' +
    `not merged: of the ${both} sectors that both worn-read-1.hfe and other-disk.hfe read good, ${differ} hold ` +
    'other data.');
  assert.equal(await shown(page, '.merge .merge-run'), false);
  assert.equal((await pageMerge(page)).image, null);
  await assertAccessible(page, 'with a merge refused');
  assert.deepEqual(messages, []);
  await context.close();
});

test('eight reads of 84 cylinders each are merged in the page as natively', async () => {
  const { context, page, messages } = await openPage(`${origin}/`);
  const reads = images.sets.get('eight-reads').map(({ name, bytes }) => ({ name: name.split('/').pop(), bytes }));
  assert.equal(reads.length, 8);
  await page.setInputFiles('#image', reads.map(({ name, bytes }) =>
    ({ name, mimeType: 'application/octet-stream', buffer: Buffer.from(bytes) })));
  await finished(page);
  await mergeInPage(page);
  const expected = nativeMerge(reads);
  const merged = await pageMerge(page);
  assert.equal(merged.status, expected.status);
  assert.equal(merged.report, expected.stdout);
  assert.equal(firstDifference(expected.image, Uint8Array.from(merged.image)), null);
  assertSameFiles(native('merged.d88', expected.image).cut.files, merged.files);
  assert.deepEqual(messages, []);
  await context.close();
});

// The time from choosing an image to its result shown, as the page
// measures it: the median of 10 runs, each under a name of its own.
async function medianResultMs(page, name, bytes) {
  const times = [];
  for (let run = 0; run < 10; run += 1) {
    const shownAs = `run${run}-${name}`;
    await page.setInputFiles('#image', { name: shownAs, mimeType: 'application/octet-stream', buffer: Buffer.from(bytes) });
    await page.waitForFunction((expected) => document.querySelector('.result-name')?.textContent === expected &&
      document.body.dataset.state === 'done', shownAs);
    times.push(await page.evaluate(() => window.d88cutPage.timings.totalMs));
  }
  return [...times].sort((x, y) => x - y)[5];
}

// The time is a figure to read, not a check: a shared machine's timings
// vary too much for one.
test('a flux capture and the D88 of the same disk give the same pieces; the time each takes', async () => {
  const { context, page, messages } = await openPage(`${origin}/`);
  const d88 = await medianResultMs(page, 'full-disk-a.d88', images.get('full-disk-a.d88'));
  const fromD88 = await pageFiles(page);
  const scp = await medianResultMs(page, 'full-disk-a.scp', images.get('full-disk-a.scp'));
  assert.equal(fromD88.length, 12);
  assertSameFiles(fromD88, await pageFiles(page));
  console.log(`# from the choice to the result, median of 10: D88 ${d88.toFixed(1)} ms, the same disk as a ` +
    `2-revolution SCP ${scp.toFixed(1)} ms (${(scp / d88).toFixed(2)}x)`);
  assert.deepEqual(messages, []);
  await context.close();
});

// A capture with a rebuilt sector of OPMDRV: the verdict, each piece
// marked exact (OPMDRV with d88cut's words, `note`), and the zip of the
// files without DAMAGE.txt.
async function assertRebuiltPiece(fixture, verdict, note) {
  const { context, page, messages } = await openPage(`${origin}/`);
  await page.setInputFiles('#image', imageFile(fixture));
  await finished(page);
  const expected = await assertShows(page, fixture, verdict);
  assert.equal(expected.cut.status, 0);
  const states = await page.$$eval('.result .files tbody tr',
    (rows) => rows.map((row) => [row.cells[0].textContent, row.cells[2].textContent, row.className]));
  for (const [name, state, className] of states) {
    assert.equal(className, '', name);
    assert.equal(state, name === 'OPMDRV' ? `exact: ${note}` : 'exact', name);
  }
  const zip = await download(page);
  assert.equal(zip.entries['DAMAGE.txt'], undefined);
  assertSameFiles(expected.cut.files, asFiles(checkedSums(zip.entries)));
  return { context, page, messages, expected };
}

test('a sector rebuilt from three bad reads: its piece exact, the rebuilding said, nothing in DAMAGE.txt', async () => {
  const { context, page, messages, expected } = await assertRebuiltPiece('rebuilt.scp',
    /^Disk A was cut: all 12 files were read in full\. No read of a sector of OPMDRV was right, but each bit as most reads give it passes the sector's CRC: those bytes are written\.$/,
    'sector C 4 H 1 R 5 of disk 0 was rebuilt from 3 reads that each failed its CRC; the rebuilt bytes pass it');
  assert.match(expected.cut.stderr, /^d88cut: OPMDRV: sector C 4 H 1 R 5 of disk 0 was rebuilt from 3 reads/);
  await assertAccessible(page, 'with a rebuilt sector');
  assert.deepEqual(messages, []);
  await context.close();
});

test('a sector of one read mended where a transition was lost: its piece exact, the mend said', async () => {
  const { context, messages } = await assertRebuiltPiece('mended.scp',
    /^Disk A was cut: all 12 files were read in full\. The one read of a sector of OPMDRV failed its CRC, but with the transitions its cells show lost put right it passes: those bytes are written\.$/,
    'sector C 4 H 1 R 5 of disk 0 was rebuilt from 1 read that failed its CRC, its misread transitions put ' +
    'right; the rebuilt bytes pass it');
  assert.deepEqual(messages, []);
  await context.close();
});
