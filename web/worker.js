// SPDX-License-Identifier: MIT
// The page's worker: runs d88ls and d88cut on an image off the page's own
// thread, so that the page stays responsive whatever the image. The two
// modules are compiled once, when the page sends their bytes; each run
// then takes a fresh instance of each, as a command line would.
(function () {
  'use strict';

  let modules = null;
  let compiled;
  const ready = new Promise((resolve) => {
    compiled = resolve;
  });

  function run(program, factory, internal, bytes) {
    return d88RunModule.runProgram({
      factory,
      wasmModule: modules[program],
      program,
      args: [internal],
      inputs: [{ name: internal, bytes }],
    });
  }

  self.onmessage = async ({ data }) => {
    if (data.type === 'modules') {
      const [d88cut, d88ls] = await Promise.all([WebAssembly.compile(data.d88cut), WebAssembly.compile(data.d88ls)]);
      modules = { d88cut, d88ls };
      compiled();
      return;
    }
    const { id, internal, bytes } = data;
    try {
      await ready;
      const listStart = performance.now();
      const listing = await run('d88ls', createD88ls, internal, bytes);
      const cutStart = performance.now();
      const cut = await run('d88cut', createD88cut, internal, bytes);
      const timings = { listingMs: cutStart - listStart, cutMs: performance.now() - cutStart };
      self.postMessage({ id, listing, cut, timings });
    } catch (error) {
      self.postMessage({ id, error: String(error) });
    }
  };
})();
