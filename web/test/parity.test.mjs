// SPDX-License-Identifier: MIT
// The WebAssembly programs against the native ones: on every fixture and
// on the command-line errors, the same stdout, stderr, exit status and
// files, byte for byte.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { firstDifference, fixtureImages, runNative, runWasm } from './programs.mjs';

const images = fixtureImages();
const cases = [
  ...[...images].map(([name, bytes]) => ({ label: name, args: [name], inputs: [{ name, bytes }] })),
  { label: 'a directory name', args: ['folder.d88'], inputs: [{ name: 'folder.d88', bytes: null }] },
  // KryoFlux stream files, by their folder and by one of them.
  { label: 'a folder of stream files', args: ['kryoflux'], inputs: images.sets.get('kryoflux') },
  { label: 'a stream file', args: ['kryoflux/track07.1.raw'], inputs: images.sets.get('kryoflux') },
  { label: 'a missing image', args: ['missing.d88'], inputs: [] },
  { label: 'no argument', args: [], inputs: [] },
];

function assertSameBytes(expected, actual, what) {
  const difference = firstDifference(expected, actual);
  assert.equal(difference, null, `${what}: ${difference}`);
}

// A program natively and as WebAssembly on the same inputs: the same
// stdout, stderr, exit status and files.
async function assertSameRun(program, args, inputs) {
  const native = runNative(program, args, inputs);
  const wasm = await runWasm(program, args, inputs);
  assertSameBytes(native.stdout, wasm.stdout, 'stdout');
  assertSameBytes(native.stderr, wasm.stderr, 'stderr');
  assert.equal(wasm.status, native.status, 'exit status');
  assert.deepEqual(wasm.files.map((file) => file.name), native.files.map((file) => file.name), 'files');
  for (let i = 0; i < native.files.length; i += 1) {
    assertSameBytes(native.files[i].bytes, wasm.files[i].bytes, native.files[i].name);
  }
}

for (const program of ['d88cut', 'd88ls']) {
  for (const { label, args, inputs } of cases) {
    test(`${program} on ${label}`, () => assertSameRun(program, args, inputs));
  }
}

// d88merge: three worn reads merged, one converted, two disks refused,
// and its command-line errors.
const dumps = (...names) => names.map((name) => ({ name, bytes: images.get(name) }));
const worn = ['worn-read-1.hfe', 'worn-read-2.hfe', 'worn-read-3.hfe'];
const merges = [
  { label: 'three worn reads', args: ['-o', 'merged.d88', ...worn], inputs: dumps(...worn) },
  { label: 'one HFE converted', args: ['-o', 'merged.d88', 'full-disk-a.hfe'], inputs: dumps('full-disk-a.hfe') },
  { label: 'two reads of different disks', args: ['-o', 'merged.d88', 'worn-read-1.hfe', 'other-disk.hfe'],
    inputs: dumps('worn-read-1.hfe', 'other-disk.hfe') },
  { label: 'a stream set and a D88', args: ['-o', 'merged.d88', 'kryoflux', 'damaged-disk-a.d88'],
    inputs: [...images.sets.get('kryoflux'), ...dumps('damaged-disk-a.d88')] },
  { label: 'no output named', args: worn, inputs: dumps(...worn) },
];
for (const { label, args, inputs } of merges) {
  test(`d88merge on ${label}`, () => assertSameRun('d88merge', args, inputs));
}

test('the fixtures cover what the page must show', () => {
  const full = runNative('d88cut', ['full-disk-a.d88'], [{ name: 'full-disk-a.d88', bytes: images.get('full-disk-a.d88') }]);
  assert.equal(full.status, 0);
  assert.equal(full.files.length, 12);
  const damaged = runNative('d88cut', ['damaged-disk-a.d88'],
    [{ name: 'damaged-disk-a.d88', bytes: images.get('damaged-disk-a.d88') }]);
  assert.equal(damaged.status, 1);
  assert.match(Buffer.from(damaged.stderr).toString('latin1'), /data CRC error/);
  const none = runNative('d88cut', ['no-disk-a.d88'], [{ name: 'no-disk-a.d88', bytes: images.get('no-disk-a.d88') }]);
  assert.equal(none.stdout.length + none.stderr.length + none.files.length, 0);
  for (const name of worn) {
    assert.notEqual(runNative('d88cut', [name], dumps(name)).stderr.length, 0, name);
  }
  const merged = runNative('d88merge', ['-o', 'merged.d88', ...worn], dumps(...worn));
  assert.equal(merged.status, 0);
  const cut = runNative('d88cut', ['merged.d88'], [{ name: 'merged.d88', bytes: merged.files[0].bytes }]);
  assert.equal(cut.status, 0);
  assert.equal(cut.stderr.length, 0);
  assert.equal(runNative('d88merge', ['-o', 'm.d88', 'worn-read-1.hfe', 'other-disk.hfe'],
    dumps('worn-read-1.hfe', 'other-disk.hfe')).status, 2);
});
