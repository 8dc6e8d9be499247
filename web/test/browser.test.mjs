// SPDX-License-Identifier: MIT
// The page in a real headless Chromium (Debian's, driven by
// playwright-core), served by this test on 127.0.0.1 and opened from
// file://: images given through the file input, the keyboard and a drop;
// the listing, the console text and every file compared with the native
// programs' output; one real zip download; no request to any other
// place. A screenshot of a finished cut is kept in build/wasm/.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { delimiter, join } from 'node:path';
import { after, before, test } from 'node:test';
import { pathToFileURL } from 'node:url';

import { chromium } from 'playwright-core';

import { firstDifference, fixtureImages, runNative, sitePage, top, wasmBuild } from './programs.mjs';

const { unzipSync } = createRequire(import.meta.url)(join(top, 'node_modules/fflate'));
const shiftJis = new TextDecoder('shift_jis');
const images = fixtureImages();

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
async function openPage(url) {
  const context = await browser.newContext({ acceptDownloads: true, viewport: { width: 1100, height: 900 } });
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

function imageFile(name) {
  return { name, mimeType: 'application/octet-stream', buffer: Buffer.from(images.get(name)) };
}

function native(name) {
  const inputs = [{ name, bytes: images.get(name) }];
  return { cut: runNative('d88cut', [name], inputs), listing: runNative('d88ls', [name], inputs) };
}

async function finished(page) {
  await page.waitForSelector('body[data-state=done], body[data-state=failed]');
  assert.equal(await page.getAttribute('body', 'data-state'), 'done');
}

const text = (page, selector) => page.$eval(selector, (element) => element.textContent);
const shown = (page, selector) => page.$eval(selector, (element) => !element.hidden);

// The files the page made, read from its blobs.
async function pageFiles(page) {
  return page.evaluate(async () => {
    const files = [];
    for (const [name, blob] of window.d88cutPage.files) {
      files.push({ name, bytes: Array.from(new Uint8Array(await blob.arrayBuffer())) });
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

// What the page shows for an image: the listing, the console and
// diagnostics, and the files, all as the native programs give them.
async function assertShows(page, name) {
  const expected = native(name);
  assert.equal(await text(page, '#listing'), shiftJis.decode(expected.listing.stdout));
  const recognised = expected.cut.stdout.length > 0;
  assert.equal(await shown(page, '#cut'), recognised);
  assert.equal(await shown(page, '#nothing'), !recognised);
  if (recognised) {
    assert.equal(await text(page, '#console'), shiftJis.decode(expected.cut.stdout));
    assert.equal(await shown(page, '#diagnostics'), expected.cut.stderr.length > 0);
    if (expected.cut.stderr.length > 0) {
      assert.equal(await text(page, '#diagnostics'), shiftJis.decode(expected.cut.stderr));
    }
  }
  assertSameFiles(expected.cut.files, await pageFiles(page));
  return expected;
}

function assertOnlyOwnRequests(requests, own) {
  const foreign = requests.filter((url) => !url.startsWith(own) && !/^(data|blob):/.test(url));
  assert.deepEqual(foreign, [], 'requests that left the page');
}

test('served: a cut through the file input, one zip download, a screenshot', async () => {
  const { context, page, requests, messages } = await openPage(`${origin}/d88cut.html`);
  const started = Date.now();
  await page.setInputFiles('#image', imageFile('full-disk-a.d88'));
  await finished(page);
  const elapsed = Date.now() - started;
  const expected = await assertShows(page, 'full-disk-a.d88');
  assert.equal(expected.cut.files.length, 12);

  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download-all')]);
  assert.equal(download.suggestedFilename(), 'd88cut-pieces.zip');
  const entries = unzipSync(new Uint8Array(readFileSync(await download.path())));
  assertSameFiles(expected.cut.files, Object.entries(entries).map(([name, bytes]) => ({ name, bytes: [...bytes] })));

  const screenshot = join(wasmBuild, 'screenshot.png');
  await page.screenshot({ path: screenshot, fullPage: true });
  const timings = await page.evaluate(() => window.d88cutPage.timings);
  console.log(`# page flow: ${elapsed} ms; d88ls ${timings.listingMs.toFixed(1)} ms, d88cut ${timings.cutMs.toFixed(1)} ` +
    `ms, each in a fresh instance; page ${readFileSync(sitePage).length} bytes; screenshot: ${screenshot}`);
  assertOnlyOwnRequests(requests, origin);
  assert.deepEqual(messages, []);
  await context.close();
});

test('from file://: a damaged disk A shows its diagnostics apart', async () => {
  const url = pathToFileURL(sitePage).href;
  const { context, page, requests, messages } = await openPage(url);
  await page.setInputFiles('#image', imageFile('damaged-disk-a.d88'));
  await finished(page);
  const expected = await assertShows(page, 'damaged-disk-a.d88');
  assert.ok(expected.cut.stderr.length > 0);
  assertOnlyOwnRequests(requests, url);
  assert.deepEqual(messages, []);
  await context.close();
});

test('with the keyboard alone: Tab to the drop zone, Enter, choose a file', async () => {
  const { context, page, messages } = await openPage(`${origin}/`);
  // Waiting for the chooser turns on its interception, which takes a round
  // trip to the browser: it must be on before Enter is pressed.
  const chooserOpened = page.waitForEvent('filechooser');
  await page.bringToFront();
  let focused = '';
  for (let tab = 0; tab < 4 && focused !== 'drop'; tab += 1) {
    await page.keyboard.press('Tab');
    focused = await page.evaluate(() => document.activeElement.id);
  }
  assert.equal(focused, 'drop');
  await page.keyboard.press('Enter');
  const chooser = await chooserOpened;
  await chooser.setFiles(imageFile('two-disks.d88'));
  await finished(page);
  await assertShows(page, 'two-disks.d88');
  assert.deepEqual(messages, []);
  await context.close();
});

test('dropped images: nothing recognised, then a second image starts afresh', async () => {
  const { context, page, messages } = await openPage(`${origin}/`);
  const drop = async (name) => {
    const bytes = [...images.get(name)];
    const transfer = await page.evaluateHandle(([fileName, data]) => {
      const dataTransfer = new DataTransfer();
      dataTransfer.items.add(new File([Uint8Array.from(data)], fileName));
      return dataTransfer;
    }, [name, bytes]);
    await page.dispatchEvent('#drop', 'drop', { dataTransfer: transfer });
    await finished(page);
  };
  await drop('no-disk-a.d88');
  await assertShows(page, 'no-disk-a.d88');
  await drop('MA000');
  await assertShows(page, 'MA000');
  assert.equal(await shown(page, '#nothing'), false);
  assert.deepEqual(messages, []);
  await context.close();
});
