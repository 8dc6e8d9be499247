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

for (const program of ['d88cut', 'd88ls']) {
  for (const { label, args, inputs } of cases) {
    test(`${program} on ${label}`, async () => {
      const native = runNative(program, args, inputs);
      const wasm = await runWasm(program, args, inputs);
      assertSameBytes(native.stdout, wasm.stdout, 'stdout');
      assertSameBytes(native.stderr, wasm.stderr, 'stderr');
      assert.equal(wasm.status, native.status, 'exit status');
      assert.deepEqual(wasm.files.map((file) => file.name), native.files.map((file) => file.name), 'files');
      for (let i = 0; i < native.files.length; i += 1) {
        assertSameBytes(native.files[i].bytes, wasm.files[i].bytes, native.files[i].name);
      }
    });
  }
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
});
