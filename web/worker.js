// SPDX-License-Identifier: MIT
// A worker of the page: reads images and runs one of the programs on them
// off the page's own thread, so that the page stays responsive whatever
// the image; the page keeps one for each of d88ls, d88cut and d88merge,
// so that the first two run side by side. The page posts the File itself,
// never its bytes: the program reads it here, a slice at a time, and
// nothing of it is copied on the page's thread. The module is compiled
// once, when the page sends its bytes; each run takes a fresh instance of
// it, as a command line would.
(function () {
  'use strict';

  const factories = { d88cut: createD88cut, d88ls: createD88ls, d88merge: createD88merge };
  let compiled;
  const ready = new Promise((resolve) => {
    compiled = resolve;
  });

  // Each file's SHA-256 in hexadecimal, by the browser's Web Crypto.
  async function withDigests(files) {
    return Promise.all(files.map(async (file) => {
      const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', file.bytes));
      return { ...file, sha256: Array.from(digest, (byte) => byte.toString(16).padStart(2, '0')).join('') };
    }));
  }

  // The files of an image, as the runner places them: a File is read
  // where the program reads it, never whole; a set of stream files goes
  // into the folder named `internal`.
  function inputsOf({ internal, source }) {
    if (Array.isArray(source)) {
      return source.map(({ name, file }) => ({ name: `${internal}/${name}`, blob: file }));
    }
    return [source instanceof Blob ? { name: internal, blob: source } : { name: internal, bytes: source, owned: true }];
  }

  // images: [{internal, source}], each read into the file system first;
  // args: the command line, which names them by `internal`.
  self.onmessage = async ({ data }) => {
    if (data.type === 'module') {
      compiled({ program: data.program, module: await WebAssembly.compile(data.bytes) });
      return;
    }
    const { id, args, images } = data;
    try {
      const { program, module } = await ready;
      const readStart = performance.now();
      const inputs = images.flatMap(inputsOf);
      const started = performance.now();
      const result = await d88RunModule.runProgram({
        factory: factories[program],
        wasmModule: module,
        program,
        args,
        inputs,
      });
      result.files = await withDigests(result.files);
      self.postMessage({ id, result, readMs: started - readStart, ms: performance.now() - started });
    } catch (error) {
      self.postMessage({ id, error: String(error) });
    }
  };
})();
