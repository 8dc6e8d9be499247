// SPDX-License-Identifier: MIT
// The page's reads of a mounted File, a block at a time: every read of
// two files, at every place and of lengths about a block's, gives the
// file's own bytes and their count, with blocks far smaller than the
// page's so that a read meets their edges and the blocks kept run out.
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { test } from 'node:test';

import { top } from './programs.mjs';

const { blockRead } = createRequire(import.meta.url)(join(top, 'web/run-module.js'));

// A Blob's slice, as a File gives it: clamped to the end.
class FakeBlob {
  constructor(bytes) {
    this.bytes = bytes;
    this.size = bytes.length;
  }
  slice(start, end) {
    return new FakeBlob(this.bytes.subarray(Math.min(start, this.size), Math.min(end, this.size)));
  }
}

function fileOf(id, size, seed) {
  const bytes = new Uint8Array(size);
  let state = seed;
  for (let i = 0; i < size; i += 1) {
    state = (state * 1103515245 + 12345) >>> 0;
    bytes[i] = state >>> 24;
  }
  return { bytes, stream: { node: { id, size, contents: new FakeBlob(bytes) } } };
}

function reader() {
  const counted = { blocks: 0 };
  counted.make = () => ({
    readAsArrayBuffer: (blob) => {
      counted.blocks += 1;
      return blob.bytes.slice().buffer;
    },
  });
  return counted;
}

const blockSize = 16;

test('every read of two files gives their bytes, at every place, across the edges of blocks and past the end', () => {
  const files = [fileOf(3, 5 * blockSize + 7, 1), fileOf(4, 2 * blockSize, 2)];
  const counted = reader();
  const read = blockRead(blockSize, 2, counted.make);
  const lengths = [0, 1, blockSize - 1, blockSize, blockSize + 1, 2 * blockSize + 1, 6 * blockSize];
  for (let position = 0; position <= files[0].bytes.length + 1; position += 1) {
    for (const length of lengths) {
      // The files in turn, so that a block of one is dropped for the other's.
      for (const { bytes, stream } of files) {
        const buffer = new Uint8Array(length + 4).fill(0xEE);
        const got = read(stream, buffer, 2, length, position);
        const expected = bytes.subarray(Math.min(position, bytes.length), Math.min(position + length, bytes.length));
        const what = `file ${stream.node.id}, ${length} bytes at ${position}`;
        assert.equal(got, expected.length, what);
        assert.deepEqual(buffer.subarray(2, 2 + got), expected, what);
        assert.ok(buffer.subarray(0, 2).every((byte) => byte === 0xEE), `${what}: before the offset`);
        assert.ok(buffer.subarray(2 + got).every((byte) => byte === 0xEE), `${what}: past what was read`);
      }
    }
  }
  assert.ok(counted.blocks > 0);
});

test('a block is read once while it is kept, and again once more blocks than are kept were read since', () => {
  const { stream } = fileOf(7, 4 * blockSize, 3);
  const counted = reader();
  const read = blockRead(blockSize, 2, counted.make);
  const buffer = new Uint8Array(blockSize);
  // Each read's place, and the blocks read from the File by then: the
  // block used longest ago is the one dropped.
  const reads = [[0, 1], [1, 1], [blockSize, 2], [3, 2], [2 * blockSize, 3], [5, 3], [blockSize + 5, 4], [0, 4],
    [2 * blockSize + 1, 5]];
  for (const [position, blocks] of reads) {
    read(stream, buffer, 0, 4, position);
    assert.equal(counted.blocks, blocks, `after the read at ${position}`);
  }
});
