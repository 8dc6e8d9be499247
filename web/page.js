// SPDX-License-Identifier: MIT
// The page's own script: reads the chosen or dropped image, runs d88ls and
// d88cut on it in fresh WebAssembly instances, and says in plain words
// what came of it, with what the programs printed and the files d88cut
// wrote, each for download and all as one zip.
(function () {
  'use strict';

  const $ = (id) => document.getElementById(id);
  const shiftJis = new TextDecoder('shift_jis');
  const MiB = 1024 * 1024;
  // Far past any floppy disk image: 64 2HD disks in one D88 file are about
  // 80 MiB.
  const largestImage = 256 * MiB;
  const outputs = ['OPMDRV', 'PSGDRV', 'MA000', 'MA001', 'MA002', 'MA003', 'MA004',
    'MB000', 'MB001', 'MB002', 'MB003', 'MB004'];

  // The modules' bytes, embedded in the page as base64.
  function embeddedWasm(id) {
    const binary = atob($(id).textContent.trim());
    return Uint8Array.from(binary, (character) => character.charCodeAt(0));
  }
  const wasm = { d88cut: embeddedWasm('wasm-d88cut'), d88ls: embeddedWasm('wasm-d88ls') };

  // What the page made from the last image, for the page's own links and
  // for tests that read the files without downloading them.
  const state = { files: new Map(), zip: null, zipName: '', urls: [], timings: {}, verdict: '' };
  window.d88cutPage = state;

  // The programs read the image by an ASCII name in a folder of its own,
  // so that no name of the user's can clash with an output or be garbled
  // by the Shift-JIS decoding of what they print; the extension stays, as
  // a raw 2D image is known by it.
  function internalPath(file) {
    const match = /\.([A-Za-z0-9]{1,8})$/.exec(file.name);
    return '/image/image.' + (match ? match[1] : 'd88');
  }

  // What a program printed, as a person reads it: the user's file name in
  // place of the internal one.
  function shown(bytes, internal, name) {
    return shiftJis.decode(bytes).split(internal).join(name);
  }

  function run(program, factory, internal, bytes) {
    return d88RunModule.runProgram({
      factory,
      wasmBinary: wasm[program],
      program,
      args: [internal],
      inputs: [{ name: internal, bytes }],
    });
  }

  function reset() {
    for (const url of state.urls) {
      URL.revokeObjectURL(url);
    }
    Object.assign(state, { files: new Map(), zip: null, zipName: '', urls: [], verdict: '' });
    for (const id of ['result', 'cut', 'listing-section', 'diagnostics', 'files', 'download-all']) {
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

  // d88cut's messages about each of its files, by file name.
  function pieceMessages(diagnostics) {
    const messages = new Map();
    for (const line of diagnostics.split('\n')) {
      const match = /^d88cut: ([A-Z0-9]+): (.*)$/.exec(line);
      if (match && outputs.includes(match[1])) {
        messages.set(match[1], [...(messages.get(match[1]) ?? []), match[2]]);
      }
    }
    return messages;
  }

  // Lines of program output, those in Japanese marked so.
  function showLines(element, text) {
    element.replaceChildren();
    for (const line of text.split(/(?<=\n)/)) {
      if (/[^\x00-\x7f]/.test(line)) {
        const span = document.createElement('span');
        span.lang = 'ja';
        span.textContent = line;
        element.append(span);
      } else {
        element.append(line);
      }
    }
  }

  function damageReport(name, damaged) {
    const lines = [`These pieces of disk A in ${name} are not exact; d88cut said:`, ''];
    for (const [piece, messages] of damaged) {
      for (const message of messages) {
        lines.push(`${piece}: ${message}`);
      }
    }
    return new TextEncoder().encode(lines.join('\r\n') + '\r\n');
  }

  function showFiles(files, damaged, name) {
    const body = $('files').tBodies[0];
    for (const file of files) {
      const blob = new Blob([file.bytes], { type: 'application/octet-stream' });
      state.files.set(file.name, blob);
      const row = body.insertRow();
      row.insertCell().textContent = file.name;
      const size = row.insertCell();
      size.className = 'bytes';
      size.textContent = file.bytes.length.toLocaleString('en');
      const messages = damaged.get(file.name);
      row.insertCell().textContent = messages ? 'not exact: ' + messages.join('; ') : 'exact';
      if (messages) {
        row.className = 'damaged';
      }
      row.insertCell().append(link(blob, file.name, 'download ' + file.name));
    }
    // Stored entries with a fixed time, so that one image always gives
    // the same zip; the damage goes with the files.
    const entries = Object.fromEntries(files.map((file) => [file.name, file.bytes]));
    if (damaged.size > 0) {
      entries['DAMAGE.txt'] = damageReport(name, damaged);
    }
    state.zip = new Blob([fflate.zipSync(entries, { level: 0, mtime: new Date(1980, 0, 1) })],
      { type: 'application/zip' });
    const stem = name.replace(/\.[^.]*$/, '');
    state.zipName = (stem === '' ? 'd88cut' : stem) + '-pieces.zip';
    $('files').hidden = files.length === 0;
    $('download-all').hidden = files.length === 0;
  }

  const plural = (count, one, many) => (count === 1 ? one : many);

  // What happened, in the user's terms, and what to do next.
  function verdictOf(size, listing, cut, listed, damaged) {
    const nothingCut = cut.stdout.length === 0 && cut.stderr.length === 0 && cut.files.length === 0;
    const refused = /^d88ls: .*?: (not a .*)$/m.exec(listed);
    const doubt = /: does not look like a D88 image: (.*)$/m.exec(listed);
    if (size === 0) {
      return 'This file is empty: it holds no disk image.';
    }
    if (listing.status !== 0 && refused && cut.files.length === 0) {
      return `This file cannot be read as a disk image: it is ${refused[1]}.`;
    }
    if (nothingCut && doubt) {
      return `This does not look like a disk image: ${doubt[1]}. Choose a D88, raw 2D or HFE image of the disk.`;
    }
    if (nothingCut) {
      return 'No disk in this image is disk A: none carries its identification text at the end of track 0, ' +
        'sector 16, so nothing was cut. The listing below shows what the image holds.';
    }
    if (damaged.size > 0) {
      const names = [...damaged.keys()].join(', ');
      return `Disk A was cut, but ${damaged.size} ${plural(damaged.size, 'piece is', 'pieces are')} ` +
        `incomplete or suspect: ${names}. ${plural(damaged.size, 'It is', 'They are')} marked below, and ` +
        'DAMAGE.txt in the zip says what d88cut found; do not trust what they hold.';
    }
    if (cut.status === 0) {
      return `Disk A was cut in full: all ${cut.files.length} files are exact.`;
    }
    return 'd88cut could not finish; its messages below say why.';
  }

  function show(name, size, listing, cut, internal) {
    const listed = shown(listing.stdout, internal, name) + shown(listing.stderr, internal, name);
    const diagnostics = shown(cut.stderr, internal, name);
    const damaged = pieceMessages(diagnostics);
    state.verdict = verdictOf(size, listing, cut, listed, damaged);
    $('result-name').textContent = name;
    $('verdict').textContent = state.verdict;
    $('result').hidden = false;
    if (listed !== '') {
      $('listing').textContent = listed;
      $('listing-section').hidden = false;
    }
    if (cut.stdout.length > 0 || cut.files.length > 0 || cut.stderr.length > 0) {
      $('cut').hidden = false;
      showLines($('console'), shown(cut.stdout, internal, name));
      if (diagnostics !== '') {
        showLines($('diagnostics'), diagnostics);
        $('diagnostics').hidden = false;
      }
      showFiles(cut.files, damaged, name);
    }
    $('status').textContent = name + ': ' + state.verdict;
  }

  // Each new image supersedes the one in progress, whose result is then
  // never shown.
  let latest = 0;

  async function handle(file) {
    const mine = ++latest;
    reset();
    const name = file.name;
    if (file.size > largestImage) {
      state.verdict = `This file is ${Math.round(file.size / MiB)} MiB: far larger than any floppy disk image ` +
        '(a D88 file of 64 2HD disks is about 80 MiB).';
      $('result-name').textContent = name;
      $('verdict').textContent = state.verdict;
      $('result').hidden = false;
      $('status').textContent = name + ': ' + state.verdict;
      document.body.dataset.state = 'done';
      return;
    }
    $('status').textContent = 'Reading ' + name + '…';
    try {
      const bytes = new Uint8Array(await file.arrayBuffer());
      if (mine !== latest) {
        return;
      }
      const internal = internalPath(file);
      const listStart = performance.now();
      const listing = await run('d88ls', createD88ls, internal, bytes);
      const cutStart = performance.now();
      const cut = await run('d88cut', createD88cut, internal, bytes);
      if (mine !== latest) {
        return;
      }
      state.timings = { listingMs: cutStart - listStart, cutMs: performance.now() - cutStart };
      show(name, bytes.length, listing, cut, internal);
      document.body.dataset.state = 'done';
    } catch (error) {
      if (mine === latest) {
        $('status').textContent = name + ': could not be read (' + error + ').';
        document.body.dataset.state = 'failed';
      }
    }
  }

  function downloadAll() {
    const anchor = link(state.zip, state.zipName, '');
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
  // A drop anywhere on the page is an image given, never the browser's
  // opening of the file.
  const drop = $('drop');
  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    drop.classList.add('over');
  });
  document.addEventListener('dragleave', () => drop.classList.remove('over'));
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    drop.classList.remove('over');
    if (event.dataTransfer && event.dataTransfer.files.length > 0) {
      handle(event.dataTransfer.files[0]);
    }
  });
  document.body.dataset.state = 'ready';
})();
