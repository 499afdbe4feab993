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
//   node tests/web/studio_test.mjs BUILD_DIR SOURCE_DIR [--screenshots DIR]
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
{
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
// dravik.run returns: status, stdout and the files written or changed.
// Runs a native program with its standard output and standard error in one
// stream, in the order written, as the page shows them (dravik gives the
// reason for a refused image on standard error).
function spawnMerged(program, args, cwd) {
  const outPath = path.join(scratch, 'native-output');
  const fd = fs.openSync(outPath, 'w');
  const r = spawnSync(path.join(buildDir, program), args, { cwd, stdio: ['ignore', fd, fd] });
  fs.closeSync(fd);
  return { status: r.status, stdout: fs.readFileSync(outPath) };
}

function runNative(program, files, args) {
  const folder = fs.mkdtempSync(path.join(scratch, 'run-'));
  for (const [name, bytes] of Object.entries(files)) {
    const p = path.join(folder, name);
    fs.mkdirSync(path.dirname(p), { recursive: true });
    if (Buffer.isBuffer(bytes)) fs.writeFileSync(p, bytes);
    else fs.truncateSync((fs.writeFileSync(p, ''), p), bytes.huge);  // sparse: nothing is stored
  }
  const r = spawnMerged(program, args, folder);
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
  return { status: r.status, stdout: r.stdout, files: written };
}

// Decoded pixels of a PNG, through Pillow (an independent decoder).
function pixelsOf(png) {
  const p = path.join(scratch, 'pixels.png');
  fs.writeFileSync(p, png);
  const r = spawnSync('python3', ['-c',
    'import sys,hashlib; from PIL import Image; i=Image.open(sys.argv[1]).convert("RGBA"); ' +
    'print(i.size, hashlib.sha256(i.tobytes()).hexdigest())', p]);
  return r.stdout.toString();
}

// Compares a page answer with the native one; returns the difference or ''.
function difference(page, native) {
  if (page.status !== native.status) return `status ${page.status}, natively ${native.status}`;
  if (!page.stdout.equals(native.stdout)) {
    return `printed ${JSON.stringify(page.stdout.toString())}, natively ${JSON.stringify(native.stdout.toString())}`;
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
    return { status: r.status, stdout: encode(r.stdout), files: out, findings: r.findings };
  }, { method, files: encodeFiles(files), name, options });
  r.stdout = Buffer.from(r.stdout, 'base64');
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
    return { status: r.status, stdout: encode(r.stdout), files: out };
  }, { program, files: encodeFiles(files), args });
  r.stdout = Buffer.from(r.stdout, 'base64');
  for (const n of Object.keys(r.files)) r.files[n] = Buffer.from(r.files[n], 'base64');
  return r;
}

