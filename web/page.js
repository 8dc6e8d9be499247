// SPDX-License-Identifier: MIT
// The page's own script: reads the chosen or dropped image, runs d88ls and
// d88cut on it in fresh WebAssembly instances, and shows what they printed
// and the files d88cut wrote, each for download and all as one zip.
(function () {
  'use strict';

  const $ = (id) => document.getElementById(id);
  const shiftJis = new TextDecoder('shift_jis');

  // The modules' bytes, embedded in the page as base64.
  function embeddedWasm(id) {
    const binary = atob($(id).textContent.trim());
    return Uint8Array.from(binary, (character) => character.charCodeAt(0));
  }
  const wasm = { d88cut: embeddedWasm('wasm-d88cut'), d88ls: embeddedWasm('wasm-d88ls') };

  // What the page made from the last image, for the page's own links and
  // for tests that read the files without downloading them.
  const state = { files: new Map(), zip: null, urls: [], timings: {} };
  window.d88cutPage = state;

  // The name the image has on the in-memory file system: the chosen file's
  // own, so that messages name it as the command line would.
  function imageName(file) {
    const name = file.name.split(/[\\/]/).pop();
    return name === '' || name === '.' || name === '..' ? 'image.d88' : name;
  }

  function run(program, factory, name, bytes) {
    return d88RunModule.runProgram({
      factory,
      wasmBinary: wasm[program],
      program,
      args: [name],
      inputs: [{ name, bytes }],
    });
  }

  function reset() {
    for (const url of state.urls) {
      URL.revokeObjectURL(url);
    }
    state.files = new Map();
    state.zip = null;
    state.urls = [];
    for (const id of ['cut', 'nothing', 'listing-section', 'diagnostics', 'files', 'download-all']) {
      $(id).hidden = true;
    }
    $('files').tBodies[0].replaceChildren();
    document.body.dataset.state = 'working';
  }

  function link(blob, name, text) {
    const url = URL.createObjectURL(blob);
    state.urls.push(url);
    const anchor = document.createElement('a');
    anchor.href = url;
    anchor.download = name;
    anchor.textContent = text;
    return anchor;
  }

  function showFiles(files) {
    const body = $('files').tBodies[0];
    for (const file of files) {
      const blob = new Blob([file.bytes], { type: 'application/octet-stream' });
      state.files.set(file.name, blob);
      const row = body.insertRow();
      row.insertCell().textContent = file.name;
      const size = row.insertCell();
      size.className = 'bytes';
      size.textContent = file.bytes.length.toLocaleString('en');
      row.insertCell().append(link(blob, file.name, 'download ' + file.name));
    }
    // Stored entries with a fixed time, so that one image always gives
    // the same zip.
    const entries = Object.fromEntries(files.map((file) => [file.name, file.bytes]));
    state.zip = new Blob([fflate.zipSync(entries, { level: 0, mtime: new Date(1980, 0, 1) })],
      { type: 'application/zip' });
    $('files').hidden = files.length === 0;
    $('download-all').hidden = files.length === 0;
  }

  function verdict(cut) {
    if (cut.status === 0) {
      return 'Disk A was recognised and every piece was cut in full.';
    }
    return 'd88cut ended with exit status ' + cut.status +
      ': see its messages below; a piece named there is not exact.';
  }

  function showCut(cut) {
    $('cut').hidden = false;
    $('verdict').textContent = verdict(cut);
    $('console').textContent = shiftJis.decode(cut.stdout);
    if (cut.stderr.length > 0) {
      $('diagnostics').textContent = shiftJis.decode(cut.stderr);
      $('diagnostics').hidden = false;
    }
    showFiles(cut.files);
  }

  async function handle(file) {
    reset();
    const name = imageName(file);
    $('status').textContent = 'Reading ' + name + '…';
    try {
      const bytes = new Uint8Array(await file.arrayBuffer());
      const listStart = performance.now();
      const listing = await run('d88ls', createD88ls, name, bytes);
      const cutStart = performance.now();
      const cut = await run('d88cut', createD88cut, name, bytes);
      state.timings = { listingMs: cutStart - listStart, cutMs: performance.now() - cutStart };
      $('listing').textContent = shiftJis.decode(listing.stdout) + shiftJis.decode(listing.stderr);
      $('listing-section').hidden = false;
      // d88cut prints nothing and writes nothing when no disk is disk A.
      if (cut.stdout.length === 0 && cut.stderr.length === 0 && cut.files.length === 0) {
        $('nothing').hidden = false;
      } else {
        showCut(cut);
      }
      $('status').textContent = name + ': done.';
      document.body.dataset.state = 'done';
    } catch (error) {
      $('status').textContent = name + ': could not be read (' + error + ').';
      document.body.dataset.state = 'failed';
    }
  }

  function downloadAll() {
    const anchor = link(state.zip, 'd88cut-pieces.zip', '');
    document.body.append(anchor);
    anchor.click();
    anchor.remove();
  }

  $('image').addEventListener('change', () => {
    if ($('image').files.length > 0) {
      handle($('image').files[0]);
    }
  });
  $('download-all').addEventListener('click', downloadAll);
  const drop = $('drop');
  drop.addEventListener('keydown', (event) => {
    if ((event.key === 'Enter' || event.key === ' ') && event.target === drop) {
      event.preventDefault();
      $('image').click();
    }
  });
  drop.addEventListener('dragover', (event) => {
    event.preventDefault();
    drop.classList.add('over');
  });
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', (event) => {
    event.preventDefault();
    drop.classList.remove('over');
    if (event.dataTransfer && event.dataTransfer.files.length > 0) {
      handle(event.dataTransfer.files[0]);
    }
  });
  document.body.dataset.state = 'ready';
})();
