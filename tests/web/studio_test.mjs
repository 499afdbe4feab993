// The studio page against the native programs. Serves the built page
// (make web) on 127.0.0.1, opens it in Debian's chromium through
// playwright-core, runs window.dravik's compile, check, fit, unpack and
// preview on every fixture and compares each answer with the native
// program's, run on the same files with the same arguments: exit status,
// everything printed, and every file written, byte for byte (a PNG whose
// bytes differ is compared by its decoded pixels and still reported).
// Then the page's own interface, its size, its compile time against the
// native compiler's, and its screenshots for the docs.
//
//   node tests/web/studio_test.mjs BUILD_DIR SOURCE_DIR [--screenshots DIR] [--page-only]
//
// Ends with "N passed, N failed"; status 1 when anything failed.

import { createRequire } from 'node:module';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';

const [buildDir, sourceDir] = process.argv.slice(2, 4).map((p) => path.resolve(p));
const shotsAt = process.argv.indexOf('--screenshots');
const screenshotDir = shotsAt > 0 ? path.resolve(process.argv[shotsAt + 1]) : null;
// --page-only: the page's own interface alone, without the comparisons on
// every fixture (for working on the page).
const pageOnly = process.argv.includes('--page-only');
const webDir = path.join(buildDir, 'web');
const require = createRequire(path.join(sourceDir, 'web', 'package.json'));
const { chromium } = require('playwright-core');

let passed = 0;
let failed = 0;
function result(name, ok, detail) {
  if (ok) {
    passed++;
    console.log(`ok - ${name}${detail ? ' (' + detail + ')' : ''}`);
  } else {
    failed++;
    console.log(`not ok - ${name}: ${detail}`);
  }
}

// ------------------------------------------------------------ fixtures
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'dravik-studio-'));
const kitten = path.join(sourceDir, 'examples', 'kitten');

function readFolder(folder) {
  const out = {};
  for (const name of fs.readdirSync(folder)) {
    const p = path.join(folder, name);
    if (fs.statSync(p).isFile()) out[name] = fs.readFileSync(p);
  }
  return out;
}
function kittenFiles() {
  const f = readFolder(kitten);
  delete f['draw_kitten.py'];
  return f;
}
function withDescription(files, name, edit) {
  const out = Object.assign({}, files);
  out[name] = Buffer.from(edit(files[name].toString('latin1')), 'latin1');
  return out;
}
function convert(input, options, extension) {
  const inPath = path.join(scratch, 'convert-in.png');
  const outPath = path.join(scratch, 'convert-out.' + extension);
  fs.writeFileSync(inPath, input);
  const r = spawnSync('convert', [inPath, ...options, outPath]);
  if (r.status !== 0) throw new Error('convert failed: ' + r.stderr);
  return fs.readFileSync(outPath);
}

// A fixture: files (name -> Buffer, or {huge: size} for a file too large to
// hold) and the description's name.
const fixtures = [];
fixtures.push({ name: 'example', files: kittenFiles(), description: 'kitten.ini' });
{
  const f = withDescription(kittenFiles(), 'kitten.ini', (t) => t.replace(/^InnerBG=.*\n/m, ''));
  delete f['inner.png'];
  fixtures.push({ name: 'example without InnerBG', files: f, description: 'kitten.ini' });
}
{
  const folder = path.join(scratch, 'worst-case');
  fs.mkdirSync(folder);
  const r = spawnSync(path.join(buildDir, 'dravik-bench-worst-case'), [folder]);
  if (r.status !== 0) throw new Error('dravik-bench-worst-case failed');
  const files = readFolder(folder);
  fixtures.push({ name: 'worst case', files, description: Object.keys(files).find((n) => n.endsWith('.ini')) });
}
{
  const files = readFolder(path.join(sourceDir, 'docs', 'check-sample'));
  delete files['draw_sample.py'];
  delete files['output.txt'];
  fixtures.push({ name: 'check sample (errors)', files, description: 'sample.ini' });
}
{
  const f = kittenFiles();
  f['background.png'] = f['background.png'].subarray(0, Math.floor(f['background.png'].length / 2));
  fixtures.push({ name: 'truncated PNG', files: f, description: 'kitten.ini' });
}
{
  const f = kittenFiles();
  delete f['playfield.png'];
  fixtures.push({ name: 'missing image', files: f, description: 'kitten.ini' });
}
{
  const f = kittenFiles();
  f['inner.png'] = f['playfield.png'];
  fixtures.push({ name: 'image of a wrong size', files: f, description: 'kitten.ini' });
}
{
  const f = kittenFiles();
  f['background.png'] = { huge: 2 * 1024 * 1024 * 1024 };
  fixtures.push({ name: '2 GB image', files: f, description: 'kitten.ini', huge: true });
}
// The settings' edge cases (tests/settings_test.cpp): where the C library
// and the processor differ between x86-64 and WebAssembly (long's width,
// long double, floating values beyond an integer's range), the conversions
// are the programs' own and must give the same bytes in the page.
const settingCases = [
  ['MusicLoopLen=99999999999', 'MusicLoopStart=0x10'],
  ['MusicBPM=985057530864909'], ['MusicBPM=-985057530864909'], ['MusicBPM=985057530864908.9'],
  ['MusicBPM=1e30'], ['MusicBPM=nan'], ['MusicBPM=inf'], ['MusicBPM=-1'], ['MusicBPM=120.5'], ['MusicBPM=fast'],
  ['MusicBPM=1000000'], ['MusicBPM=0x1.8p7'], ['MusicBPM=458673.51'], ['MusicBPM=9.85e14'], ['MusicBPM='],
  ['MusicLoopStart=2147483648', 'MusicLoopLen=-2147483649'], ['MusicLoopStart=4294967297', 'MusicLoopLen=9223372036854775808'],
  ['MusicLoopStart=99999999999999999999', 'MusicLoopLen=-99999999999999999999'], ['MusicLoopStart=+12', 'MusicLoopLen=3.9'],
  ['MusicLoopStart=12abc', 'MusicLoopLen=abc'],
  ['MoveFreq=1638.4', 'RotateFreq=0', 'BlawkFreq=none'], ['MoveFreq=32', 'RotateFreq=-131072', 'BlawkFreq=1e-10'],
  ['MoveFreq=nan', 'RotateFreq=inf', 'BlawkFreq=-inf'], ['MoveFreq=6.103515625e-05', 'RotateFreq=-6.103515625e-05'],
  ['MoveFreq=0x1p-1074', 'RotateFreq=1e-400', 'BlawkFreq=1e309'], ['MoveFreq=131072.00000000001', 'RotateFreq=131072'],
  ['MoveFreq=2.4703282292062328e-324', 'RotateFreq=4.9e-324', 'BlawkFreq=64'],
  ['MoveFreq=NaN(123)', 'RotateFreq=Infinity', 'BlawkFreq=1E5x'],
  // The rest of the worked values of tests/settings_test.cpp.
  ['MusicBPM=60', 'MusicLoopStart=-1', 'MusicLoopLen=2147483647', 'MoveFreq=440', 'RotateFreq=1000', 'BlawkFreq=128'],
  ['MusicBPM=1', 'MusicLoopStart=', 'MusicLoopLen=0', 'MoveFreq=', 'RotateFreq=64', 'BlawkFreq=0'],
  ['MusicBPM=0', 'MusicLoopStart=64', 'MoveFreq=-1', 'RotateFreq=1e308', 'BlawkFreq=-0'],
];
for (const lines of settingCases) {
  const f = withDescription(kittenFiles(), 'kitten.ini', (t) => {
    for (const line of lines) {
      const key = line.slice(0, line.indexOf('='));
      t = t.replace(new RegExp('^(\\[\\w+\\] )?' + key + '=.*$', 'm'), (all, head) => (head || '') + line);
      if (!t.includes(line)) throw new Error('no line for ' + key);
    }
    return t;
  });
  fixtures.push({ name: 'settings ' + lines.join(' '), files: f, description: 'kitten.ini', settings: true });
}
// A playfield of partly transparent pixels (alpha 153 left of x = 96),
// fitted with the alpha threshold at its default and at 200.
const alphaPlayfield = convert(kittenFiles()['playfield.png'], ['-alpha', 'set', '-channel', 'A', '-fx', 'i<96 ? 0.6 : 1', '+channel'], 'png');
{
  const f = kittenFiles();
  f['playfield.png'] = alphaPlayfield;
  fixtures.push({ name: 'partly transparent playfield', files: f, description: 'kitten.ini', alphaThresholds: [0, 200, 255] });
}
const jpegVariants = [
  ['baseline 4:2:0', ['-quality', '85', '-sampling-factor', '2x2']],
  ['baseline 4:4:4', ['-quality', '92', '-sampling-factor', '1x1']],
  ['progressive', ['-quality', '80', '-interlace', 'JPEG']],
  ['4:2:2', ['-quality', '75', '-sampling-factor', '2x1']],
  ['grayscale', ['-quality', '90', '-colorspace', 'Gray']],
];
for (const [label, options] of jpegVariants) {
  const f = withDescription(kittenFiles(), 'kitten.ini', (t) => t.replace('BG=background.png', 'BG=background.jpg'));
  f['background.jpg'] = convert(f['background.png'], options, 'jpg');
  delete f['background.png'];
  fixtures.push({ name: 'JPEG ' + label, files: f, description: 'kitten.ini' });
}
// Every file of the malformed-image corpus as the background.
const corpus = [];
for (const format of fs.readdirSync(path.join(sourceDir, 'tests', 'corpus'))) {
  const folder = path.join(sourceDir, 'tests', 'corpus', format);
  if (!fs.statSync(folder).isDirectory()) continue;
  for (const name of fs.readdirSync(folder).sort()) {
    const f = withDescription(kittenFiles(), 'kitten.ini', (t) => t.replace('BG=background.png', 'BG=' + name));
    delete f['background.png'];
    f[name] = fs.readFileSync(path.join(folder, name));
    corpus.push({ name: `corpus ${format}/${name}`, files: f, description: 'kitten.ini' });
  }
}