// The arguments each dravik method passes its program (page/dravik.js).
const programs = {
  compile: (d) => ['dravik', [d, 'out.Quilx']],
  check: (d, o) => ['dravik-check', ['--format=json', '--', d].concat(o.marked ? ['marked.png'] : [])],
  fit: (d, o) => ['dravik-fit', ['--dither', o.dither, '--', d, 'fitted']],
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
for (const fx of fixtures) {
  const compiled = await compare(`${fx.name}: compile`, 'compile', fx.files, fx.description);
  await compare(`${fx.name}: check`, 'check', fx.files, fx.description, { marked: true });
  for (const dither of fx.huge ? ['none'] : fx.settings ? [] : ['none', 'ordered', 'diffusion']) {
    await compare(`${fx.name}: fit, dither ${dither}`, 'fit', fx.files, fx.description, { dither });
  }
  if (compiled && compiled.native.files['out.Quilx']) {
    const skin = { 'skin.Quilx': compiled.native.files['out.Quilx'] };
    await compare(`${fx.name}: preview`, 'preview', skin, 'skin.Quilx');
    await compare(`${fx.name}: preview, scale 1`, 'preview', skin, 'skin.Quilx', { scale: 1 });
    await compare(`${fx.name}: unpack`, 'unpack', skin, 'skin.Quilx');
  }
}
{
  // The page's dravik.run with the native test's own arguments.
  let differ = [];
  for (const kept of keptCompiles) {
    const native = runNative('dravik', kept.files, kept.args);
    const page = await inPageRun('dravik', kept.files, kept.args);
    const diff = difference(page, native);
    if (diff) differ.push(`${kept.name} (${Object.keys(kept.files).join(', ')}; ${kept.args.join(' ')}): ${diff}`);
  }
  result('every skin the native tests compile compiles in the page to the same bytes and messages',
    keptCompiles.length > 500 && differ.length === 0,
    differ.length ? differ.slice(0, 5).join('; ') : `${keptCompiles.length} distinct runs`);
}
for (const fx of corpus) {
  await compare(`${fx.name}: check`, 'check', fx.files, fx.description, {});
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


// ------------------------------------------------------------ the page itself
// What an artist does, through the page's own controls; the outputs are
// compared with the native programs as above.
async function download(click) {
  const [d] = await Promise.all([page.waitForEvent('download'), click()]);
  return fs.readFileSync(await d.path());
}
async function settled(before) {
  await page.waitForFunction((b) => document.body.dataset.ready && document.body.dataset.ready !== b, before);
}
async function shoot(name) {
  if (!screenshotDir) return;
  await page.screenshot({ path: path.join(screenshotDir, name), fullPage: true });
}
{
  await page.reload();
  let ready = await page.evaluate(() => document.body.dataset.ready || '');
  await page.click('#example');
  await settled(ready);
  const skin = await download(() => page.click('#download-skin'));
  const native = runNative('dravik', kittenFiles(), ['kitten.ini', 'out.Quilx']).files['out.Quilx'];
  result('page: the example loaded and downloaded is the native skin file', skin.equals(native), `${skin.length} bytes`);
  const previewSrc = await page.evaluate(async () => {
    const b = new Uint8Array(await (await fetch(document.getElementById('preview').src)).arrayBuffer());
    let s = '';
    for (const x of b) s += String.fromCharCode(x);
    return btoa(s);
  });
  const nativePreview = runNative('dravik-preview', { 's.Quilx': native }, ['--', 's.Quilx', 'preview.png']).files['preview.png'];
  result('page: the preview shown is dravik-preview\'s picture', Buffer.from(previewSrc, 'base64').equals(nativePreview), '');
  const stored = await page.$eval('output[data-key="MusicBPM"]', (o) => o.textContent);
  result('page: the form shows the stored tempo as the preview words it', /^120\.00 BPM$/.test(stored), JSON.stringify(stored));
  const moveStored = await page.$eval('output[data-key="MoveFreq"]', (o) => o.textContent);
  // A register r plays 131072 / (2048 - r) Hz (the console's sound timer).
  const reg = /^([0-9.]+) Hz \(register (\d+)\)$/.exec(moveStored);
  result('page: the form shows a sound register and the frequency it plays', reg !== null &&
    (131072 / (2048 - Number(reg[2]))).toFixed(2) === reg[1] && Math.abs(Number(reg[1]) - 1872) < 5, JSON.stringify(moveStored));
  await shoot('studio-example.png');

  // Editing a setting in the form changes the description and the skin.
  ready = await page.evaluate(() => document.body.dataset.ready);
  await page.fill('input[name="MusicBPM"]', '150');
  await page.press('input[name="MusicBPM"]', 'Tab');
  await settled(ready);
  const edited = await download(() => page.click('#download-skin'));
  const editedFiles = withDescription(kittenFiles(), 'kitten.ini', (t) => t.replace('MusicBPM=120', 'MusicBPM=150'));
  const nativeEdited = runNative('dravik', editedFiles, ['kitten.ini', 'out.Quilx']).files['out.Quilx'];
  result('page: a tempo edited in the form compiles as natively', edited.equals(nativeEdited) && !edited.equals(native), '');

  // The check sample: its findings, one chosen and marked.
  const sampleDir = path.join(sourceDir, 'docs', 'check-sample');
  ready = await page.evaluate(() => document.body.dataset.ready);
  await page.setInputFiles('#open', ['sample.ini', 'background.png', 'inner.png', 'playfield.png'].map((n) => path.join(sampleDir, n)));
  await settled(ready);
  const shown = await page.$$eval('#findings li .text', (l) => l.map((e) => e.textContent));
  const sampleFiles = readFolder(sampleDir);
  const nativeFindings = JSON.parse(runNative('dravik-check', sampleFiles, ['--format=json', '--', 'sample.ini']).stdout.toString()).findings;
  result('page: the findings listed are dravik-check\'s', JSON.stringify(shown) === JSON.stringify(nativeFindings.map((f) => f.text)),
    `${shown.length} findings`);
  const pick = nativeFindings.findIndex((f) => f.x !== undefined && f.colors.length > 0 && f.file.endsWith('.png'));
  await page.click(`#findings li[data-index="${pick}"]`);
  await page.waitForSelector('#marking:not([hidden])');
  const title = await page.$eval('#marking-title', (e) => e.textContent);
  result('page: choosing a finding marks its pixels on its image', title.startsWith(nativeFindings[pick].file) && / pixels? of /.test(title), JSON.stringify(title));
  await page.$eval(`#findings li[data-index="${pick}"]`, (e) => e.scrollIntoView());
  await shoot('studio-finding.png');

  // Fit before and after; the fitted images downloaded are dravik-fit's.
  await page.selectOption('#dither', 'diffusion');
  const fitted = await page.evaluate(() => document.body.dataset.fitted || '');
  await page.click('#run-fit');
  await page.waitForFunction((b) => (document.body.dataset.fitted || '') !== b, fitted);
  const zip = await download(() => page.click('#fit-download'));
  const nativeFit = runNative('dravik-fit', sampleFiles, ['--dither', 'diffusion', '--', 'sample.ini', 'fitted']).files;
  let same = true;
  for (const [name, bytes] of Object.entries(nativeFit)) {
    if (zip.indexOf(bytes) < 0) same = false;  // stored entries hold the bytes as they are
    if (!zip.includes(Buffer.from(name.replace('fitted/', '')))) same = false;
  }
  result('page: the fitted images and description downloaded are dravik-fit\'s', same && Object.keys(nativeFit).length > 0,
    Object.keys(nativeFit).join(', '));
  await page.$eval('#fit', (e) => e.scrollIntoView());
  await shoot('studio-fit.png');
  ready = await page.evaluate(() => document.body.dataset.ready);
  await page.click('#fit-keep');
  await settled(ready);
  const verdict = await page.$eval('#verdict', (e) => e.textContent);
  result('page: keeping the fit gives a skin that compiles', verdict.startsWith('dravik compiles'), JSON.stringify(verdict));

  // Bad input through the page: the programs' messages, in place.
  const badDir = fs.mkdtempSync(path.join(scratch, 'bad-'));
  const jpegSkin = path.join(badDir, 'photo.Quilx');
  fs.writeFileSync(jpegSkin, convert(kittenFiles()['background.png'], ['-quality', '85'], 'jpg'));
  await page.setInputFiles('#open', [jpegSkin]);
  await page.waitForFunction(() => document.getElementById('messages').classList.contains('failed'));
  const message = await page.$eval('#messages', (e) => e.textContent);
  const nativeMessage = runNative('dravik-unpack', { 'photo.Quilx': fs.readFileSync(jpegSkin) }, ['--', 'photo.Quilx', 'unpacked']).stdout.toString();
  result('page: a JPEG opened as a skin file shows dravik-unpack\'s message', message === nativeMessage, JSON.stringify(message));
  const truncated = path.join(badDir, 'background.png');
  fs.writeFileSync(truncated, kittenFiles()['background.png'].subarray(0, 900));
  for (const n of ['kitten.ini', 'inner.png', 'playfield.png']) fs.writeFileSync(path.join(badDir, n), kittenFiles()[n]);
  ready = await page.evaluate(() => document.body.dataset.ready);
  await page.setInputFiles('#open', ['kitten.ini', 'background.png', 'inner.png', 'playfield.png'].map((n) => path.join(badDir, n)));
  await settled(ready);
  const loadMessage = await page.$eval('#messages', (e) => e.textContent);
  const nativeLoad = runNative('dravik', readFolder(badDir), ['kitten.ini', 'out.Quilx']).stdout.toString();
  const skinDisabled = await page.$eval('#download-skin', (b) => b.disabled);
  result('page: a truncated PNG shows dravik\'s message and offers no skin file', loadMessage === nativeLoad && skinDisabled, JSON.stringify(loadMessage));
  // A 2 GB image (a sparse file): refused by its size, never read.
  const hugeDir = fs.mkdtempSync(path.join(scratch, 'huge-'));
  for (const n of ['kitten.ini', 'inner.png', 'playfield.png']) fs.writeFileSync(path.join(hugeDir, n), kittenFiles()[n]);
  fs.writeFileSync(path.join(hugeDir, 'background.png'), '');
  fs.truncateSync(path.join(hugeDir, 'background.png'), 2 * 1024 * 1024 * 1024);
  ready = await page.evaluate(() => document.body.dataset.ready);
  await page.setInputFiles('#open', ['kitten.ini', 'background.png', 'inner.png', 'playfield.png'].map((n) => path.join(hugeDir, n)));
  await settled(ready);
  const hugeMessage = await page.$eval('#messages', (e) => e.textContent);
  const nativeHuge = spawnMerged('dravik', ['kitten.ini', 'out.Quilx'], hugeDir).stdout.toString();
  result('page: a 2 GB image shows dravik\'s message', hugeMessage === nativeHuge, JSON.stringify(hugeMessage));
  fs.rmSync(hugeDir, { recursive: true, force: true });

  // Files dropped on the page open as chosen ones do.
  ready = await page.evaluate(() => document.body.dataset.ready);
  const dropped = await page.evaluateHandle((files) => {
    const t = new DataTransfer();
    for (const [name, b64] of Object.entries(files)) {
      t.items.add(new File([Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))], name));
    }
    return t;
  }, encodeFiles(kittenFiles()));
  await page.dispatchEvent('body', 'drop', { dataTransfer: dropped });
  await settled(ready);
  const droppedSkin = await download(() => page.click('#download-skin'));
  result('page: the example dropped on the page compiles to the native skin file', droppedSkin.equals(native), '');

  ready = await page.evaluate(() => document.body.dataset.ready);
  await page.click('#example');
  await settled(ready);
  const again = await download(() => page.click('#download-skin'));
  result('page: after bad input the example still compiles', again.equals(native) && pageErrors.length === 0, JSON.stringify(pageErrors));
}

result('the page made no request outside its own server', requestsOutside === 0, `${requestsOutside} requests`);

await browser.close();
server.close();
fs.rmSync(scratch, { recursive: true, force: true });
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
