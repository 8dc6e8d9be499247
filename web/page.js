// SPDX-License-Identifier: MIT
// The page's own script: reads the chosen or dropped images, has its worker
// run d88ls and d88cut on each, and says in plain words what came of it,
// with what the programs printed and the files d88cut wrote, each for
// download and all as one zip.
(function () {
  'use strict';

  const $ = (id) => document.getElementById(id);
  const shiftJis = new TextDecoder('shift_jis');
  const GiB = 1024 * 1024 * 1024;
  // The workers read a file a slice at a time, so that its size matters
  // little; past 2 GiB, sizes and offsets no longer fit every 32-bit field
  // between the browser and the programs. No floppy image comes near it.
  const largestImage = 2 * GiB;
  const outputs = ['OPMDRV', 'PSGDRV', 'MA000', 'MA001', 'MA002', 'MA003', 'MA004',
    'MB000', 'MB001', 'MB002', 'MB003', 'MB004'];
  const sampleName = 'made-up-disk-a.d88';
  const byteCount = new Intl.NumberFormat('en');

  // The modules' bytes, embedded in the page as base64.
  function embeddedWasm(id) {
    const binary = atob($(id).textContent.trim());
    return Uint8Array.from(binary, (character) => character.charCodeAt(0));
  }
  const wasm = { d88cut: embeddedWasm('wasm-d88cut'), d88ls: embeddedWasm('wasm-d88ls'),
    d88merge: embeddedWasm('wasm-d88merge') };

  // What the page made from the last images, for the page's own links and
  // for tests that read the files without downloading them.
  const state = { results: [], urls: [], timings: {}, merge: null };
  window.d88cutPage = state;

  // The programs run in workers, one each, so that the page stays
  // responsive and d88ls and d88cut run side by side; workers still busy with an
  // image when another comes are ended.
  const workerUrl = URL.createObjectURL(new Blob([$('worker-source').textContent], { type: 'text/javascript' }));
  const workers = {};
  let waiting = new Map();
  let nextRun = 0;

  function startWorker(program) {
    const worker = new Worker(workerUrl);
    worker.onmessage = ({ data }) => {
      const settle = waiting.get(data.id);
      waiting.delete(data.id);
      if (settle) {
        settle(data);
      }
    };
    worker.postMessage({ type: 'module', program, bytes: wasm[program] });
    workers[program] = worker;
  }

  function stopWorkers() {
    if (waiting.size > 0) {
      for (const [program, worker] of Object.entries(workers)) {
        worker.terminate();
        startWorker(program);
      }
      for (const settle of waiting.values()) {
        settle({ error: 'superseded' });
      }
      waiting = new Map();
    }
  }

  // images: [{internal, source}], source the File itself, which the
  // worker reads, bytes made here, or a set's files, [{name, file}]; args
  // name them by `internal`.
  function runProgram(program, args, images) {
    const id = ++nextRun;
    return new Promise((resolve) => {
      waiting.set(id, resolve);
      workers[program].postMessage({ type: 'run', id, args, images });
    });
  }

  async function runPrograms(internal, source) {
    const images = [{ internal, source }];
    const [listing, cut] = await Promise.all([runProgram('d88ls', [internal], images),
      runProgram('d88cut', [internal], images)]);
    const error = listing.error ?? cut.error;
    return error ? { error } : { listing: listing.result, cut: cut.result,
      timings: { listingMs: listing.ms, cutMs: cut.ms, readMs: Math.max(listing.readMs, cut.readMs) } };
  }

  // The programs read the image by an ASCII name in a folder of its own,
  // so that no name of the user's can clash with an output or be garbled
  // by the Shift-JIS decoding of what they print; the extension stays, as
  // a raw 2D image is known by it.
  function internalName(name) {
    const match = /\.([A-Za-z0-9]{1,8})$/.exec(name);
    return 'image.' + (match ? match[1] : 'd88');
  }
  const internalPath = (name) => '/image/' + internalName(name);

  // What a program printed, as a person reads it: the user's file name in
  // place of the internal one.
  function shown(bytes, internal, name) {
    return shiftJis.decode(bytes).split(internal).join(name);
  }

  function reset() {
    for (const url of state.urls) {
      URL.revokeObjectURL(url);
    }
    state.results = [];
    state.urls = [];
    state.merge = null;
    $('results').replaceChildren();
    $('verdicts').replaceChildren();
    document.body.dataset.state = 'working';
  }

  // Saves a blob under a name, through a link made for the moment: an
  // object URL for every file would cost more than the cut itself.
  function save(blob, name) {
    const url = URL.createObjectURL(blob);
    state.urls.push(url);
    const anchor = document.createElement('a');
    anchor.href = url;
    anchor.download = name;
    document.body.append(anchor);
    anchor.click();
    anchor.remove();
  }

  function downloadButton(text, what) {
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = text;
    button.addEventListener('click', () => {
      const { blob, name } = what();
      save(blob, name);
    });
    return button;
  }

  // d88cut's messages about each of its files, by file name: what is
  // damaged, and apart from it the sectors rebuilt from their reads,
  // whose bytes are right.
  const mendedLine = / was rebuilt from 1 read that failed its CRC, its misread transitions put right; the rebuilt bytes pass it$/;
  const rebuiltLine = new RegExp(
    ` was rebuilt from \\d+ reads that each failed its CRC; the rebuilt bytes pass it$|${mendedLine.source}`);
  function pieceMessages(diagnostics, wanted = (message) => !rebuiltLine.test(message)) {
    const messages = new Map();
    for (const line of diagnostics.split('\n')) {
      const match = /^d88cut: ([A-Z0-9]+): (.*)$/.exec(line);
      if (match && outputs.includes(match[1]) && wanted(match[2])) {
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

  function showFiles(section, result, files, damaged, rebuilt) {
    const table = section.querySelector('.files');
    for (const file of files) {
      result.files.set(file.name, file.bytes);
      const row = table.tBodies[0].insertRow();
      row.insertCell().textContent = file.name;
      const size = row.insertCell();
      size.className = 'bytes';
      size.textContent = byteCount.format(file.bytes.length);
      const messages = damaged.get(file.name);
      const notes = rebuilt.get(file.name);
      row.insertCell().textContent = messages ? 'not exact: ' + messages.join('; ')
        : notes ? 'exact: ' + notes.join('; ') : 'exact';
      if (messages) {
        row.className = 'damaged';
      }
      const digest = row.insertCell();
      digest.className = 'sha256';
      digest.textContent = file.sha256;
      row.insertCell().append(downloadButton('download ' + file.name, () => ({
        blob: new Blob([file.bytes], { type: 'application/octet-stream' }),
        name: file.name,
      })));
    }
    const stem = result.name.replace(/\.[^.]*$/, '');
    result.zipName = (stem === '' ? 'd88cut' : stem) + result.repeat + '-pieces.zip';
    const button = section.querySelector('.download-all');
    button.addEventListener('click', () => {
      // Stored entries with a fixed time, so that one image always gives
      // the same zip; the damage goes with the files. Made when asked for.
      const entries = Object.fromEntries(files.map((file) => [file.name, file.bytes]));
      // As sha256sum writes it, so that `sha256sum -c SHA256SUMS` checks the files.
      entries.SHA256SUMS = new TextEncoder().encode(files.map((file) => `${file.sha256}  ${file.name}\n`).join(''));
      if (damaged.size > 0) {
        entries['DAMAGE.txt'] = damageReport(result.name, damaged);
      }
      result.zip ??= new Blob([fflate.zipSync(entries, { level: 0, mtime: new Date(1980, 0, 1) })],
        { type: 'application/zip' });
      save(result.zip, result.zipName);
    });
    table.hidden = files.length === 0;
    button.hidden = files.length === 0;
  }

  const plural = (count, one, many) => (count === 1 ? one : many);

  // What happened, in the user's terms, and what to do next.
  // d88cut says so once for each disk A it recognises, and each writes
  // the same files over the one before: the words that say so, or none.
  function severalDisksA(cut, listed) {
    const count = shiftJis.decode(cut.stdout).split('\n').filter((line) => line.startsWith('Disk\u300C')).length;
    const disks = [...listed.matchAll(/^disk (\d+): .*identification text: yes$/gm)];
    if (count < 2 || disks.length === 0) {
      return '';
    }
    return `${count} disks A: the files are those of the last, disk ${disks[disks.length - 1][1]}. `;
  }

  function verdictOf(size, listing, cut, listed, damaged, rebuilt) {
    const nothingCut = cut.stdout.length === 0 && cut.stderr.length === 0 && cut.files.length === 0;
    const refused = /^d88ls: .*?: (not a .*)$/m.exec(listed);
    const doubt = /: does not look like a D88 image: (.*)$/m.exec(listed);
    const cutShort = /the file ends at byte (\d+), (.*): it is cut short$/m.exec(listed);
    if (size === 0) {
      return 'This file is empty: it holds no disk image.';
    }
    if (listing.status !== 0 && refused && cut.files.length === 0) {
      return `This file cannot be read as a disk image: it is ${refused[1]}.`;
    }
    // The facts against it are header fields: they stay in the listing.
    if (nothingCut && doubt) {
      return 'This does not look like a disk image, so nothing was cut. Choose an image of the floppy disk: ' +
        'D88 (.d88, .d77, .1dd), raw 2D (.2d), HFE (.hfe), HxC MFM (.mfm) or SCP (.scp), or the KryoFlux stream ' +
        'files of a disk (.raw) all at once. The listing below says why.';
    }
    if (nothingCut && cutShort) {
      return `This image is cut short: the file ends at byte ${byteCount.format(Number(cutShort[1]))}, ` +
        `${cutShort[2]}, so nothing was cut. Copy the file again from where it came, or dump the disk again; ` +
        'the listing below shows what the file holds.';
    }
    if (nothingCut) {
      return 'No disk in this image is disk A: none carries its identification text at the end of track 0, ' +
        'sector 16, so nothing was cut. The listing below shows what the image holds.';
    }
    const several = severalDisksA(cut, listed);
    if (damaged.size > 0 && cutShort) {
      const names = [...damaged.keys()].join(', ');
      return `${several}Disk A was found, but this image is cut short: the file ends at byte ` +
        `${byteCount.format(Number(cutShort[1]))}, ${cutShort[2]}, so ${damaged.size} ` +
        `${plural(damaged.size, 'piece holds', 'pieces hold')} zeros past that point: ${names}. Copy the file ` +
        'again from where it came, or dump the disk again; DAMAGE.txt in the zip says what d88cut found.';
    }
    if (damaged.size > 0) {
      const names = [...damaged.keys()].join(', ');
      return `${several}Disk A was cut, but ${damaged.size} ${plural(damaged.size, 'piece is', 'pieces are')} ` +
        `incomplete or suspect: ${names}. ${plural(damaged.size, 'It is', 'They are')} marked below, and ` +
        `DAMAGE.txt in the zip says what d88cut found; do not trust what ${plural(damaged.size, 'it holds', 'they hold')}. ` +
        'To do better, read the disk again, a few times if you can, and choose all its dumps here at once: the ' +
        'page merges them, each sector from a dump that read it good.';
    }
    if (cut.status === 0 && rebuilt.size > 0) {
      const names = [...rebuilt.keys()].join(', ');
      const mendedOnly = [...rebuilt.values()].flat().every((message) => mendedLine.test(message));
      return `${several}Disk A was cut: all ${cut.files.length} files were read in full. ` + (mendedOnly
        ? `The one read of a sector of ${names} failed its CRC, but with the transitions its cells show lost ` +
          'put right it passes: those bytes are written.'
        : `No read of a sector of ${names} was right, but each bit as most reads give it passes the sector's ` +
          'CRC: those bytes are written.');
    }
    if (cut.status === 0) {
      return `${several}Disk A was cut: all ${cut.files.length} files were read in full, and the dump records no ` +
        'error in them.';
    }
    return 'd88cut could not finish; its messages below say why.';
  }

  // A section of its own for each image, in the order given. A second
  // image of one name is told apart as "NAME (2)", its zip as
  // "STEM (2)-pieces.zip".
  function newSection(name, after) {
    const section = $('result-template').content.firstElementChild.cloneNode(true);
    const earlier = state.results.filter((other) => other.name === name).length;
    const repeat = earlier === 0 ? '' : ` (${earlier + 1})`;
    section.querySelector('.result-name').textContent = name + repeat;
    if (after) {
      after.after(section);
    } else {
      $('results').append(section);
    }
    const result = { name, repeat, verdict: '', files: new Map(), zip: null, zipName: '' };
    state.results.push(result);
    return { section, result };
  }

  // The verdict goes under the image's heading, and into the live region
  // as a line of its own, so that every image's verdict is read out, not
  // only the last one.
  function announce(result, section, verdict, note) {
    result.verdict = verdict;
    section.querySelector('.verdict').textContent = verdict + (note ? ' ' + note : '');
    const line = document.createElement('p');
    line.textContent = result.name + result.repeat + ': ' + verdict;
    $('verdicts').append(line);
  }

  function show(name, size, run, internal, note, after) {
    const { listing, cut } = run;
    const { section, result } = newSection(name, after);
    const listed = shown(listing.stdout, internal, name) + shown(listing.stderr, internal, name);
    const diagnostics = shown(cut.stderr, internal, name);
    const damaged = pieceMessages(diagnostics);
    const rebuilt = pieceMessages(diagnostics, (message) => rebuiltLine.test(message));
    announce(result, section, verdictOf(size, listing, cut, listed, damaged, rebuilt), note);
    if (listed !== '') {
      section.querySelector('.listing').textContent = listed;
      section.querySelector('.listing-section').hidden = false;
    }
    if (cut.stdout.length > 0 || cut.files.length > 0 || cut.stderr.length > 0) {
      section.querySelector('.cut').hidden = false;
      showLines(section.querySelector('.console'), shown(cut.stdout, internal, name));
      if (diagnostics !== '') {
        showLines(section.querySelector('.diagnostics'), diagnostics);
        section.querySelector('.diagnostics').hidden = false;
      }
      showFiles(section, result, cut.files, damaged, rebuilt);
    }
  }

  // Each new choice supersedes the one in progress, whose results are then
  // never shown.
  let latest = 0;

  async function handleOne({ name, size, source, note, after }, mine) {
    if (size > largestImage) {
      const { section, result } = newSection(name);
      announce(result, section, `This file is larger than ${largestImage / GiB} GiB, the most this page reads, so ` +
        'it was not read: a floppy image is far smaller (a D88 file of 64 2HD disks is about 80 MiB, a flux ' +
        'capture of 22 revolutions some 260 MiB). The command-line programs read it.');
      return true;
    }
    $('status').textContent = 'Reading ' + name + ' and running d88ls and d88cut on it…';
    const runStart = performance.now();
    const internal = Array.isArray(source) ? '/image/set' : internalPath(name);
    const run = await runPrograms(internal, source);
    if (mine !== latest) {
      return false;
    }
    if (run.error) {
      throw new Error(run.error);
    }
    const showStart = performance.now();
    show(name, size, run, internal, note, after);
    state.timings = { ...run.timings, workerMs: showStart - runStart, showMs: performance.now() - showStart };
    return true;
  }

  // What the user did to give images, marked when they did it: the time
  // to each result is measured from there (the measure "d88cut-result").
  const chosen = () => performance.mark('d88cut-chosen');

  // images: [{name, size, source, note}], source a File or the bytes.
  async function handle(images, chosenMark) {
    const mine = ++latest;
    stopWorkers();
    reset();
    try {
      for (const image of images) {
        if (!(await handleOne(image, mine))) {
          return;
        }
      }
      if (images.length > 1 && !(await offerMerge(images, mine))) {
        return;
      }
      $('status').textContent = '';
      state.timings.totalMs = performance.measure('d88cut-result', { start: chosenMark.startTime }).duration;
      document.body.dataset.state = 'done';
    } catch (error) {
      if (mine === latest) {
        $('status').textContent = images.map((image) => image.name).join(', ') + ': could not be read (' + error + ').';
        document.body.dataset.state = 'failed';
      }
    }
  }

  // Merging: several images given at once may be dumps of one disk. d88merge
  // is run on them at once, as the command line would be, and decides by its
  // own rule; the page offers its image only when it wrote one.
  const mergedName = 'merged.d88';
  const mostDumps = 8;

  // d88merge's refusal in the page's words; any other message as it is.
  function refusalOf(messages, count) {
    const line = messages.split('\n').find((each) => each.startsWith('d88merge: ')) ?? '';
    const differ = /^d88merge: (.*) and (.*): (\d+) of (\d+) sectors good in both differ/.exec(line);
    if (differ) {
      return `These ${count} files are not dumps of one disk, so they were not merged: of the ${differ[4]} ` +
        `sectors that both ${differ[1]} and ${differ[2]} read good, ${differ[3]} hold other data.`;
    }
    const disks = /^d88merge: (.*): holds (\d+) disks?, (.*) holds (\d+)/.exec(line);
    if (disks) {
      return `These ${count} files are not dumps of the same disks, so they were not merged: ${disks[1]} holds ` +
        `${disks[2]} ${plural(Number(disks[2]), 'disk', 'disks')} and ${disks[3]} holds ${disks[4]}.`;
    }
    const notDump = /^d88merge: (.*?): does not look like a D88 image/.exec(line);
    if (notDump) {
      return `These ${count} files were not merged: ${notDump[1]} is no dump of a disk (its listing says why).`;
    }
    return `These ${count} files were not merged. d88merge said: ${line.replace(/^d88merge: /, '')}`;
  }

  // What the merged image is, from the first and last lines of the report.
  function mergeVerdict(count, status, report) {
    if (status === 0) {
      return `The ${count} dumps are merged into one image, ${mergedName}: every sector of it is good, each from ` +
        'a dump that read it good. Its pieces are cut below.';
    }
    const tally = /sectors: \d+ good in every dump, \d+ good in some, (\d+) still bad, (\d+) conflicts/.exec(report);
    const bad = tally ? Number(tally[1]) + Number(tally[2]) : 0;
    const again = [...report.matchAll(/^read again: disk (\d+) (tracks? [\d, ]+)/gm)]
      .map((match) => `disk ${match[1]}, ${match[2].trim()}`);
    return `The ${count} dumps are merged into one image, ${mergedName}, but ` +
      (bad > 0 ? `${bad} ${plural(bad, 'sector is', 'sectors are')} good in none of them. ` : 'not all of it is good. ') +
      (again.length > 0 ? `Read the disk again (${again.join('; ')}) and choose the new dump here with these. ` : '') +
      'Its pieces are cut below, with what is still damaged marked.';
  }

  // Under the merge's heading, and read out as the images' verdicts are.
  function announceMerge(section, verdict) {
    if (state.merge) {
      state.merge.verdict = verdict;
    }
    section.querySelector('.merge-verdict').textContent = verdict;
    const line = document.createElement('p');
    line.textContent = `${section.querySelector('.merge-name').textContent}: ${verdict}`;
    $('verdicts').append(line);
  }

  async function offerMerge(images, mine) {
    const section = $('merge-template').content.firstElementChild.cloneNode(true);
    const count = images.length;
    section.querySelector('.merge-name').textContent = `Merging the ${count} images`;
    if (count > mostDumps) {
      $('results').prepend(section);
      announceMerge(section, `These ${count} images were not merged: d88merge takes at most ${mostDumps} dumps at ` +
        'a time.');
      return true;
    }
    $('status').textContent = `Checking whether the ${count} images are dumps of one disk…`;
    const dumps = images.map((image, at) => ({
      internal: `/dumps/${at + 1}/${Array.isArray(image.source) ? 'set' : internalName(image.name)}`,
      source: image.source,
    }));
    const merge = await runProgram('d88merge', ['-o', mergedName, ...dumps.map((dump) => dump.internal)], dumps);
    if (mine !== latest) {
      return false;
    }
    if (merge.error) {
      throw new Error(merge.error);
    }
    const named = (bytes) => dumps.reduce((text, dump, at) => text.split(dump.internal).join(images[at].name),
      shiftJis.decode(bytes));
    const report = named(merge.result.stdout);
    const image = merge.result.files.find((file) => file.name === mergedName);
    state.merge = { count, status: merge.result.status, report, messages: named(merge.result.stderr),
      image: image ? image.bytes : null, verdict: '' };
    $('results').prepend(section);
    if (!image) {
      announceMerge(section, refusalOf(state.merge.messages, count));
      return true;
    }
    announceMerge(section, `These ${count} images are dumps of one disk. Merged, each sector comes from a dump ` +
      'that read it good, so the pieces may be whole though no dump alone holds them.');
    const button = section.querySelector('.merge-run');
    button.textContent = `Merge these ${count} dumps into one image`;
    button.hidden = false;
    button.addEventListener('click', () => showMerge(section, mine), { once: true });
    return true;
  }

  // The merged image: d88merge's report, the image to download, and its
  // pieces cut as those of any image.
  async function showMerge(section, mine) {
    const { count, status, report, image } = state.merge;
    section.querySelector('.merge-run').hidden = true;
    announceMerge(section, mergeVerdict(count, status, report));
    showLines(section.querySelector('.merge-report'), report);
    section.querySelector('.merge-done').hidden = false;
    section.querySelector('.merge-download').addEventListener('click', () =>
      save(new Blob([image], { type: 'application/octet-stream' }), mergedName));
    document.body.dataset.state = 'working';
    try {
      if (await handleOne({ name: mergedName, size: image.length, source: image, after: section }, mine)) {
        $('status').textContent = '';
        document.body.dataset.state = 'done';
      }
    } catch (error) {
      if (mine === latest) {
        $('status').textContent = `${mergedName}: could not be read (${error}).`;
        document.body.dataset.state = 'failed';
      }
    }
  }

  // A KryoFlux stream file's name: PREFIXcc.h.raw.
  const streamName = /^(.*?)(\d\d\.[01]\.raw)$/i;

  // The images of files chosen or dropped: [{file, folder}], folder the
  // name of the one they came in, if any. The stream files of one set
  // are one capture, named after their folder.
  function imagesOf(given) {
    const images = [];
    const sets = new Map();
    for (const { file, folder } of given) {
      const match = streamName.exec(file.name);
      if (!match) {
        images.push({ name: file.name, size: file.size, source: file });
        continue;
      }
      const key = `${folder}/${match[1]}`;
      if (!sets.has(key)) {
        const set = { name: folder || `${match[1]}cc.h.raw`, size: 0, source: [] };
        sets.set(key, set);
        images.push(set);
      }
      const set = sets.get(key);
      set.size += file.size;
      // An ASCII name, as internalPath gives, that keeps its cylinder and head.
      const prefix = /^[ -~]*$/.test(match[1]) && !match[1].includes('/') ? match[1] : 'track';
      set.source.push({ name: prefix + match[2], file });
    }
    return images;
  }

  const fromFiles = (files) => imagesOf([...files].map((file) => {
    const path = file.webkitRelativePath || '';
    return { file, folder: path.includes('/') ? path.slice(0, path.lastIndexOf('/')) : '' };
  }));

  // What a drop gives: its files, and the files of each folder in it.
  async function droppedFiles(transfer) {
    const entries = [...transfer.items].map((item) => item.webkitGetAsEntry && item.webkitGetAsEntry());
    if (!entries.some((entry) => entry && entry.isDirectory)) {
      return [...transfer.files].map((file) => ({ file, folder: '' }));
    }
    const given = [];
    for (const entry of entries.filter(Boolean)) {
      if (entry.isFile) {
        given.push({ file: await new Promise((resolve, reject) => entry.file(resolve, reject)), folder: '' });
        continue;
      }
      const reader = entry.createReader();
      for (;;) {
        const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
        if (batch.length === 0) {
          break;
        }
        for (const inner of batch.filter((each) => each.isFile)) {
          given.push({ file: await new Promise((resolve, reject) => inner.file(resolve, reject)), folder: entry.name });
        }
      }
    }
    return given;
  }

  // The input is emptied once its files are taken, so that choosing the
  // same file again is a change that reads it again.
  for (const chooser of ['image', 'folder']) {
    $(chooser).addEventListener('change', () => {
      const mark = chosen();
      if ($(chooser).files.length > 0) {
        handle(fromFiles($(chooser).files), mark);
        $(chooser).value = '';
      }
    });
  }
  $('try-sample').addEventListener('click', () => {
    const mark = chosen();
    const bytes = d88Sample.sampleDiskA();
    handle([{
      name: sampleName,
      size: bytes.length,
      source: bytes,
      note: 'This disk A is made up in this page: each of its pieces holds lines that name it. No real disk ' +
        'went into it.',
    }], mark);
  });
  // A drop anywhere on the page is an image given, never the browser's
  // opening of the file.
  const drop = $('drop');
  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    drop.classList.add('over');
  });
  document.addEventListener('dragleave', () => drop.classList.remove('over'));
  document.addEventListener('drop', async (event) => {
    const mark = chosen();
    event.preventDefault();
    drop.classList.remove('over');
    if (event.dataTransfer && event.dataTransfer.files.length > 0) {
      handle(imagesOf(await droppedFiles(event.dataTransfer)), mark);
    }
  });
  startWorker('d88ls');
  startWorker('d88cut');
  startWorker('d88merge');
  document.body.dataset.state = 'ready';
})();