// Every skin that the native tests compile in a folder of their own: the
// test programs keep a copy of each such run (DRAVIK_KEEP_COMPILES, in
// tests/support), run here side by side; the same files and arguments
// are compiled in the page below. Copies with the same files are kept once.
const kCompilingTests = ['check_test', 'common_writers_test', 'compile_test', 'driver_messages_test', 'example_test',
  'image_corpus_test', 'intake_writers_test', 'preview_test', 'transparency_compile_test', 'unpack_test',
  'worst_case_test'];
const keptCompiles = [];
if (!pageOnly) {
  const { spawn } = await import('node:child_process');
  const { createHash } = await import('node:crypto');
  const keep = path.join(scratch, 'kept');
  fs.mkdirSync(keep);
  const waiting = kCompilingTests.slice();
  const runOne = async () => {
    for (let name = waiting.shift(); name; name = waiting.shift()) {
      await new Promise((resolve) => {
        const child = spawn(path.join(buildDir, name), ['--gtest_brief=1'], {
          env: Object.assign({}, process.env, { DRAVIK_KEEP_COMPILES: keep }), stdio: 'ignore' });
        child.on('exit', resolve);
        child.on('error', resolve);
      });
    }
  };
  await Promise.all([runOne(), runOne(), runOne(), runOne()]);
  const seen = new Set();
  for (const run of fs.readdirSync(keep).sort()) {
    const files = readFolder(path.join(keep, run));
    const args = files['dravik-args'].toString().split('\n').slice(0, 2);
    delete files['dravik-args'];
    const hash = createHash('sha256');
    for (const n of Object.keys(files).sort()) hash.update(n + '\0' + files[n].length + '\0').update(files[n]);
    hash.update(args.join('\0'));
    const digest = hash.digest('hex');
    if (seen.has(digest)) continue;
    seen.add(digest);
    keptCompiles.push({ name: run, files, args });
  }
}

// ------------------------------------------------------------ native runs
// Runs `program` in a fresh folder holding `files`; returns what the page's
// dravik.run returns: status, stdout, stderr and the files written or changed.
function runNative(program, files, args) {
  const folder = fs.mkdtempSync(path.join(scratch, 'run-'));
  for (const [name, bytes] of Object.entries(files)) {
    const p = path.join(folder, name);
    fs.mkdirSync(path.dirname(p), { recursive: true });
    if (Buffer.isBuffer(bytes)) fs.writeFileSync(p, bytes);
    else fs.truncateSync((fs.writeFileSync(p, ''), p), bytes.huge);  // sparse: nothing is stored
  }
  const r = spawnSync(path.join(buildDir, program), args, { cwd: folder, maxBuffer: 1 << 28 });
  const written = {};
  (function walk(dir, prefix) {
    for (const name of fs.readdirSync(dir)) {
      const p = path.join(dir, name);
      if (fs.statSync(p).isDirectory()) { walk(p, prefix + name + '/'); continue; }
      const before = files[prefix + name];
      if (before && !Buffer.isBuffer(before)) continue;
      const bytes = fs.readFileSync(p);
      if (!before || !before.equals(bytes)) written[prefix + name] = bytes;
    }
  })(folder, '');
  fs.rmSync(folder, { recursive: true, force: true });
  return { status: r.status, stdout: r.stdout, stderr: r.stderr, files: written };
}

// Debian's python3, which has Pillow (another python3 may come first on PATH).
const python = fs.existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3';
function pillow(args, options) {
  const r = spawnSync(python, args, Object.assign({ maxBuffer: 1 << 26 }, options || {}));
  if (r.status !== 0) throw new Error('Pillow failed: ' + r.stderr);
  return r;
}

// Decoded pixels of a PNG, through Pillow (an independent decoder).
function pixelsOf(png) {
  const p = path.join(scratch, 'pixels.png');
  fs.writeFileSync(p, png);
  const r = pillow(['-c',
    'import sys,hashlib; from PIL import Image; i=Image.open(sys.argv[1]).convert("RGBA"); ' +
    'print(i.size, hashlib.sha256(i.tobytes()).hexdigest())', p]);
  return r.stdout.toString();
}

// True when two PNGs decode to the same pixels (and both decode).
function samePixels(a, b) {
  const p = pixelsOf(a);
  return p !== '' && p === pixelsOf(b);
}

// The entries of a zip file written with stored (uncompressed) entries, by
// name: each local header's name and data.
function storedEntries(zip) {
  const entries = {};
  for (let at = 0; at + 30 <= zip.length && zip.readUInt32LE(at) === 0x04034b50;) {
    const size = zip.readUInt32LE(at + 18), nameLength = zip.readUInt16LE(at + 26), extra = zip.readUInt16LE(at + 28);
    const name = zip.subarray(at + 30, at + 30 + nameLength).toString();
    const start = at + 30 + nameLength + extra;
    entries[name] = zip.subarray(start, start + size);
    at = start + size;
  }
  return entries;
}

// Compares a page answer with the native one; returns the difference or ''.
function difference(page, native) {
  if (page.status !== native.status) return `status ${page.status}, natively ${native.status}`;
  if (!page.stdout.equals(native.stdout)) {
    return `printed ${JSON.stringify(page.stdout.toString())}, natively ${JSON.stringify(native.stdout.toString())}`;
  }
  if (!page.stderr.equals(native.stderr)) {
    return `printed on standard error ${JSON.stringify(page.stderr.toString())}, natively ${JSON.stringify(native.stderr.toString())}`;
  }
  const names = Object.keys(page.files).sort();
  const nativeNames = Object.keys(native.files).sort();
  if (names.join('|') !== nativeNames.join('|')) return `wrote [${names}], natively [${nativeNames}]`;
  for (const name of names) {
    if (page.files[name].equals(native.files[name])) continue;
    if (name.endsWith('.png') && pixelsOf(page.files[name]) === pixelsOf(native.files[name])) {
      page.notes = (page.notes || []).concat(`${name}: bytes differ, pixels equal`);
      continue;
    }
    return `${name} differs (${page.files[name].length} bytes, natively ${native.files[name].length})`;
  }
  return '';
}

// ------------------------------------------------------------ the server
const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm',
  '.png': 'image/png', '.ini': 'text/plain', '.svg': 'image/svg+xml' };
