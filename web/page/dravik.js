// window.dravik: the toolset's programs, run in the page from the same C++
// sources built to WebAssembly (dravik-core.wasm). One module instance
// serves every call (each run keeps what it owns in its own context, as a
// process would): a call writes the given files into a fresh folder of the
// instance's in-memory file system, runs the program's own main() with the
// arguments its command line would take, and returns what it printed, its
// exit status and every file it wrote. A run that traps ends that instance;
// the next call starts a new one. Nothing leaves the page.
(function () {
  'use strict';

  // The intake's own limit (kMaxImageFileBytes, src/imageio/image_limits.h).
  // A Blob larger than this is never read: the program is shown a file of
  // that size with no content, and refuses it by its size as natively.
  const kLargestReadFile = 20 * 1024 * 1024;
  const kFolder = '/work';

  let compiled = null;
  function compiledModule() {
    if (compiled === null) {
      const base = (document.currentScript && document.currentScript.src) || location.href;
      compiled = fetch(new URL('dravik-core.wasm', base))
        .then((r) => {
          if (!r.ok) throw new Error('dravik-core.wasm: ' + r.status);
          return r.arrayBuffer();
        })
        .then((bytes) => WebAssembly.compile(bytes));
    }
    return compiled;
  }
  const scriptBase = document.currentScript ? document.currentScript.src : location.href;

  async function toBytes(value) {
    if (value instanceof Uint8Array) return value;
    if (value instanceof ArrayBuffer) return new Uint8Array(value);
    if (ArrayBuffer.isView(value)) return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
    if (typeof value === 'string') return new TextEncoder().encode(value);
    if (value && typeof value.size === 'number') {
      if (value.size > kLargestReadFile) return { size: value.size };
      return new Uint8Array(await value.arrayBuffer());
    }
    throw new TypeError('a file must be bytes, a string or a Blob');
  }

  function makeFolders(FS, path) {
    const parts = path.split('/').slice(0, -1);
    let at = '';
    for (const part of parts) {
      if (part === '' || part === '.') continue;
      at += '/' + part;
      try { FS.mkdir(at); } catch (e) { /* already there */ }
    }
  }

  // A file that claims `size` bytes and holds none, for a Blob too large to
  // read: stat answers the real size, so the program's size check refuses it.
  function writeSizedPlaceholder(FS, path, size) {
    FS.writeFile(path, new Uint8Array(0));
    const node = FS.lookupPath(path).node;
    const ops = Object.assign({}, node.node_ops);
    const getattr = ops.getattr;
    ops.getattr = (n) => Object.assign(getattr(n), { size: size });
    node.node_ops = ops;
  }

  function listFiles(FS, folder, prefix, out) {
    for (const name of FS.readdir(folder)) {
      if (name === '.' || name === '..') continue;
      const path = folder + '/' + name;
      const stat = FS.stat(path);
      if (FS.isDir(stat.mode)) listFiles(FS, path, prefix + name + '/', out);
      else out[prefix + name] = FS.readFile(path);
    }
    return out;
  }

  // The one instance, and where its standard output goes for the run on.
  let instance = null;
  let sink = { out: [], err: [], all: [] };
  function moduleInstance() {
    if (instance === null) {
      instance = compiledModule().then((wasm) => createDravikCore({
        locateFile: (name) => new URL(name, scriptBase).href,
        instantiateWasm: (imports, done) => {
          WebAssembly.instantiate(wasm, imports).then((i) => done(i));
          return {};
        },
        preRun: [(m) => m.FS.init(null, (c) => { if (c !== null) { sink.out.push(c); sink.all.push(c); } },
          (c) => { if (c !== null) { sink.err.push(c); sink.all.push(c); } })],
        print: () => {},
        printErr: () => {},
      }));
      instance.catch(() => { instance = null; });
    }
    return instance;
  }

  function removeTree(FS, path) {
    for (const name of FS.readdir(path)) {
      if (name === '.' || name === '..') continue;
      const p = path + '/' + name;
      if (FS.isDir(FS.lstat(p).mode)) removeTree(FS, p);
      else FS.unlink(p);
    }
    FS.rmdir(path);
  }

  // Runs `program` with `args` in a folder holding `files` (name -> bytes).
  // Returns {status, messages, stdout, stderr, files}: messages are both
  // streams as printed, files those the run wrote or changed, by their
  // names relative to the folder.
  async function run(program, files, args) {
    const inputs = {};
    for (const [name, value] of Object.entries(files || {})) inputs[name] = await toBytes(value);
    const core = await moduleInstance();
    // From here to the end the call runs without yielding, so that no other
    // call shares the folder or the output.
    const FS = core.FS;
    FS.chdir('/');
    try { removeTree(FS, kFolder); } catch (e) { /* not there */ }
    FS.mkdir(kFolder);
    for (const [name, bytes] of Object.entries(inputs)) {
      const path = kFolder + '/' + name;
      makeFolders(FS, path);
      if (bytes instanceof Uint8Array) FS.writeFile(path, bytes);
      else writeSizedPlaceholder(FS, path, bytes.size);
    }
    FS.chdir(kFolder);
    const printed = { out: [], err: [], all: [] };
    sink = printed;

    const argv = [program].concat(args);
    const pointers = argv.map((a) => {
      const length = core.lengthBytesUTF8(a) + 1;
      const p = core._malloc(length);
      core.stringToUTF8(a, p, length);
      return p;
    });
    const table = core._malloc(4 * (argv.length + 1));
    pointers.forEach((p, i) => core.setValue(table + 4 * i, p, 'i32'));
    core.setValue(table + 4 * argv.length, 0, 'i32');
    let status;
    try {
      status = core._dravik_run(argv.length, table);
    } catch (e) {
      // A trap (out of memory, say) ends this instance only.
      instance = null;
      const text = new TextDecoder().decode(new Uint8Array(printed.all));
      return { status: -1, messages: text + 'The program stopped: ' + e + '\n', stdout: new Uint8Array(printed.out),
        stderr: new Uint8Array(printed.err), files: {} };
    }
    for (const p of pointers) core._free(p);
    core._free(table);
    const written = {};
    const all = listFiles(FS, kFolder, '', {});
    for (const [name, bytes] of Object.entries(all)) {
      const before = inputs[name];
      const same = before instanceof Uint8Array && before.length === bytes.length && before.every((b, i) => b === bytes[i]);
      if (!same && !(before && !(before instanceof Uint8Array))) written[name] = bytes;
    }
    return { status: status, messages: new TextDecoder().decode(new Uint8Array(printed.all)), stdout: new Uint8Array(printed.out),
      stderr: new Uint8Array(printed.err), files: written };
  }

  function under(files, folder) {
    const out = {};
    for (const [name, bytes] of Object.entries(files)) {
      if (name.startsWith(folder + '/')) out[name.slice(folder.length + 1)] = bytes;
    }
    return out;
  }

  // Width, height and RGBA rows, as the studio-* programs write pictures.
  function rgbaOf(bytes) {
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    const width = view.getUint32(0, true);
    const height = view.getUint32(4, true);
    const size = width * height * 4;
    return { width, height, data: new Uint8ClampedArray(bytes.buffer, bytes.byteOffset + 8, size),
      rest: new Uint8ClampedArray(bytes.buffer, bytes.byteOffset + 8 + size, bytes.byteLength - 8 - size) };
  }

  let layout = null;

  const dravik = {
    run: run,

    // An image as the programs decode it: {status, messages, width, height,
    // drawn, shown} (RGBA as drawn and as the console shows it), or the
    // intake's reason and what to do in messages.
    async pixels(files, name) {
      const r = await run('studio-pixels', files, [name, 'pixels.rgba']);
      const bytes = r.files['pixels.rgba'];
      if (r.status !== 0 || !bytes) return { status: r.status === 0 ? 1 : r.status, messages: r.messages };
      const p = rgbaOf(bytes);
      return { status: 0, messages: '', width: p.width, height: p.height, drawn: p.data, shown: p.rest };
    },

    // The regions, the inner area and the playfield grid's cells, from the
    // programs' own tables (studio-layout).
    async layout() {
      if (layout === null) layout = run('studio-layout', {}, []).then((r) => JSON.parse(r.messages));
      return layout;
    },

    // A skin file's palettes as shown (RGBA, 8 x 16), each screen pixel's
    // palette index and palette, and each cell pixel's index.
    async inspect(skin) {
      const r = await run('studio-inspect', { 'skin.Quilx': skin }, ['skin.Quilx', 'inspect.bin']);
      const b = r.files['inspect.bin'];
      if (r.status !== 0 || !b) return null;
      const screen = 240 * 160;
      return { palettes: b.subarray(0, 512), index: b.subarray(512, 512 + screen),
        palette: b.subarray(512 + screen, 512 + 2 * screen), cells: b.subarray(512 + 2 * screen) };
    },

    // dravik-preview's picture at scale 1 as RGBA: {width, height, data}.
    async previewPixels(skin) {
      const r = await run('studio-preview', { 'skin.Quilx': skin }, ['skin.Quilx', 'preview.rgba']);
      return r.status === 0 && r.files['preview.rgba'] ? rgbaOf(r.files['preview.rgba']) : null;
    },

    // The mock-up of the screen in play: {width, height, data, pieces}.
    async scene(skin) {
      const r = await run('studio-scene', { 'skin.Quilx': skin }, ['skin.Quilx', 'scene.rgba']);
      if (r.status !== 0 || !r.files['scene.rgba']) return null;
      const picture = rgbaOf(r.files['scene.rgba']);
      picture.pieces = r.messages.trim().split('\n').map((l) => l.split(' ').map(Number));
      return picture;
    },

    // dravik DESCRIPTION skin.Quilx: {status, messages, skin (bytes or null)}.
    async compile(files, description) {
      const r = await run('dravik', files, [description, 'out.Quilx']);
      r.skin = r.status === 0 && r.files['out.Quilx'] ? r.files['out.Quilx'] : null;
      return r;
    },

    // dravik-check --format=json DESCRIPTION [marked.png]: findings as the
    // JSON document dravik-check prints; options {all, marked, text}.
    async check(files, description, options) {
      const o = options || {};
      const args = [];
      if (o.all) args.push('--all');
      if (!o.text) args.push('--format=json');
      args.push('--', description);
      if (o.marked) args.push('marked.png');
      const r = await run('dravik-check', files, args);
      r.findings = null;
      if (!o.text) {
        try { r.findings = JSON.parse(new TextDecoder().decode(r.stdout)); } catch (e) { r.findings = null; }
      }
      r.marked = r.files['marked.png'] || null;
      return r;
    },

    // dravik-fit [--dither MODE] [--no-scale] [--alpha-threshold N]
    // [--palette [REGION=]FILE]... [--keep FILE]... DESCRIPTION fitted:
    // {status, messages, fitted: {name: bytes}} (empty on failure).
    // options.palettes: [{file, region}] (region left out for every
    // region); options.keeps: [file]; each file is one of `files`.
    async fit(files, description, options) {
      const o = options || {};
      const args = ['--dither', o.dither || 'none'];
      if (o.scale === false) args.push('--no-scale');
      if (o.alphaThreshold !== undefined && o.alphaThreshold !== '') args.push('--alpha-threshold', String(o.alphaThreshold));
      for (const p of o.palettes || []) args.push('--palette', (p.region ? p.region + '=' : '') + p.file);
      for (const k of o.keeps || []) args.push('--keep', k);
      args.push('--', description, 'fitted');
      const r = await run('dravik-fit', files, args);
      r.fitted = under(r.files, 'fitted');
      return r;
    },

    // dravik-unpack SKIN unpacked: {status, messages, unpacked: {name: bytes}}.
    async unpack(files, skin) {
      const r = await run('dravik-unpack', files, ['--', skin, 'unpacked']);
      r.unpacked = under(r.files, 'unpacked');
      return r;
    },

    // dravik-preview --palettes palettes SKIN: every region's palette as
    // files: {status, messages, palettes: {name: bytes}} (empty on failure).
    async palettes(files, skin) {
      const r = await run('dravik-preview', files, ['--palettes', 'palettes', '--', skin]);
      r.palettes = r.status === 0 ? under(r.files, 'palettes') : {};
      return r;
    },

    // dravik-preview [--scale N] SKIN preview.png: {status, messages, png}.
    async preview(files, skin, options) {
      const o = options || {};
      const args = [];
      if (o.scale !== undefined) args.push('--scale', String(o.scale));
      args.push('--', skin, 'preview.png');
      const r = await run('dravik-preview', files, args);
      r.png = r.status === 0 ? r.files['preview.png'] || null : null;
      return r;
    },
  };

  window.dravik = dravik;
})();
