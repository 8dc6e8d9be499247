// SPDX-License-Identifier: MIT
// What the page's tests share: where the two builds are, the fixture
// images, and running a program natively or as WebAssembly on the same
// inputs in a fresh directory.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const require = createRequire(import.meta.url);
export const top = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const nativeBuild = process.env.D88CUT_NATIVE_BUILD ?? join(top, 'build/default');
export const wasmBuild = process.env.D88CUT_WASM_BUILD ?? join(top, 'build/wasm');
export const sitePage = join(wasmBuild, 'site/d88cut.html');

const { runProgram } = require(join(top, 'web/run-module.js'));

const programs = {
  d88cut: { native: join(nativeBuild, 'extract/d88cut'), dir: 'extract' },
  d88ls: { native: join(nativeBuild, 'list/d88ls'), dir: 'list' },
  d88merge: { native: join(nativeBuild, 'merge/d88merge'), dir: 'merge' },
};

export function scratchDir(label) {
  return mkdtempSync(join(tmpdir(), `d88cut-web-${label}-`));
}

// The fixture images, written by the native build's make_fixture_images;
// name -> bytes, and in `sets` each folder of them (a set of KryoFlux
// stream files) as the inputs [{name, bytes}] of a run.
export function fixtureImages() {
  const dir = scratchDir('fixtures');
  const made = spawnSync(join(nativeBuild, 'tests/make_fixture_images'), [dir]);
  if (made.status !== 0) {
    throw new Error(`make_fixture_images failed: ${made.stderr}`);
  }
  const images = new Map();
  const sets = new Map();
  for (const name of readdirSync(dir).sort()) {
    if (statSync(join(dir, name)).isDirectory()) {
      sets.set(name, readdirSync(join(dir, name)).sort().map((file) => ({
        name: `${name}/${file}`, bytes: new Uint8Array(readFileSync(join(dir, name, file))),
      })));
    } else {
      images.set(name, new Uint8Array(readFileSync(join(dir, name))));
    }
  }
  rmSync(dir, { recursive: true, force: true });
  images.sets = sets;
  return images;
}

// inputs: [{name, bytes}] put in the working directory first (bytes null:
// a directory); the result holds stdout, stderr, status and every other
// file left there, in the order of the directory listing sorted by name.
export function runNative(program, args, inputs) {
  const dir = scratchDir(program);
  try {
    for (const input of inputs) {
      if (input.bytes === null) {
        mkdirSync(join(dir, input.name));
      } else {
        mkdirSync(dirname(join(dir, input.name)), { recursive: true });
        writeFileSync(join(dir, input.name), input.bytes);
      }
    }
    const run = spawnSync(programs[program].native, args, { cwd: dir, argv0: program });
    const inputNames = new Set(inputs.map((input) => input.name));
    const files = readdirSync(dir)
      .filter((name) => !inputNames.has(name) && statSync(join(dir, name)).isFile())
      .sort()
      .map((name) => ({ name, bytes: new Uint8Array(readFileSync(join(dir, name))) }));
    return { status: run.status, stdout: new Uint8Array(run.stdout), stderr: new Uint8Array(run.stderr), files };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

export async function runWasm(program, args, inputs) {
  const { dir } = programs[program];
  const result = await runProgram({
    factory: require(join(wasmBuild, dir, `${program}.js`)),
    wasmBinary: new Uint8Array(readFileSync(join(wasmBuild, dir, `${program}.wasm`))),
    program,
    args,
    inputs,
  });
  result.files.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
  return result;
}

// Where two byte strings first differ, with a few bytes of each.
export function firstDifference(expected, actual) {
  const length = Math.min(expected.length, actual.length);
  let at = 0;
  while (at < length && expected[at] === actual[at]) {
    at += 1;
  }
  if (at === length && expected.length === actual.length) {
    return null;
  }
  const hex = (bytes) => Buffer.from(bytes.subarray(at, at + 16)).toString('hex').replace(/(..)/g, '$1 ').trim();
  return `lengths ${expected.length} and ${actual.length}, first difference at offset 0x${at.toString(16)}: ` +
    `expected ${hex(expected)} | actual ${hex(actual)}`;
}
