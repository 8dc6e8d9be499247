// SPDX-License-Identifier: MIT
// A worker of the page: reads an image and runs one of the programs on it
// off the page's own thread, so that the page stays responsive whatever
// the image; the page keeps one for d88ls and one for d88cut, which then
// run side by side. The page posts the File itself, never its bytes: a
// large file is then read here, and nothing of it is copied on the page's
// thread. The module is compiled once, when the page sends its bytes; each
// run takes a fresh instance of it, as a command line would.
(function () {
  'use strict';

  const factories = { d88cut: createD88cut, d88ls: createD88ls };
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

  self.onmessage = async ({ data }) => {
    if (data.type === 'module') {
      compiled({ program: data.program, module: await WebAssembly.compile(data.bytes) });
      return;
    }
    const { id, internal, source } = data;
    try {
      const { program, module } = await ready;
      const readStart = performance.now();
      // A set of stream files goes into the folder named `internal`.
      const inputs = Array.isArray(source)
        ? await Promise.all(source.map(async ({ name, file }) => ({
            name: `${internal}/${name}`, bytes: new Uint8Array(await file.arrayBuffer()), owned: true,
          })))
        : [{ name: internal, bytes: source instanceof Blob ? new Uint8Array(await source.arrayBuffer()) : source,
            owned: true }];
      const started = performance.now();
      const result = await d88RunModule.runProgram({
        factory: factories[program],
        wasmModule: module,
        program,
        args: [internal],
        inputs,
      });
      result.files = await withDigests(result.files);
      self.postMessage({ id, result, readMs: started - readStart, ms: performance.now() - started });
    } catch (error) {
      self.postMessage({ id, error: String(error) });
    }
  };
})();
