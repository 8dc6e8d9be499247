// SPDX-License-Identifier: MIT
// Makes the page as one file: page.html with its style, fflate, the
// worker's source (the three modules' scripts and the runner), the modules'
// .wasm bytes as base64 and the page's scripts inlined, so that it works
// opened from disk and fetches nothing.
//   node build-page.mjs OUT WEB_DIR FFLATE D88CUT_JS D88CUT_WASM D88LS_JS D88LS_WASM D88MERGE_JS D88MERGE_WASM
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';

const [out, webDir, fflate, d88cutJs, d88cutWasm, d88lsJs, d88lsWasm, d88mergeJs, d88mergeWasm] = process.argv.slice(2);
if (d88mergeWasm === undefined) {
  console.error('usage: node build-page.mjs OUT WEB_DIR FFLATE D88CUT_JS D88CUT_WASM D88LS_JS D88LS_WASM ' +
    'D88MERGE_JS D88MERGE_WASM');
  process.exit(2);
}

const text = (path) => readFileSync(path, 'utf8');

// An inline script ends at the first "</script"; none of ours may hold one.
function script(path) {
  const source = text(path);
  if (/<\/script/i.test(source)) {
    throw new Error(`${path} holds "</script" and cannot be inlined`);
  }
  return `<script>\n${source}\n</script>`;
}

// The worker's source, which the page starts from a blob: the three
// modules' scripts, the runner and the worker's own script.
function workerSource(paths) {
  const source = paths.map(text).join('\n;\n');
  if (/<\/script/i.test(source)) {
    throw new Error('the worker\'s source holds "</script" and cannot be inlined');
  }
  return `<script type="text/plain" id="worker-source">\n${source}\n</script>`;
}

const data = (id, path) =>
  `<script type="application/octet-stream" id="${id}">${readFileSync(path).toString('base64')}</script>`;

const scripts = [
  script(fflate),
  data('wasm-d88cut', d88cutWasm),
  data('wasm-d88ls', d88lsWasm),
  data('wasm-d88merge', d88mergeWasm),
  workerSource([d88cutJs, d88lsJs, d88mergeJs, join(webDir, 'run-module.js'), join(webDir, 'worker.js')]),
  script(join(webDir, 'sample.js')),
  script(join(webDir, 'page.js')),
].join('\n');

const page = text(join(webDir, 'page.html'))
  .replace('/*STYLE*/', () => text(join(webDir, 'page.css')))
  .replace('<!--SCRIPTS-->', () => scripts);
mkdirSync(dirname(out), { recursive: true });
writeFileSync(out, page);
