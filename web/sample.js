// SPDX-License-Identifier: MIT
// The made-up disk A of the page's "Try it" button, byte for byte the
// sample image that the build writes (tests/make_sample_image.cpp): a D88
// image of one 2D disk, 80 tracks of sectors 1-16 of 256 bytes, whose track
// 0, sector 16 ends with the identification text of disk A and whose twelve
// pieces hold lines of text naming themselves ("MA002 sector 03 of 11 ...").
// The other sectors hold the test builder's numbered filler. Nothing in it
// comes from a real disk.
(function (root) {
  'use strict';

  const tracks = 80;
  const sectors = 16;
  const sectorSize = 256;
  const sectorHeaderSize = 16;
  const diskHeaderSize = 0x2b0;
  const identificationText = [0x54, 0x65, 0x63, 0x6e, 0x6f, 0x20, 0x58, 0x31, 0x2f, 0xc0, 0xb0, 0xce, 0xde, 0x28,
    0x41, 0x29];
  // Each piece's runs: track, first sector, sectors, in the order d88cut
  // writes them (a sector two pieces share holds the later one's text).
  const pieces = [
    ['OPMDRV', [[9, 1, 12]]], ['PSGDRV', [[8, 1, 12]]],
    ['MA000', [[74, 1, 8]]], ['MA001', [[74, 9, 8], [76, 16, 1]]],
    ['MA002', [[75, 1, 11]]], ['MA003', [[76, 1, 9]]],
    ['MA004', [[76, 10, 7]]], ['MB000', [[46, 1, 9]]],
    ['MB001', [[46, 10, 7]]], ['MB002', [[47, 1, 8]]],
    ['MB003', [[47, 9, 8]]], ['MB004', [[77, 1, 10]]],
  ];

  // The test builder's filler for a sector: a linear congruential sequence
  // from a seed of the disk, the track and the sector.
  function filler(track, r) {
    const bytes = new Uint8Array(sectorSize);
    let state = (Math.imul(100000 + track * 100 + r, 2654435761) + 12345) >>> 0;
    for (let i = 0; i < sectorSize; i += 1) {
      state = (Math.imul(state, 1103515245) + 12345) >>> 0;
      bytes[i] = (state >>> 16) & 255;
    }
    return bytes;
  }

  function pieceSector(name, sector, count) {
    const two = (value) => String(value).padStart(2, '0');
    const line = new TextEncoder().encode(`${name} sector ${two(sector)} of ${two(count)}, sample data of d88cut\n`);
    const bytes = new Uint8Array(sectorSize);
    for (let i = 0; i < sectorSize; i += 1) {
      bytes[i] = line[i % line.length];
    }
    bytes[sectorSize - 1] = 0x0a;
    return bytes;
  }

  function sampleDiskA() {
    const data = [];
    for (let track = 0; track < tracks; track += 1) {
      data.push(Array.from({ length: sectors }, (_, index) => filler(track, index + 1)));
    }
    data[0][sectors - 1].set(identificationText, sectorSize - identificationText.length);
    for (const [name, runs] of pieces) {
      const count = runs.reduce((sum, run) => sum + run[2], 0);
      let sector = 0;
      for (const [track, first, length] of runs) {
        for (let r = first; r < first + length; r += 1) {
          sector += 1;
          data[track][r - 1] = pieceSector(name, sector, count);
        }
      }
    }
    const trackSize = sectors * (sectorHeaderSize + sectorSize);
    const image = new Uint8Array(diskHeaderSize + tracks * trackSize);
    const view = new DataView(image.buffer);
    view.setUint32(0x1c, image.length, true);
    for (let track = 0; track < tracks; track += 1) {
      const start = diskHeaderSize + track * trackSize;
      view.setUint32(0x20 + 4 * track, start, true);
      for (let r = 1; r <= sectors; r += 1) {
        const at = start + (r - 1) * (sectorHeaderSize + sectorSize);
        image.set([track >> 1, track & 1, r, 1], at);
        view.setUint16(at + 4, sectors, true);
        view.setUint16(at + 14, sectorSize, true);
        image.set(data[track][r - 1], at + sectorHeaderSize);
      }
    }
    return image;
  }

  const api = { sampleDiskA };
  if (typeof module === 'object' && module.exports) {
    module.exports = api;
  } else {
    root.d88Sample = api;
  }
})(this);
