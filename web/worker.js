// SPDX-License-Identifier: MIT
// A worker of the page: runs one of the programs on an image off the
// page's own thread, so that the page stays responsive whatever the image;
// the page keeps one for d88ls and one for d88cut, which then run side by
// side. The module is compiled once, when the page sends its bytes; each
// run takes a fresh instance of it, as a command line would.
(function () {
  'use strict';

  const factories = { d88cut: createD88cut, d88ls: createD88ls };
  let compiled;
  const ready = new Promise((resolve) => {
    compiled = resolve;
  });

  self.onmessage = async ({ data }) => {
    if (data.type === 'module') {
      compiled({ program: data.program, module: await WebAssembly.compile(data.bytes) });
      return;
    }
    const { id, internal, bytes } = data;
    try {
      const { program, module } = await ready;
      const started = performance.now();
      const result = await d88RunModule.runProgram({
        factory: factories[program],
        wasmModule: module,
        program,
        args: [internal],
        inputs: [{ name: internal, bytes }],
      });
      self.postMessage({ id, result, ms: performance.now() - started });
    } catch (error) {
      self.postMessage({ id, error: String(error) });
    }
  };
})();