let requestsOutside = 0;
const server = http.createServer((req, res) => {
  const url = new URL(req.url, 'http://127.0.0.1');
  const file = path.join(webDir, path.normalize(decodeURIComponent(url.pathname)).replace(/^(\.\.[/\\])+/, ''));
  const target = file.endsWith(path.sep) ? path.join(file, 'index.html') : file;
  fs.readFile(target, (err, data) => {
    if (err) { res.writeHead(404); res.end(); return; }
    res.writeHead(200, { 'Content-Type': types[path.extname(target)] || 'application/octet-stream' });
    res.end(data);
  });
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const origin = `http://127.0.0.1:${server.address().port}`;

function findChromium() {
  if (process.env.DRAVIK_CHROMIUM) return process.env.DRAVIK_CHROMIUM;
  for (const dir of (process.env.PATH || '').split(':')) {
    for (const name of ['chromium', 'chromium-browser']) {
      const p = path.join(dir, name);
      if (fs.existsSync(p)) return p;
    }
  }
  throw new Error('no chromium on PATH (set DRAVIK_CHROMIUM)');
}
const browser = await chromium.launch({
  executablePath: findChromium(),
  headless: true,
  args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'],
});
const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
const page = await context.newPage();
const pageErrors = [];
page.on('pageerror', (e) => pageErrors.push(String(e)));
page.on('request', (r) => { if (!r.url().startsWith(origin) && !r.url().startsWith('data:') && !r.url().startsWith('blob:')) requestsOutside++; });
await page.goto(origin + '/');
await page.waitForFunction(() => window.dravik !== undefined);

// Calls window.dravik[method](files, name, options) in the page; files go
// in and come back as base64.
function encodeFiles(files) {
  const out = {};
  for (const [name, bytes] of Object.entries(files)) out[name] = Buffer.isBuffer(bytes) ? bytes.toString('base64') : bytes;
  return out;
}
async function inPage(method, files, name, options) {
  const r = await page.evaluate(async ({ method, files, name, options }) => {
    const decode = (b64) => Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const encode = (bytes) => {
      let s = '';
      for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
      return btoa(s);
    };
    const given = {};
    for (const [n, v] of Object.entries(files)) {
      // A stand-in for a File too large to read: only its size is known.
      given[n] = typeof v === 'string' ? decode(v) : { size: v.huge, arrayBuffer() { throw new Error('read'); } };
    }
    const r = await window.dravik[method](given, name, options);
    const out = {};
    for (const [n, b] of Object.entries(r.files)) out[n] = encode(b);
    return { status: r.status, stdout: encode(r.stdout), stderr: encode(r.stderr), files: out, findings: r.findings };
  }, { method, files: encodeFiles(files), name, options });
  r.stdout = Buffer.from(r.stdout, 'base64');
  r.stderr = Buffer.from(r.stderr, 'base64');
  for (const n of Object.keys(r.files)) r.files[n] = Buffer.from(r.files[n], 'base64');
  return r;
}

// window.dravik.run(program, files, args) in the page.
async function inPageRun(program, files, args) {
  const r = await page.evaluate(async ({ program, files, args }) => {
    const decode = (b64) => Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const encode = (bytes) => {
      let s = '';
      for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
      return btoa(s);
    };
    const given = {};
    for (const [n, v] of Object.entries(files)) given[n] = decode(v);
    const r = await window.dravik.run(program, given, args);
    const out = {};
    for (const [n, b] of Object.entries(r.files)) out[n] = encode(b);
    return { status: r.status, stdout: encode(r.stdout), stderr: encode(r.stderr), files: out };
  }, { program, files: encodeFiles(files), args });
  r.stdout = Buffer.from(r.stdout, 'base64');
  r.stderr = Buffer.from(r.stderr, 'base64');
  for (const n of Object.keys(r.files)) r.files[n] = Buffer.from(r.files[n], 'base64');
  return r;
}

// The arguments each dravik method passes its program (page/dravik.js).
const programs = {
  compile: (d) => ['dravik', [d, 'out.Quilx']],
  check: (d, o) => ['dravik-check', ['--format=json', '--', d].concat(o.marked ? ['marked.png'] : [])],
  fit: (d, o) => ['dravik-fit', ['--dither', o.dither].concat(o.alphaThreshold !== undefined ? ['--alpha-threshold', String(o.alphaThreshold)] : [],
    ['--', d, 'fitted'])],
  unpack: (d) => ['dravik-unpack', ['--', d, 'unpacked']],
  preview: (d, o) => ['dravik-preview', (o.scale ? ['--scale', String(o.scale)] : []).concat(['--', d, 'preview.png'])],
};

async function compare(label, method, files, name, options) {
  const [program, args] = programs[method](name, options || {});
  const native = runNative(program, files, args);
  let page;
  try {
    page = await inPage(method, files, name, options);
  } catch (e) {
    result(label, false, 'page threw ' + e);
    return null;
  }
  let diff = difference(page, native);
  if (!diff && method === 'check') {
    const expected = JSON.stringify(JSON.parse(native.stdout.toString()));
    if (JSON.stringify(page.findings) !== expected) diff = 'findings differ from the JSON printed';
  }
  result(label, !diff, diff || [`status ${native.status}`].concat(page.notes || []).join('; '));
  return { page, native };
}

// ------------------------------------------------------------ parity
for (const fx of pageOnly ? [] : fixtures) {
  const compiled = await compare(`${fx.name}: compile`, 'compile', fx.files, fx.description);
  await compare(`${fx.name}: check`, 'check', fx.files, fx.description, { marked: true });
  for (const dither of fx.huge ? ['none'] : fx.settings ? [] : ['none', 'ordered', 'diffusion']) {
    await compare(`${fx.name}: fit, dither ${dither}`, 'fit', fx.files, fx.description, { dither });
  }
  for (const threshold of fx.alphaThresholds || []) {
    await compare(`${fx.name}: fit, alpha threshold ${threshold}`, 'fit', fx.files, fx.description, { dither: 'none', alphaThreshold: threshold });
  }
  if (compiled && compiled.native.files['out.Quilx']) {
    const skin = { 'skin.Quilx': compiled.native.files['out.Quilx'] };
    await compare(`${fx.name}: preview`, 'preview', skin, 'skin.Quilx');
    await compare(`${fx.name}: preview, scale 1`, 'preview', skin, 'skin.Quilx', { scale: 1 });
    await compare(`${fx.name}: unpack`, 'unpack', skin, 'skin.Quilx');
  }
}
if (!pageOnly) {
  // The page's dravik.run with the native test's own arguments.
  // The module is built without giflib (no npm package ships its sources)
  // and refuses GIF files: runs with one are left out and counted.
  const differ = [];
  let withGif = 0;
  for (const kept of keptCompiles) {
    if (Object.keys(kept.files).some((n) => /\.gif$/i.test(n))) { withGif++; continue; }
    const native = runNative('dravik', kept.files, kept.args);
    const page = await inPageRun('dravik', kept.files, kept.args);
    const diff = difference(page, native);
    if (diff) differ.push(`${kept.name} (${Object.keys(kept.files).join(', ')}; ${kept.args.join(' ')}): ${diff}`);
  }
  result('every skin the native tests compile compiles in the page to the same bytes and messages',
    keptCompiles.length > 500 && differ.length === 0,
    differ.length ? differ.slice(0, 5).join('; ') : `${keptCompiles.length - withGif} distinct runs; ${withGif} with a GIF left out`);
}
if (!pageOnly) {
  // Skin files with stored settings of every size: dravik-unpack writes
  // each back as the shortest text that gives it, a search in floating
  // point that must find the same text in the page.
  const skin = runNative('dravik', kittenFiles(), ['kitten.ini', 'k.Quilx']).files['k.Quilx'];
  let x = 2463534242;
  const next = () => (x ^= x << 13, x ^= x >>> 17, x ^= x << 5, x >>> 0);
  const differ = [];
  const runs = 300;
  for (let i = 0; i < runs; i++) {
    const s = Buffer.from(skin);
    s.writeUInt32LE(i < 10 ? [0, 1, 2147483647, 2147483648, 4294967295, 1123593, 9363, 4294957933, 561796, 3][i] : next(), 22936);
    for (const at of [22940, 22942, 22944, 22946, 22948]) s.writeUInt16LE(next() & 0xFFFF, at);
    const files = { 's.Quilx': s };
    const native = runNative('dravik-unpack', files, ['--', 's.Quilx', 'unpacked']);
    const inPage = await inPageRun('dravik-unpack', files, ['--', 's.Quilx', 'unpacked']);
    const d = native.files['unpacked/skin.ini'] && inPage.files['unpacked/skin.ini'] &&
      native.files['unpacked/skin.ini'].equals(inPage.files['unpacked/skin.ini']) && native.stdout.equals(inPage.stdout) && native.stderr.equals(inPage.stderr) ? '' : 'differs';
    if (d) differ.push(`tempo ${s.readUInt32LE(22936)}: ${inPage.files['unpacked/skin.ini']} natively ${native.files['unpacked/skin.ini']}`);
  }
  result('unpacked settings texts of stored values of every size are the native ones', differ.length === 0,
    differ.length ? differ.slice(0, 3).join('; ') : `${runs} skin files`);
}
// The module is built without giflib: each GIF of the corpus is refused
// in the page as an image it does not read, and counted.
const gifRefusals = [];
for (const fx of pageOnly ? [] : corpus) {
  if (/\.gif$/i.test(fx.name)) {
    const r = await inPage('check', fx.files, fx.description, {});
    const refused = r.findings && r.findings.findings.some((f) => f.kind === 'image-refused');
    gifRefusals.push([fx.name, refused]);
    continue;
  }
  await compare(`${fx.name}: check`, 'check', fx.files, fx.description, {});
}
if (!pageOnly) {
  result('the page refuses every GIF of the corpus, as a module built without giflib',
    gifRefusals.length > 0 && gifRefusals.every(([, refused]) => refused), JSON.stringify(gifRefusals.filter(([, r]) => !r).map(([n]) => n)) + ` of ${gifRefusals.length}`);
}
{
  // Files that are no skin file.
  const jpeg = convert(kittenFiles()['background.png'], ['-quality', '85'], 'jpg');
  const skin = runNative('dravik', kittenFiles(), ['kitten.ini', 'k.Quilx']).files['k.Quilx'];
  const bad = [
    ['a JPEG as a skin file', jpeg],
    ['a truncated skin file', skin.subarray(0, 1000)],
    ['a skin file one byte long', skin.subarray(0, 1)],
  ];
  for (const [label, bytes] of bad) {
    await compare(`${label}: unpack`, 'unpack', { 'bad.Quilx': bytes }, 'bad.Quilx');
    await compare(`${label}: preview`, 'preview', { 'bad.Quilx': bytes }, 'bad.Quilx');
  }
  const alive = await page.evaluate(async () => (await window.dravik.compile({}, 'none.ini')).status);
  result('the page keeps working after bad input', alive === 1 && pageErrors.length === 0,
    `status ${alive}, page errors ${JSON.stringify(pageErrors)}`);
}

// ------------------------------------------------------------ size and time
{
  let total = 0;
  let wasm = 0;
  (function walk(dir) {
    for (const name of fs.readdirSync(dir)) {
      const p = path.join(dir, name);
      if (fs.statSync(p).isDirectory()) walk(p);
      else {
        total += fs.statSync(p).size;
        if (name.endsWith('.wasm')) wasm = fs.statSync(p).size;
      }
    }
  })(webDir);
  result('the page with its WebAssembly and the example is at most 2 MB', total <= 2 * 1024 * 1024,
    `wasm ${wasm} bytes, everything ${total} bytes`);
}
{
  const runs = 15;
  const files = kittenFiles();
  const nativeTimes = [];
  const folder = fs.mkdtempSync(path.join(scratch, 'time-'));
  for (const [n, b] of Object.entries(files)) fs.writeFileSync(path.join(folder, n), b);
  for (let i = 0; i < runs; i++) {
    const t = process.hrtime.bigint();
    spawnSync(path.join(buildDir, 'dravik'), ['kitten.ini', 'out.Quilx'], { cwd: folder });
    nativeTimes.push(Number(process.hrtime.bigint() - t) / 1e6);
  }
  const pageTimes = await page.evaluate(async ({ files, runs }) => {
    const given = {};
    for (const [n, v] of Object.entries(files)) given[n] = Uint8Array.from(atob(v), (c) => c.charCodeAt(0));
    await window.dravik.compile(given, 'kitten.ini');  // the first call compiles the module
    const times = [];
    for (let i = 0; i < runs; i++) {
      const t = performance.now();
      await window.dravik.compile(given, 'kitten.ini');
      times.push(performance.now() - t);
    }
    return times;
  }, { files: encodeFiles(files), runs });
  const median = (a) => a.slice().sort((x, y) => x - y)[Math.floor(a.length / 2)];
  const n = median(nativeTimes);
  const p = median(pageTimes);
  result('compiling the example in the page takes at most 2x the native program', p <= 2 * n,
    `page median ${p.toFixed(2)} ms, native median ${n.toFixed(2)} ms (process start included), ratio ${(p / n).toFixed(2)}`);
}


{
  // One module instance serves every call: a call costs far less than
  // starting an instance, which is what each call cost before.
  const r = await page.evaluate(async () => {
    const median = (a) => a.slice().sort((x, y) => x - y)[a.length >> 1];
    await window.dravik.run('dravik', {}, ['--version']);
    const calls = [];
    for (let i = 0; i < 41; i++) {
      const t = performance.now();
      await window.dravik.run('dravik', {}, ['--version']);
      calls.push(performance.now() - t);
    }
    const wasm = await WebAssembly.compileStreaming(fetch('dravik-core.wasm'));
    const starts = [];
    for (let i = 0; i < 11; i++) {
      const t = performance.now();
      await createDravikCore({ instantiateWasm: (imports, done) => { WebAssembly.instantiate(wasm, imports).then(done); return {}; },
        print: () => {}, printErr: () => {} });
      starts.push(performance.now() - t);
    }
    return { call: median(calls), start: median(starts) };
  });
  result('a call into the page\'s one module instance costs less than a quarter of starting an instance', r.call * 4 < r.start,
    `call median ${r.call.toFixed(2)} ms, a fresh instance ${r.start.toFixed(2)} ms`);
}

// ------------------------------------------------------------ the page itself
// What an artist does, through the page's own controls; the outputs are
// compared with the native programs, and what the page shows with values
// worked out here from the native programs' bytes.
async function download(click) {
  const [d] = await Promise.all([page.waitForEvent('download'), click()]);
  return fs.readFileSync(await d.path());
}
async function ready() { return page.evaluate(() => document.body.dataset.ready || ''); }
async function settled(before) {
  await page.waitForFunction((b) => document.body.dataset.ready && document.body.dataset.ready !== b, before);
}
async function shoot(name, options) {
  if (!screenshotDir) return;
  await page.screenshot(Object.assign({ path: path.join(screenshotDir, name), fullPage: true }, options || {}));
}
// RGBA of a decoded picture file, through Pillow: {width, height, data}.
function rgbaOf(file) {
  const p = path.join(scratch, 'rgba-in' + path.extname(file.name || '.png'));
  fs.writeFileSync(p, file.bytes || file);
  const r = pillow(['-c',
    'import sys; from PIL import Image; i=Image.open(sys.argv[1]).convert("RGBA"); ' +
    'sys.stdout.write("%d %d\\n" % i.size); sys.stdout.flush(); sys.stdout.buffer.write(i.tobytes())', p]);
  const nl = r.stdout.indexOf(10);
  const [width, height] = r.stdout.subarray(0, nl).toString().split(' ').map(Number);
  return { width, height, data: r.stdout.subarray(nl + 1) };
}
// A canvas's pixels in the page, and its size as laid out.
async function canvasPixels(selector) {
  const r = await page.$eval(selector, (c) => {
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let s = '';
    for (let i = 0; i < d.length; i += 0x8000) s += String.fromCharCode.apply(null, d.subarray(i, i + 0x8000));
    const box = c.getBoundingClientRect();
    return { width: c.width, height: c.height, data: btoa(s), shownWidth: box.width, shownHeight: box.height };
  });
  r.data = Buffer.from(r.data, 'base64');
  return r;
}
// The skin file's own bytes (its layout in src/skinfile/skin_format.h,
// decoded here): a palette entry as the console widens it, a cell pixel's
// index, a screen pixel's index.
function widenedEntry(skin, palette, index) {
  const c = skin.readUInt16LE(palette * 32 + index * 2);
  const w = (v) => v * 8 + (v >> 2);
  return '#' + [c & 31, (c >> 5) & 31, (c >> 10) & 31].map((v) => w(v).toString(16).padStart(2, '0')).join('').toUpperCase();
}
function cellIndex(skin, cell, x, y) {
  const byte = skin[19456 + cell * 72 + ((y * 12 + x) >> 1)];
  return x % 2 === 0 ? byte & 15 : byte >> 4;
}
function hexAt(picture, x, y) {
  const i = 4 * (y * picture.width + x);
  return '#' + [0, 1, 2].map((k) => picture.data[i + k].toString(16).padStart(2, '0')).join('').toUpperCase();
}
// The native fit's files (fitted/NAME) that the page's zip does not hold
// as they are: the same bytes, or for a PNG the same decoded pixels (the
// module compresses with zlib where the programs use libdeflate).
function notInZip(zip, nativeFiles) {
  const held = storedEntries(zip);
  return Object.keys(nativeFiles).filter((n) => {
    const mine = held[n.replace('fitted/', '')];
    if (!mine) return true;
    if (mine.equals(nativeFiles[n])) return false;
    return !(n.endsWith('.png') && samePixels(mine, nativeFiles[n]));
  });
}
// What a program printed on both streams, as lines in order of their
// text: the page shows the two streams as one, as a terminal does.
function printedLines(r) {
  return (r.stdout.toString() + r.stderr.toString()).split('\n').filter((l) => l !== '').sort().join('\n');
}
function shownLines(text) { return text.split('\n').filter((l) => l !== '').sort().join('\n'); }
async function hoverPixel(selector, scale, x, y) {
  const box = await page.$eval(selector, (c) => { const b = c.getBoundingClientRect(); return [b.left, b.top]; });
  await page.mouse.move(box[0] + x * scale + scale / 2, box[1] + y * scale + scale / 2);
  await page.waitForFunction(([x, y]) => document.getElementById('hover').dataset.x === String(x) &&
    document.getElementById('hover').dataset.y === String(y), [x, y]);
  return page.$eval('#hover', (e) => e.textContent);
}
{
  // At start: no broken picture, an icon of its own.
  await page.reload();
  await page.waitForFunction(() => window.dravik !== undefined);
  const broken = await page.$$eval('img', (l) => l.filter((i) => !i.complete || i.naturalWidth === 0).length);
  const icon = await page.$eval('link[rel="icon"]', (l) => l.href);
  const iconBytes = await page.evaluate(async (u) => (await fetch(u)).status, icon);
  result('page: at start no broken image, and an icon of its own', broken === 0 && iconBytes === 200 && /favicon\.svg$/.test(icon),
    `${broken} broken, icon ${icon} (${iconBytes})`);

  let before = await ready();
  await page.click('#example');
  await settled(before);
  const skin = await download(() => page.click('#download-skin'));
  const native = runNative('dravik', kittenFiles(), ['kitten.ini', 'out.Quilx']).files['out.Quilx'];
  result('page: the example loaded and downloaded is the native skin file', skin.equals(native), `${skin.length} bytes`);

  // The preview: dravik-preview's pixels, at a whole-number scale, never below 1x.
  const nativePreview = rgbaOf(runNative('dravik-preview', { 's.Quilx': native }, ['--scale', '1', '--', 's.Quilx', 'p.png']).files['p.png']);
  const shownPreview = await canvasPixels('#view-canvas');
  const previewScale = shownPreview.shownWidth / shownPreview.width;
  result('page: the preview shown is dravik-preview\'s picture, pixel for pixel, at a whole-number scale',
    shownPreview.width === nativePreview.width && shownPreview.data.equals(nativePreview.data) &&
    Number.isInteger(previewScale) && previewScale >= 1 && shownPreview.shownHeight === previewScale * shownPreview.height,
    `${shownPreview.width}x${shownPreview.height} at ${previewScale}x`);
  const stored = await page.$eval('output[data-key="MusicBPM"]', (o) => o.textContent);
  result('page: the form shows the stored tempo as the preview words it', /^120\.00 BPM$/.test(stored), JSON.stringify(stored));
  const moveStored = await page.$eval('output[data-key="MoveFreq"]', (o) => o.textContent);
  // A register r plays 131072 / (2048 - r) Hz (the console's sound timer).
  const reg = /^([0-9.]+) Hz \(register (\d+)\)$/.exec(moveStored);
  result('page: the form shows a sound register and the frequency it plays', reg !== null &&
    (131072 / (2048 - Number(reg[2]))).toFixed(2) === reg[1] && Math.abs(Number(reg[1]) - 1872) < 5, JSON.stringify(moveStored));
  await shoot('studio-example.png');

  // Live: every edit of the description recompiles and redraws, no click.
  const description = await page.$eval('#description', (e) => e.value);
  const times = [];
  for (let i = 0; i < 12; i++) {
    const bpm = 100 + i;
    const count = await page.evaluate(() => window.studioTimings.length);
    before = await ready();
    await page.fill('#description', description.replace('MusicBPM=120', 'MusicBPM=' + bpm));
    await page.waitForFunction((n) => window.studioTimings.length > n, count);
    await settled(before);
    times.push(await page.evaluate(() => window.studioTimings[window.studioTimings.length - 1]));
  }
  const liveSkin = await download(() => page.click('#download-skin'));
  const liveNative = runNative('dravik', withDescription(kittenFiles(), 'kitten.ini', (t) => t.replace('MusicBPM=120', 'MusicBPM=111')),
    ['kitten.ini', 'out.Quilx']).files['out.Quilx'];
  const sorted = times.slice().sort((x, y) => x - y);
  const livePreview = await canvasPixels('#view-canvas');
  const nativeLivePreview = rgbaOf(runNative('dravik-preview', { 's.Quilx': liveNative }, ['--scale', '1', '--', 's.Quilx', 'p.png']).files['p.png']);
  // Wall time is loose here (a busy machine); the figure is reported.
  result('page: an edit of the description recompiles and redraws the preview by itself',
    liveSkin.equals(liveNative) && livePreview.data.equals(nativeLivePreview.data) && sorted[6] < 100,
    `edit to redrawn preview: median ${sorted[6].toFixed(1)} ms, fastest ${sorted[0].toFixed(1)} ms, slowest ${sorted[11].toFixed(1)} ms over 12 edits`);

  // Editing a setting in the form changes the description and the skin.
  before = await ready();
  await page.fill('#description', description);
  await settled(before);
  before = await ready();
  await page.fill('input[name="MusicBPM"]', '150');
  await settled(before);
  const edited = await download(() => page.click('#download-skin'));
  const editedFiles = withDescription(kittenFiles(), 'kitten.ini', (t) => t.replace('MusicBPM=120', 'MusicBPM=150'));
  const nativeEdited = runNative('dravik', editedFiles, ['kitten.ini', 'out.Quilx']).files['out.Quilx'];
  result('page: a tempo edited in the form compiles as natively', edited.equals(nativeEdited) && !edited.equals(native), '');

  // Hovering a pixel of the playfield at 4x: its place, colours, region,
  // cell and palette entry, against the image decoded by Pillow and the
  // skin file's bytes.
  await page.click('button[data-view="PF"]');
  await page.selectOption('#zoom', '4');
  const playfield = rgbaOf(kittenFiles()['playfield.png']);
  // Grid cell (6, 4) of the playfield is sheet cell 0, H block 0 (the game's order).
  const [hx, hy] = [6 * 12 + 5, 4 * 12 + 7];
  const hovered = await hoverPixel('#view-canvas', 4, hx, hy);
  const drawn = hexAt(playfield, hx, hy);
  const index = cellIndex(edited, 0, 5, 7);
  const console_ = widenedEntry(edited, 2, index);
  const wantHover = [`(${hx}, ${hy})`, `drawn ${drawn}`, `console ${console_}`, 'region: H blocks', 'cell: H block 0 (sheet cell 0)',
    `palette 2 (H blocks) entry ${index} ${console_}`];
  const grid = await page.$eval('#view-overlay', (c) => {
    const g = c.getContext('2d');
    return [g.getImageData(8, 10, 1, 1).data[3], g.getImageData(10, 10, 1, 1).data[3], c.width / 4];
  });
  result('page: hovering a playfield pixel shows its place, colours, region, cell and palette entry',
    wantHover.every((w) => hovered.replace(/\s+/g, ' ').includes(w)), JSON.stringify(hovered) + ' wanted ' + JSON.stringify(wantHover));
  result('page: at 4x a pixel grid is drawn, between the pixels only', grid[0] > 0 && grid[1] === 0 && grid[2] === 192,
    `alpha on a grid line ${grid[0]}, inside a pixel ${grid[1]}`);
  await page.$eval('#results', (e) => e.scrollIntoView());
  await shoot('studio-hover.png', { fullPage: false });
  // Pan: at 8x, dragging the picture scrolls it by as much.
  await page.selectOption('#zoom', '8');
  const box = await page.$eval('#viewport', (e) => { const b = e.getBoundingClientRect(); return [b.left, b.top, b.width, b.height]; });
  await page.$eval('#viewport', (e) => { e.scrollLeft = 0; e.scrollTop = 0; });
  await page.mouse.move(box[0] + box[2] / 2, box[1] + box[3] / 2);
  await page.mouse.down();
  await page.mouse.move(box[0] + box[2] / 2 - 120, box[1] + box[3] / 2 - 40, { steps: 4 });
  await page.mouse.up();
  const panned = await page.$eval('#viewport', (e) => [e.scrollLeft, e.scrollTop]);
  const zoomed = await page.$eval('#view-canvas', (c) => c.getBoundingClientRect().width / c.width);
  result('page: zoomed to 8x, dragging pans the picture', zoomed === 8 && panned[0] === 120 && panned[1] === 40, `scale ${zoomed}, scrolled to ${panned}`);
  await page.selectOption('#zoom', '3');
  const noGrid = await page.$eval('#view-overlay', (c) => c.getContext('2d').getImageData(9, 10, 1, 1).data[3]);
  result('page: below 4x no grid', noGrid === 0, `alpha ${noGrid}`);

  // The scene: the screen with cells placed on it, against dravik-preview's
  // picture of the same skin (its screen at (0, 0), cell n at
  // (14 (n mod 16), 168 + 14 (n div 16)), transparent cell pixels shown in
  // the checker greys 204 and 153).
  await page.click('button[data-view="scene"]');
  const scene = await canvasPixels('#view-canvas');
  const pieces = await page.evaluate(async (b64) => {
    const s = await window.dravik.scene(Uint8Array.from(atob(b64), (c) => c.charCodeAt(0)));
    return s.pieces;
  }, edited.toString('base64'));
  const previewOfEdited = rgbaOf(runNative('dravik-preview', { 's.Quilx': edited }, ['--scale', '1', '--', 's.Quilx', 'p.png']).files['p.png']);
  const expected = Buffer.alloc(240 * 160 * 4);
  for (let y = 0; y < 160; y++) previewOfEdited.data.copy(expected, y * 240 * 4, y * 576 * 4, y * 576 * 4 + 240 * 4);
  const kinds = new Set();
  for (const [cell, left, top] of pieces) {
    kinds.add(cell < 16 ? 'H' : cell < 32 ? 'R' : cell === 32 ? 'bomb' : cell === 33 ? 'swept' : cell < 36 ? 'sweeper' : 'digit');
    const px = 14 * (cell % 16);
    const py = 168 + 14 * Math.floor(cell / 16);
    for (let y = 0; y < 12; y++) {
      for (let x = 0; x < 12; x++) {
        const i = 4 * ((py + y) * 576 + px + x);
        const v = previewOfEdited.data[i];
        const checker = (v === 204 || v === 153) && previewOfEdited.data[i + 1] === v && previewOfEdited.data[i + 2] === v;
        if (!checker) previewOfEdited.data.copy(expected, 4 * ((top + y) * 240 + left + x), i, i + 4);
      }
    }
  }
  const digitsOnFrame = pieces.filter(([c, l, t]) => c >= 38 && (t + 12 <= 32 || l + 12 <= 32)).length;
  const note = await page.$eval('#view-note', (e) => e.textContent);
  result('page: the scene is the skin\'s screen with blocks of each kind and the digits over the frame, labelled a mock-up',
    scene.width === 240 && scene.data.equals(expected) && kinds.size === 6 && digitsOnFrame === 10 && /mock-up/i.test(note),
    `${pieces.length} pieces of ${[...kinds].join(', ')}`);
  await page.selectOption('#zoom', '2');
  await page.$eval('#results', (e) => e.scrollIntoView());
  await shoot('studio-scene.png', { fullPage: false });

  // One image replaced: only its key and file change.
  const night = convert(kittenFiles()['inner.png'], ['-flop'], 'png');
  const nightPath = path.join(scratch, 'night.png');
  fs.writeFileSync(nightPath, night);
  const descriptionBefore = await page.$eval('#description', (e) => e.value);
  before = await ready();
  await page.setInputFiles('input[data-role="InnerBG"]', nightPath);
  await settled(before);
  const afterReplace = await page.$eval('#description', (e) => e.value);
  const replacedSkin = await download(() => page.click('#download-skin'));
  const replacedFiles = Object.assign(withDescription(kittenFiles(), 'kitten.ini', () => afterReplace), { 'night.png': night });
  delete replacedFiles['inner.png'];
  const nativeReplaced = runNative('dravik', replacedFiles, ['kitten.ini', 'out.Quilx']);
  const slotFile = await page.$eval('.slot[data-role="InnerBG"] .file', (e) => e.textContent);
  result('page: an image opened onto its slot replaces just that image',
    afterReplace === descriptionBefore.replace('InnerBG=inner.png', 'InnerBG=night.png') && slotFile === 'night.png' &&
    replacedSkin.equals(nativeReplaced.files['out.Quilx']) && !replacedSkin.equals(edited), JSON.stringify(afterReplace));

  // An image dropped onto a slot replaces just that one too.
  const mirrored = convert(kittenFiles()['playfield.png'], ['-flop'], 'png');
  before = await ready();
  const oneFile = await page.evaluateHandle((b64) => {
    const t = new DataTransfer();
    t.items.add(new File([Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))], 'mirrored.png'));
    return t;
  }, mirrored.toString('base64'));
  await page.dispatchEvent('.slot[data-role="PF"]', 'drop', { dataTransfer: oneFile });
  await settled(before);
  const afterDrop = await page.$eval('#description', (e) => e.value);
  const droppedOnSlot = await download(() => page.click('#download-skin'));
  const dropFiles = Object.assign(withDescription(kittenFiles(), 'kitten.ini', () => afterDrop), { 'night.png': night, 'mirrored.png': mirrored });
  delete dropFiles['inner.png'];
  delete dropFiles['playfield.png'];
  const nativeDrop = runNative('dravik', dropFiles, ['kitten.ini', 'out.Quilx']);
  result('page: an image dropped onto its slot replaces just that image',
    afterDrop === afterReplace.replace('PF=playfield.png', 'PF=mirrored.png') && droppedOnSlot.equals(nativeDrop.files['out.Quilx']),
    JSON.stringify(afterDrop));

  // A refused image on its slot: the intake's reason (as dravik-check gives
  // it) and what to do.
  const truncatedPath = path.join(scratch, 'broken.png');
  fs.writeFileSync(truncatedPath, kittenFiles()['background.png'].subarray(0, 900));
  before = await ready();
  await page.setInputFiles('input[data-role="BG"]', truncatedPath);
  await settled(before);
  await page.waitForSelector('.slot[data-role="BG"].refused');
  const refusal = await page.$eval('.slot[data-role="BG"] .state', (e) => e.textContent);
  const nativeWhy = JSON.parse(runNative('dravik-check', withDescription(Object.assign(kittenFiles(), { 'broken.png': kittenFiles()['background.png'].subarray(0, 900) }),
    'kitten.ini', (t) => t.replace('BG=background.png', 'BG=broken.png')), ['--format=json', '--', 'kitten.ini']).stdout.toString())
    .findings.find((f) => /^why: /.test(f.text)).text.slice(5);
  // The reason of a cut file says what to do itself; the slot adds nothing.
  result('page: a refused image shows the intake\'s reason and what to do on its slot',
    refusal === 'Refused: ' + nativeWhy && /: copy or download it again$/.test(nativeWhy), JSON.stringify(refusal) + ' natively ' + JSON.stringify(nativeWhy));
  await page.$eval('#sources', (e) => e.scrollIntoView());
  await shoot('studio-refused.png', { fullPage: false });
  // A name with no file behind it: the reason, and what to do in the page.
  const withBroken = await page.$eval('#description', (e) => e.value);
  before = await ready();
  await page.fill('#description', withBroken.replace('BG=broken.png', 'BG=nothere.png'));
  await settled(before);
  await page.waitForFunction(() => document.querySelector('.slot[data-role="BG"] .file').textContent === 'nothere.png');
  const missing = await page.$eval('.slot[data-role="BG"] .state', (e) => e.textContent);
  result('page: a slot whose file is not there says so and what to do',
    missing === 'Refused: no such fileOpen the image onto its slot, or correct the name in the description.', JSON.stringify(missing));
  before = await ready();
  await page.fill('#description', withBroken);
  await settled(before);

  // Images dropped without a description: a name that does not say which
  // image it is is asked for, and the description written is read by
  // dravik without a message.
  await page.reload();
  await page.waitForFunction(() => window.dravik !== undefined);
  const set = { 'background.png': kittenFiles()['background.png'], 'inner.png': kittenFiles()['inner.png'], 'kitten3.png': kittenFiles()['playfield.png'] };
  const droppedSet = await page.evaluateHandle((files) => {
    const t = new DataTransfer();
    for (const [name, b64] of Object.entries(files)) t.items.add(new File([Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))], name));
    return t;
  }, encodeFiles(set));
  await page.dispatchEvent('body', 'drop', { dataTransfer: droppedSet });
  await page.waitForSelector('#assign[open]');
  const asked = await page.$$eval('#assign-rows select', (l) => l.map((s) => [s.dataset.name, s.value]));
  await page.selectOption('#assign-rows select[data-name="kitten3.png"]', 'PF');
  await shoot('studio-assign.png', { fullPage: false });
  before = await ready();
  await page.click('#assign-ok');
  await settled(before);
  const written = await page.$eval('#description', (e) => e.value);
  const writtenName = await page.$eval('#description-name', (e) => e.textContent);
  const nativeWritten = runNative('dravik', Object.assign({}, set, { [writtenName]: Buffer.from(written, 'latin1') }), [writtenName, 'out.Quilx']);
  const setSkin = await download(() => page.click('#download-skin'));
  result('page: a set of images asks which is which where a name does not say, and the description written compiles without a message',
    JSON.stringify(asked) === JSON.stringify([['background.png', 'BG'], ['inner.png', 'InnerBG'], ['kitten3.png', '']]) &&
    nativeWritten.status === 0 && nativeWritten.stdout.length === 0 && nativeWritten.stderr.length === 0 && setSkin.equals(nativeWritten.files['out.Quilx']),
    `asked ${JSON.stringify(asked)}; wrote ${JSON.stringify(written)}; dravik printed ${JSON.stringify(nativeWritten.stdout.toString())}`);

  // Two images whose names say the same slot: asked, and one chosen for
  // the same slot twice is left out with a word, never silently.
  const twoBackgrounds = await page.evaluateHandle((files) => {
    const t = new DataTransfer();
    for (const [name, b64] of Object.entries(files)) t.items.add(new File([Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))], name));
    return t;
  }, encodeFiles({ 'background-day.png': kittenFiles()['background.png'], 'background-night.png': kittenFiles()['background.png'] }));
  await page.dispatchEvent('body', 'drop', { dataTransfer: twoBackgrounds });
  await page.waitForSelector('#assign[open]');
  const askedTwo = await page.$$eval('#assign-rows select', (l) => l.map((s) => s.value));
  before = await ready();
  await page.click('#assign-ok');
  await settled(before);
  await page.waitForFunction(() => /left out/.test(document.getElementById('messages').textContent));
  const leftOut = await page.$eval('#messages', (e) => e.textContent);
  const twoDescription = await page.$eval('#description', (e) => e.value);
  result('page: two images for one slot are asked about, and the one left out is named',
    JSON.stringify(askedTwo) === '["BG","BG"]' && /^\[Skin\] BG=background-day\.png$/m.test(twoDescription) &&
    leftOut === 'background-night.png is left out: Background was chosen for background-day.png too.\n', JSON.stringify(leftOut));

  // The check sample: its findings, one about pixels and one about a line.
  const sampleDir = path.join(sourceDir, 'docs', 'check-sample');
  before = await ready();
  await page.setInputFiles('#open', ['sample.ini', 'background.png', 'inner.png', 'playfield.png'].map((n) => path.join(sampleDir, n)));
  await settled(before);
  const shown = await page.$$eval('#findings li .text', (l) => l.map((e) => e.textContent));
  const sampleFiles = readFolder(sampleDir);
  const nativeFindings = JSON.parse(runNative('dravik-check', sampleFiles, ['--format=json', '--', 'sample.ini']).stdout.toString()).findings;
  // Scrolled down, the list comes back to its top when an edit refreshes it.
  await page.$eval('#findings', (e) => { e.scrollTop = e.scrollHeight; });
  const scrolledTo = await page.$eval('#findings', (e) => e.scrollTop);
  before = await ready();
  const sampleDescription = await page.$eval('#description', (e) => e.value);
  await page.fill('#description', sampleDescription + '\n');
  await settled(before);
  before = await ready();
  await page.fill('#description', sampleDescription);
  await settled(before);
  const top = scrolledTo > 0 ? await page.$eval('#findings', (e) => e.scrollTop) : -1;
  result('page: the findings listed are dravik-check\'s, from the top', JSON.stringify(shown) === JSON.stringify(nativeFindings.map((f) => f.text)) && top === 0,
    `${shown.length} findings, scrolled down to ${scrolledTo}, then at ${top} after an edit`);
  const pick = nativeFindings.findIndex((f) => f.x !== undefined && f.colors.length > 0 && f.file.endsWith('.png'));
  await page.click(`#findings li[data-index="${pick}"]`);
  await page.waitForSelector('#marking:not([hidden])');
  const title = await page.$eval('#marking-title', (e) => e.textContent);
  const f = nativeFindings[pick];
  const image = rgbaOf(sampleFiles[f.file]);
  const wanted = new Set(f.colors.filter((c) => c.startsWith('#')).map((c) => c.slice(0, 7).toUpperCase()));
  let count = 0;
  for (let y = 0; y < image.height; y++) for (let x = 0; x < image.width; x++) if (wanted.has(hexAt(image, x, y))) count++;
  const viewShown = await page.$eval('button[aria-selected="true"][data-view]', (b) => b.dataset.view);
  // The ring: what the overlay holds with the finding chosen and not, and
  // where the difference lies (its centre, in image pixels).
  const overlayAlpha = () => page.$eval('#view-overlay', (c) => Array.from(c.getContext('2d').getImageData(0, 0, c.width, c.height).data.filter((v, i) => i % 4 === 3)));
  const withRing = await overlayAlpha();
  const scaleShown = await page.$eval('#view-overlay', (c) => c.width / document.getElementById('view-canvas').width);
  const overlayWidth = await page.$eval('#view-overlay', (c) => c.width);
  await page.click(`button[data-view="${{ 'background.png': 'BG', 'inner.png': 'InnerBG', 'playfield.png': 'PF' }[f.file]}"]`);
  const withoutRing = await overlayAlpha();
  let sx = 0, sy = 0, n = 0;
  withRing.forEach((a, i) => { if (a !== withoutRing[i]) { sx += i % overlayWidth; sy += Math.floor(i / overlayWidth); n++; } });
  const ringAt = n ? [sx / n / scaleShown - 0.5, sy / n / scaleShown - 0.5] : null;
  const ring = ringAt !== null && Math.abs(ringAt[0] - f.x) < 3 && Math.abs(ringAt[1] - f.y) < 3;
  await page.click(`#findings li[data-index="${pick}"]`);
  result('page: choosing a pixel finding shows its image with its pixels marked and its first pixel ringed',
    title.startsWith(f.file) && title.includes(`${count} pixel${count === 1 ? '' : 's'} of`) && ring &&
    viewShown === { 'background.png': 'BG', 'inner.png': 'InnerBG', 'playfield.png': 'PF' }[f.file], JSON.stringify(title) + ` (${count} counted here), ring centred at ${JSON.stringify(ringAt)}`);
  await page.$eval(`#findings li[data-index="${pick}"]`, (e) => e.scrollIntoView({ block: 'nearest' }));
  await page.$eval('#results', (e) => e.scrollIntoView());
  await shoot('studio-finding.png', { fullPage: false });
  const sampleText = sampleFiles['sample.ini'].toString('latin1').split('\n');
  const lineFinding = nativeFindings.findIndex((x) => x.line && x.file === 'sample.ini' && sampleText[x.line - 1].trim() !== '');
  await page.click(`#findings li[data-index="${lineFinding}"]`);
  const lf = nativeFindings[lineFinding];
  const mark = await page.evaluate(() => {
    const a = document.getElementById('description');
    return { marked: [...document.querySelectorAll('#gutter .marked')].map((e) => e.textContent), selected: a.value.slice(a.selectionStart, a.selectionEnd),
      shown: !document.getElementById('line-mark').hidden };
  });
  const sampleLines = sampleFiles['sample.ini'].toString('latin1').split('\n');
  const wantLines = [];
  for (let n = lf.line; n <= (lf.last_line || lf.line); n++) wantLines.push(String(n));
  result('page: choosing a description finding marks its line in the description editor',
    JSON.stringify(mark.marked) === JSON.stringify(wantLines) && mark.shown &&
    mark.selected === sampleLines.slice(lf.line - 1, lf.last_line || lf.line).join('\n'), `${JSON.stringify(lf.text)}: ${JSON.stringify(mark)}`);
  await page.$eval('#sources', (e) => e.scrollIntoView());
  await shoot('studio-line.png', { fullPage: false });

  // Fit side by side: before and after paired by role, the slider between.
  await page.selectOption('#dither', 'diffusion');
  const fitted = await page.evaluate(() => document.body.dataset.fitted || '');
  await page.click('#run-fit');
  await page.waitForFunction((b) => (document.body.dataset.fitted || '') !== b, fitted);
  const zip = await download(() => page.click('#fit-download'));
  const nativeFit = runNative('dravik-fit', sampleFiles, ['--dither', 'diffusion', '--', 'sample.ini', 'fitted']).files;
  const notHeld = notInZip(zip, nativeFit);
  result('page: the fitted images and description downloaded are dravik-fit\'s', notHeld.length === 0 && Object.keys(nativeFit).length > 0,
    Object.keys(nativeFit).join(', ') + (notHeld.length ? '; not in the download: ' + notHeld.join(', ') : ''));
  const fittedDescription = Object.entries(nativeFit).find(([n]) => n.endsWith('.ini'))[1].toString('latin1');
  const roles = await page.$$eval('#fit-roles button', (l) => l.map((b) => b.dataset.role));
  const pairs = [];
  for (const role of roles) {
    await page.click(`#fit-roles button[data-role="${role}"]`);
    const beforePixels = await canvasPixels('#fit-before');
    const afterPixels = await canvasPixels('#fit-after');
    const key = role === 'BG' ? 'BG' : role;
    const afterName = new RegExp('(^|\\]\\s*)' + key + '\\s*=([^\\r\\n]*)', 'm').exec(fittedDescription)[2].trim();
    const beforeName = new RegExp('(^|\\]\\s*)' + key + '\\s*=([^\\r\\n]*)', 'm').exec(sampleFiles['sample.ini'].toString('latin1'))[2].trim();
    const wantAfter = rgbaOf(nativeFit['fitted/' + afterName]);
    const wantBefore = rgbaOf(sampleFiles[beforeName]);
    const opaque = (d) => { const o = Buffer.from(d); for (let i = 3; i < o.length; i += 4) o[i] = o[i] ? 255 : 0; return o; };
    const faults = [];
    if (!afterPixels.data.equals(opaque(wantAfter.data))) faults.push('after is not ' + afterName);
    if (!beforePixels.data.equals(opaque(wantBefore.data))) faults.push('before is not ' + beforeName);
    if (afterPixels.shownWidth !== beforePixels.shownWidth) faults.push(`shown ${beforePixels.shownWidth} and ${afterPixels.shownWidth} wide`);
    if (!Number.isInteger(afterPixels.shownWidth / afterPixels.width)) faults.push(`scale ${afterPixels.shownWidth / afterPixels.width}`);
    pairs.push([role, faults.join(', ') || 'ok']);
  }
  await page.fill('#fit-split', '30');
  const clip = await page.$eval('#fit-after', (e) => e.style.clipPath);
  result('page: fit shows before and after paired by role, at one whole-number zoom, split by the slider',
    pairs.length >= 2 && pairs.every(([, ok]) => ok === 'ok') && /inset\(0(px)? 0(px)? 0(px)? \d+px\)/.test(clip), JSON.stringify(pairs) + ' ' + clip);
  await page.$eval('#fit', (e) => e.scrollIntoView());
  await shoot('studio-fit.png', { fullPage: false });
  before = await ready();
  await page.click('#fit-keep');
  await settled(before);
  const verdict = await page.$eval('#verdict', (e) => e.textContent);
  result('page: keeping the fit gives a skin that compiles', verdict.startsWith('dravik compiles'), JSON.stringify(verdict));

  // The alpha threshold in the fit panel, as dravik-fit takes it.
  const alphaDir = fs.mkdtempSync(path.join(scratch, 'alpha-'));
  const alphaFiles = Object.assign(kittenFiles(), { 'playfield.png': alphaPlayfield });
  for (const n of ['kitten.ini', 'background.png', 'inner.png', 'playfield.png']) fs.writeFileSync(path.join(alphaDir, n), alphaFiles[n]);
  before = await ready();
  await page.setInputFiles('#open', ['kitten.ini', 'background.png', 'inner.png', 'playfield.png'].map((n) => path.join(alphaDir, n)));
  await settled(before);
  const offered = await page.$eval('#alpha-row', (e) => !e.hidden);
  await page.selectOption('#dither', 'none');
  await page.fill('#alpha-threshold', '200');
  const fittedBefore = await page.evaluate(() => document.body.dataset.fitted || '');
  await page.click('#run-fit');
  await page.waitForFunction((b) => (document.body.dataset.fitted || '') !== b, fittedBefore);
  const alphaZip = await download(() => page.click('#fit-download'));
  const alphaNative = runNative('dravik-fit', alphaFiles, ['--dither', 'none', '--alpha-threshold', '200', '--', 'kitten.ini', 'fitted']).files;
  const alphaDefault = runNative('dravik-fit', alphaFiles, ['--dither', 'none', '--', 'kitten.ini', 'fitted']).files;
  const alphaNotHeld = notInZip(alphaZip, alphaNative);
  result('page: the fit panel\'s alpha threshold reaches dravik-fit',
    offered && alphaNotHeld.length === 0 && !alphaNative['fitted/playfield.png'].equals(alphaDefault['fitted/playfield.png']),
    `offered ${offered}; not in the download: ${alphaNotHeld.join(', ')}`);
  await page.fill('#alpha-threshold', '');

  // Bad input through the page: the programs' messages, in place.
  const badDir = fs.mkdtempSync(path.join(scratch, 'bad-'));
  const jpegSkin = path.join(badDir, 'photo.Quilx');
  fs.writeFileSync(jpegSkin, convert(kittenFiles()['background.png'], ['-quality', '85'], 'jpg'));
  await page.setInputFiles('#open', [jpegSkin]);
  await page.waitForFunction(() => document.getElementById('messages').classList.contains('failed'));
  const message = await page.$eval('#messages', (e) => e.textContent);
  const nativeMessage = printedLines(runNative('dravik-unpack', { 'photo.Quilx': fs.readFileSync(jpegSkin) }, ['--', 'photo.Quilx', 'unpacked']));
  result('page: a JPEG opened as a skin file shows dravik-unpack\'s message', shownLines(message) === nativeMessage, JSON.stringify(message));
  const truncated = path.join(badDir, 'background.png');
  fs.writeFileSync(truncated, kittenFiles()['background.png'].subarray(0, 900));
  for (const n of ['kitten.ini', 'inner.png', 'playfield.png']) fs.writeFileSync(path.join(badDir, n), kittenFiles()[n]);
  before = await ready();
  await page.setInputFiles('#open', ['kitten.ini', 'background.png', 'inner.png', 'playfield.png'].map((n) => path.join(badDir, n)));
  await settled(before);
  const loadMessage = await page.$eval('#messages', (e) => e.textContent);
  const nativeLoad = printedLines(runNative('dravik', readFolder(badDir), ['kitten.ini', 'out.Quilx']));
  const skinDisabled = await page.$eval('#download-skin', (b) => b.disabled);
  result('page: a truncated PNG shows dravik\'s message and offers no skin file', shownLines(loadMessage) === nativeLoad && skinDisabled,
    JSON.stringify(loadMessage));
  // A 2 GB image (a sparse file): refused by its size, never read.
  const hugeDir = fs.mkdtempSync(path.join(scratch, 'huge-'));
  for (const n of ['kitten.ini', 'inner.png', 'playfield.png']) fs.writeFileSync(path.join(hugeDir, n), kittenFiles()[n]);
  fs.writeFileSync(path.join(hugeDir, 'background.png'), '');
  fs.truncateSync(path.join(hugeDir, 'background.png'), 2 * 1024 * 1024 * 1024);
  before = await ready();
  await page.setInputFiles('#open', ['kitten.ini', 'background.png', 'inner.png', 'playfield.png'].map((n) => path.join(hugeDir, n)));
  await settled(before);
  const hugeMessage = await page.$eval('#messages', (e) => e.textContent);
  const nativeHuge = printedLines(spawnSync(path.join(buildDir, 'dravik'), ['kitten.ini', 'out.Quilx'], { cwd: hugeDir }));
  result('page: a 2 GB image shows dravik\'s message', shownLines(hugeMessage) === nativeHuge, JSON.stringify(hugeMessage));
  fs.rmSync(hugeDir, { recursive: true, force: true });

  // Files dropped on the page open as chosen ones do.
  before = await ready();
  const dropped = await page.evaluateHandle((files) => {
    const t = new DataTransfer();
    for (const [name, b64] of Object.entries(files)) {
      t.items.add(new File([Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))], name));
    }
    return t;
  }, encodeFiles(kittenFiles()));
  await page.dispatchEvent('body', 'drop', { dataTransfer: dropped });
  await settled(before);
  const droppedSkin = await download(() => page.click('#download-skin'));
  result('page: the example dropped on the page compiles to the native skin file', droppedSkin.equals(native), '');

  before = await ready();
  await page.click('#example');
  await settled(before);
  const again = await download(() => page.click('#download-skin'));
  result('page: after bad input the example still compiles', again.equals(native) && pageErrors.length === 0, JSON.stringify(pageErrors));

  // 800 pixels wide: nothing runs off the side, the preview stays at 1x or more.
  await page.setViewportSize({ width: 800, height: 900 });
  await page.click('button[data-view="preview"]');
  await page.click('#zoom-fit');
  const narrow = await page.evaluate(() => {
    const c = document.getElementById('view-canvas').getBoundingClientRect();
    return { page: document.documentElement.scrollWidth, left: c.left, right: c.right, width: c.width,
      pixels: document.getElementById('view-canvas').width };
  });
  result('page: at 800 pixels wide nothing runs off the side and the preview is shown whole at 1x',
    narrow.page <= 800 && narrow.right <= 800 && narrow.left >= 0 && narrow.width === narrow.pixels, JSON.stringify(narrow));
  await page.$eval('#results', (e) => e.scrollIntoView());
  await shoot('studio-narrow.png', { fullPage: false });
}

result('the page made no request outside its own server', requestsOutside === 0, `${requestsOutside} requests`);

await browser.close();
server.close();
fs.rmSync(scratch, { recursive: true, force: true });
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
