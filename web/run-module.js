// SPDX-License-Identifier: MIT
// Runs one of the programs compiled to WebAssembly as a command line
// would, on an in-memory file system: its files are written into a fresh
// working directory, main() runs with the arguments, and what it printed
// (raw bytes: the Japanese messages are Shift-JIS), its exit status and
// every file it left come back. Shared by the page and its Node tests.
(function (root) {
  'use strict';

  const workDir = '/work';

  // WORKERFS reads the File anew for every read, and a reader asks for a
  // header of a few bytes at a time: a mounted file is read in blocks
  // instead, the last few kept, so that a read costs what its bytes cost.
  // A block is 8 MiB because each read of a File has a cost of its own:
  // in Chromium an 18 MB capture read in blocks of 1 MiB took 44-80 ms,
  // in blocks of 8 MiB 27-37 ms, at once 15-25 ms. Eight kept (64 MiB)
  // hold a block of each of d88merge's eight dumps.
  const blockSize = 8 * 1024 * 1024;
  const blocksKept = 8;

  // WORKERFS's read of a mounted file (a node whose contents are its
  // Blob), in blocks of `size` bytes, the last `kept` blocks of all files
  // kept; the blocks are read by what makeReader() returns (a
  // FileReaderSync), made at the first read.
  function blockRead(size, kept, makeReader) {
    const blocks = new Map();  // `${node id}:${block}` -> bytes, the least recently used first
    let reader = null;
    const blockOf = (node, index) => {
      const key = `${node.id}:${index}`;
      let block = blocks.get(key);
      if (block) {
        blocks.delete(key);
      } else {
        reader ??= makeReader();
        block = new Uint8Array(reader.readAsArrayBuffer(node.contents.slice(index * size, (index + 1) * size)));
        if (blocks.size === kept) {
          blocks.delete(blocks.keys().next().value);
        }
      }
      blocks.set(key, block);
      return block;
    };
    return (stream, buffer, offset, length, position) => {
      let done = 0;
      while (done < length && position + done < stream.node.size) {
        const at = position + done;
        const index = Math.floor(at / size);
        const block = blockOf(stream.node, index);
        const from = at - index * size;
        const count = Math.min(length - done, block.length - from);
        buffer.set(block.subarray(from, from + count), offset + done);
        done += count;
      }
      return done;
    };
  }

  function readInBlocks(workerfs) {
    workerfs.stream_ops.read = blockRead(blockSize, blocksKept, () => new FileReaderSync());
  }

  // factory: createD88cut or createD88ls; wasmBinary: the module's bytes;
  // program: argv[0]; args: the arguments; inputs: [{name, bytes}] to
  // place in the working directory first (a name with a folder, there,
  // made first), bytes null for a directory; owned: true when the caller
  // gives the bytes away, which the file system then holds without a copy.
  // An input with `blob` (a File) in place of bytes is read from it where
  // the program reads, a slice at a time (in a worker only): the blobs of
  // one folder are that folder, mounted read-only.
  // Instead of wasmBinary, wasmModule: the module compiled already, of
  // which this run makes a fresh instance.
  async function runProgram({ factory, wasmBinary, wasmModule, program, args, inputs }) {
    const stdout = [];
    const stderr = [];
    let exitStatus = null;
    const compiled = wasmModule
      ? {
          instantiateWasm: (imports, receive) => {
            WebAssembly.instantiate(wasmModule, imports).then((instance) => receive(instance, wasmModule));
            return {};
          },
        }
      : { wasmBinary };
    const running = await factory({
      ...compiled,
      thisProgram: program,
      noInitialRun: true,
      // Without this, an exit under Node would set the process's own exit code.
      quit: (status, toThrow) => {
        throw toThrow;
      },
      onExit: (status) => {
        exitStatus = status;
      },
      print: () => {},
      printErr: () => {},
      preRun: [
        (instance) => {
          // Bytes arrive as signed chars.
          instance.FS.init(
            () => null,
            (byte) => stdout.push(byte & 255),
            (byte) => stderr.push(byte & 255),
          );
        },
      ],
    });
    const fs = running.FS;
    fs.mkdir(workDir);
    fs.chdir(workDir);
    const mounts = new Map();
    for (const input of inputs) {
      // mkdirTree takes a path from the root; made once, as the files of
      // a set share their folder.
      const name = input.name.startsWith('/') ? input.name : `${workDir}/${input.name}`;
      const folder = name.slice(0, name.lastIndexOf('/'));
      if (folder !== '' && !fs.analyzePath(folder).exists) {
        fs.mkdirTree(folder);
      }
      if (input.blob) {
        mounts.set(folder, [...(mounts.get(folder) ?? []), { name: name.slice(folder.length + 1), data: input.blob }]);
      } else if (input.bytes === null) {
        fs.mkdir(input.name);
      } else {
        fs.writeFile(input.name, input.bytes, { canOwn: input.owned === true });
      }
    }
    if (mounts.size > 0) {
      readInBlocks(fs.filesystems.WORKERFS);
    }
    for (const [folder, blobs] of mounts) {
      fs.mount(fs.filesystems.WORKERFS, { blobs }, folder);
    }
    // A copy: newer emscripten puts argv[0] in front of the array it is
    // given. Under Node it also sets the process's exit code as the
    // program exits, whatever `quit` says: the runner's caller keeps its own.
    const exitCode = typeof process === 'object' ? process.exitCode : undefined;
    const returned = running.callMain([...args]);
    if (typeof process === 'object') {
      process.exitCode = exitCode;
    }
    const inputNames = new Set(inputs.map((input) => input.name));
    const files = [];
    // The file system lists names in the order they were made: the
    // order in which the program wrote them.
    for (const name of fs.readdir(workDir)) {
      if (name === '.' || name === '..' || inputNames.has(name)) {
        continue;
      }
      if (fs.isFile(fs.stat(name).mode)) {
        files.push({ name, bytes: fs.readFile(name) });
      }
    }
    return {
      status: exitStatus === null ? returned : exitStatus,
      stdout: Uint8Array.from(stdout),
      stderr: Uint8Array.from(stderr),
      files,
    };
  }

  const api = { runProgram, blockRead };
  if (typeof module === 'object' && module.exports) {
    module.exports = api;
  } else {
    root.d88RunModule = api;
  }
})(this);
