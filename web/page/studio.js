// The studio page: sources in, the programs' answers out, through
// window.dravik. Every pixel shown comes from the programs' own decoders
// (studio-pixels) or their own PNG output; the browser decodes nothing
// that reaches a skin.
(function () {
  'use strict';

  const $ = (id) => document.getElementById(id);
  const kImageKeys = [['BG', 'Background'], ['InnerBG', 'Inner background'], ['PF', 'Playfield']];
  const kSettingKeys = [
    ['Music', 'Music', 'Music'], ['MusicBPM', 'Tempo', 'Music'], ['MusicLoopStart', 'Loop start', 'Music'],
    ['MusicLoopLen', 'Loop length', 'Music'], ['MoveFreq', 'Move sound', 'Sounds'],
    ['RotateFreq', 'Rotate sound', 'Sounds'], ['BlawkFreq', 'Blawk sound', 'Sounds'],
  ];
  // Which line of the preview's settings text tells each key's stored value.
  const kStoredLine = { Music: 'Music', MusicBPM: 'Tempo', MusicLoopStart: 'Loop', MusicLoopLen: 'Loop',
    MoveFreq: 'Move', RotateFreq: 'Rotate', BlawkFreq: 'Blawk' };

  const state = {
    files: {},          // name -> Uint8Array, or a File too large to read
    description: null,  // the description's file name
    skin: null,         // the last compiled skin file
    findings: [],
    stored: [],         // the settings text lines of the compiled skin
    fitted: null,       // {name: bytes} of the last fit
    generation: 0,
  };

  function baseName(name) { return name.replace(/\.[^.]*$/, ''); }
  function text(bytes) { return new TextDecoder('latin1').decode(bytes); }
  function bytesOf(str) { return Uint8Array.from(str, (c) => c.charCodeAt(0) & 255); }
  function setMessages(el, messages, failed) {
    el.textContent = messages;
    el.classList.toggle('failed', !!failed);
    el.hidden = messages === '';
  }

  // A description's value for `key`, or null when no line sets it.
  function valueOf(description, key) {
    const m = new RegExp('(^|\\]\\s*)' + key + '\\s*=([^\\r\\n]*)', 'm').exec(description);
    return m ? m[2].trim() : null;
  }
  // The description with `key` set to `value` (its line changed in place,
  // or a line added under its section; an empty value removes the line).
  function withValue(description, key, value, section) {
    const re = new RegExp('(^|\\]\\s*)(' + key + '\\s*=)([^\\r\\n]*)(\\r?\\n)?', 'm');
    if (re.test(description)) {
      return description.replace(re, (all, head, k, old, end) => (value === '' ? head : head + k + value + (end || '')));
    }
    if (value === '') return description;
    const line = key + '=' + value + '\n';
    const header = new RegExp('^\\[' + section + '\\][^\\n]*\\n', 'm');
    const m = header.exec(description);
    if (m) return description.slice(0, m.index + m[0].length) + line + description.slice(m.index + m[0].length);
    return description + (description.endsWith('\n') || description === '' ? '' : '\n') + '[' + section + ']\n' + line;
  }

  // ---------------------------------------------------------------- images
  // Draws `bytes` (an image file) as the programs decode it.
  async function drawImage(files, name, canvas) {
    const r = await dravik.run('studio-pixels', { [name]: files[name] }, [name, 'pixels.rgba']);
    const data = r.files['pixels.rgba'];
    if (r.status !== 0 || !data) return null;
    const view = new DataView(data.buffer, data.byteOffset, data.byteLength);
    const w = view.getUint32(0, true);
    const h = view.getUint32(4, true);
    canvas.width = w;
    canvas.height = h;
    const image = new ImageData(new Uint8ClampedArray(data.buffer, data.byteOffset + 8, w * h * 4), w, h);
    canvas.getContext('2d').putImageData(image, 0, 0);
    return image;
  }

  async function showImages(files, into) {
    into.textContent = '';
    for (const name of Object.keys(files).filter((n) => /\.(png|jpe?g|bmp|tga|pcx|lbm|iff)$/i.test(n)).sort()) {
      const figure = document.createElement('figure');
      const canvas = document.createElement('canvas');
      const caption = document.createElement('figcaption');
      caption.textContent = name;
      figure.append(canvas, caption);
      into.append(figure);
      const ok = await drawImage(files, name, canvas);
      if (!ok) { canvas.remove(); figure.classList.add('refused'); }
    }
  }

  // ---------------------------------------------------------------- form
  function buildForm() {
    const form = $('settings');
    form.textContent = '';
    const d = $('description').value;
    for (const [key, label, section] of kImageKeys.map(([k, l]) => [k, l, 'Skin']).concat(kSettingKeys)) {
      const row = document.createElement('label');
      row.className = 'setting';
      const name = document.createElement('span');
      name.textContent = label;
      const input = document.createElement('input');
      input.name = key;
      input.value = valueOf(d, key) || '';
      input.placeholder = key;
      input.addEventListener('change', () => {
        // A field of a form that a newer description replaced says nothing.
        if (!input.isConnected) return;
        $('description').value = withValue($('description').value, key, input.value.trim(), section);
        descriptionChanged();
      });
      const stored = document.createElement('output');
      stored.dataset.key = key;
      row.append(name, input, stored);
      form.append(row);
    }
    showStored();
  }

  function showStored() {
    for (const out of $('settings').querySelectorAll('output')) {
      const word = kStoredLine[out.dataset.key];
      const line = word ? state.stored.find((l) => l.startsWith(word)) : null;
      out.textContent = line ? line.slice(word.length).trim() : '';
    }
  }

  // ---------------------------------------------------------------- runs
  function sourceFiles() {
    const files = Object.assign({}, state.files);
    files[state.description] = bytesOf($('description').value);
    return files;
  }

  let timer = null;
  function descriptionChanged() {
    clearTimeout(timer);
    timer = setTimeout(() => { buildForm(); refresh(); }, 250);
  }

  async function refresh() {
    if (!state.description) return;
    const generation = ++state.generation;
    const files = sourceFiles();
    const [checked, compiled] = await Promise.all([
      dravik.check(files, state.description),
      dravik.compile(files, state.description),
    ]);
    if (generation !== state.generation) return;
    state.findings = checked.findings ? checked.findings.findings : [];
    showFindings(checked);
    state.skin = compiled.skin;
    $('download-skin').disabled = !state.skin;
    $('download-sources').disabled = false;
    $('run-fit').disabled = false;
    setMessages($('messages'), compiled.messages, compiled.status !== 0);
    if (state.skin) {
      const [preview, settings] = await Promise.all([
        dravik.preview({ 'skin.Quilx': state.skin }, 'skin.Quilx'),
        dravik.run('studio-settings', { 'skin.Quilx': state.skin }, ['skin.Quilx']),
      ]);
      if (generation !== state.generation) return;
      showPng($('preview'), preview.png);
      state.stored = settings.status === 0 ? settings.messages.split('\n') : [];
    } else {
      showPng($('preview'), null);
      state.stored = [];
    }
    showStored();
    document.body.dataset.ready = String(generation);
  }

  const urls = new Map();
  function showPng(img, png) {
    if (urls.has(img)) URL.revokeObjectURL(urls.get(img));
    urls.delete(img);
    if (!png) { img.removeAttribute('src'); img.hidden = true; return; }
    const url = URL.createObjectURL(new Blob([png], { type: 'image/png' }));
    urls.set(img, url);
    img.src = url;
    img.hidden = false;
  }

  function place(f) {
    let p = f.file;
    if (f.line) p += ':' + f.line + (f.last_line && f.last_line !== f.line ? '-' + f.last_line : '');
    if (f.x !== undefined) p += ' (' + f.x + ', ' + f.y + ')';
    return p;
  }

  function showFindings(checked) {
    const list = $('findings');
    list.textContent = '';
    $('marking').hidden = true;
    if (!checked.findings) {
      setMessages($('messages'), checked.messages, true);
      $('verdict').textContent = '';
      return;
    }
    const v = checked.findings.verdict;
    $('verdict').textContent = (v.compiles ? 'dravik compiles this skin' : 'dravik would fail') +
      ` — ${v.errors} error${v.errors === 1 ? '' : 's'}, ${v.warnings} warning${v.warnings === 1 ? '' : 's'}`;
    state.findings.forEach((f, i) => {
      const item = document.createElement('li');
      item.className = 'finding ' + f.severity;
      item.tabIndex = 0;
      item.dataset.index = String(i);
      const badge = document.createElement('span');
      badge.className = 'severity';
      badge.textContent = f.severity;
      const where = document.createElement('span');
      where.className = 'place';
      where.textContent = place(f);
      const what = document.createElement('span');
      what.className = 'text';
      what.textContent = f.text;
      item.append(badge, where, what);
      item.addEventListener('click', () => selectFinding(i));
      item.addEventListener('keydown', (e) => { if (e.key === 'Enter') selectFinding(i); });
      list.append(item);
    });
  }

  // Marks a finding's pixels on its image: every pixel of one of the
  // finding's colours keeps its colour, the rest is dimmed, and its first
  // pixel is ringed.
  async function selectFinding(i) {
    const f = state.findings[i];
    for (const li of $('findings').children) li.classList.toggle('selected', li.dataset.index === String(i));
    const canvas = $('marking-canvas');
    if (!(f.file in state.files) || f.file === state.description) {
      $('marking').hidden = true;
      return;
    }
    const image = await drawImage(state.files, f.file, canvas);
    if (!image) { $('marking').hidden = true; return; }
    const wanted = new Set(f.colors.filter((c) => c.startsWith('#')).map((c) => c.slice(1, 7).toLowerCase()));
    const px = image.data;
    let marked = 0;
    if (wanted.size > 0) {
      for (let p = 0; p < px.length; p += 4) {
        const hex = ((px[p] << 16) | (px[p + 1] << 8) | px[p + 2]).toString(16).padStart(6, '0');
        if (wanted.has(hex)) { marked++; continue; }
        px[p] = px[p] / 4 + 96; px[p + 1] = px[p + 1] / 4 + 96; px[p + 2] = px[p + 2] / 4 + 96;
      }
      canvas.getContext('2d').putImageData(image, 0, 0);
    }
    const g = canvas.getContext('2d');
    if (f.x !== undefined) {
      g.strokeStyle = '#ff2a6d';
      g.lineWidth = 2;
      g.beginPath();
      g.arc(f.x + 0.5, f.y + 0.5, 6, 0, 2 * Math.PI);
      g.stroke();
    }
    $('marking-title').textContent = f.file + (wanted.size ? ` — ${marked} pixel${marked === 1 ? '' : 's'} of ${[...wanted].map((c) => '#' + c.toUpperCase()).join(', ')}` : '');
    $('marking').hidden = false;
  }

  // ---------------------------------------------------------------- opening
  function guessKey(name) {
    if (/inner/i.test(name)) return 'InnerBG';
    if (/play|pf/i.test(name)) return 'PF';
    return 'BG';
  }

  async function openFiles(list) {
    const files = Array.from(list);
    const skin = files.find((f) => /\.quilx$/i.test(f.name));
    if (skin) { await openSkin(skin); return; }
    const given = {};
    let description = null;
    for (const f of files) {
      given[f.name] = f.size > 20 * 1024 * 1024 ? f : new Uint8Array(await f.arrayBuffer());
      if (/\.ini$/i.test(f.name)) description = f.name;
    }
    let descriptionText;
    if (description) {
      descriptionText = text(given[description]);
      delete given[description];
    } else {
      // Images alone: a description naming them by their names.
      description = 'skin.ini';
      descriptionText = '[Skin]\n';
      for (const name of Object.keys(given)) descriptionText += guessKey(name) + '=' + name + '\n';
    }
    load(given, description, descriptionText, '');
  }

  async function openSkin(file) {
    const bytes = file.size > 20 * 1024 * 1024 ? file : new Uint8Array(await file.arrayBuffer());
    const r = await dravik.unpack({ [file.name]: bytes }, file.name);
    if (r.status !== 0) {
      setMessages($('messages'), r.messages, true);
      return;
    }
    const files = Object.assign({}, r.unpacked);
    const descriptionText = text(files['skin.ini']);
    delete files['skin.ini'];
    load(files, baseName(file.name) + '.ini', descriptionText, r.messages);
  }

  async function openExample() {
    const names = ['kitten.ini', 'background.png', 'inner.png', 'playfield.png'];
    const files = {};
    for (const n of names) files[n] = new Uint8Array(await (await fetch('example/' + n)).arrayBuffer());
    const d = text(files['kitten.ini']);
    delete files['kitten.ini'];
    load(files, 'kitten.ini', d, '');
  }

  function load(files, description, descriptionText, notes) {
    state.files = files;
    state.description = description;
    state.fitted = null;
    $('fit-result').hidden = true;
    setMessages($('fit-messages'), '', false);
    $('description-name').textContent = description;
    $('description').value = descriptionText;
    buildForm();
    showImages(state.files, $('images'));
    refresh().then(() => { if (notes) setMessages($('messages'), notes, false); });
  }

  // ---------------------------------------------------------------- fit
  async function runFit() {
    const r = await dravik.fit(sourceFiles(), state.description, { dither: $('dither').value });
    setMessages($('fit-messages'), r.messages, r.status !== 0);
    if (r.status !== 0) { $('fit-result').hidden = true; return; }
    state.fitted = r.fitted;
    await showImages(state.files, $('fit-before'));
    await showImages(r.fitted, $('fit-after'));
    $('fit-result').hidden = false;
    document.body.dataset.fitted = String(++state.generation);
  }

  function keepFit() {
    const files = Object.assign({}, state.fitted);
    const description = Object.keys(files).find((n) => /\.ini$/i.test(n));
    const d = text(files[description]);
    delete files[description];
    load(files, description, d, '');
  }

  // ---------------------------------------------------------------- downloads
  function download(bytes, name, type) {
    const url = URL.createObjectURL(new Blob([bytes], { type }));
    const a = document.createElement('a');
    a.href = url;
    a.download = name;
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 10000);
  }

  // ---------------------------------------------------------------- wiring
  $('settings').addEventListener('submit', (e) => e.preventDefault());
  $('open').addEventListener('change', (e) => { openFiles(e.target.files); e.target.value = ''; });
  $('example').addEventListener('click', openExample);
  $('description').addEventListener('input', descriptionChanged);
  $('run-fit').addEventListener('click', runFit);
  $('fit-keep').addEventListener('click', keepFit);
  $('fit-discard').addEventListener('click', () => { state.fitted = null; $('fit-result').hidden = true; setMessages($('fit-messages'), '', false); });
  $('fit-download').addEventListener('click', () => download(makeZip(state.fitted), baseName(state.description) + '-fitted.zip', 'application/zip'));
  $('download-skin').addEventListener('click', () => download(state.skin, baseName(state.description) + '.Quilx', 'application/octet-stream'));
  $('download-sources').addEventListener('click', () => download(makeZip(sourceFilesReadable()), baseName(state.description) + '.zip', 'application/zip'));
  function sourceFilesReadable() {
    const out = {};
    for (const [n, b] of Object.entries(sourceFiles())) if (b instanceof Uint8Array) out[n] = b;
    return out;
  }

  let dragDepth = 0;
  document.addEventListener('dragenter', (e) => { e.preventDefault(); dragDepth++; $('drop').hidden = false; });
  document.addEventListener('dragleave', () => { if (--dragDepth <= 0) { dragDepth = 0; $('drop').hidden = true; } });
  document.addEventListener('dragover', (e) => e.preventDefault());
  document.addEventListener('drop', (e) => {
    e.preventDefault();
    dragDepth = 0;
    $('drop').hidden = true;
    if (e.dataTransfer && e.dataTransfer.files.length) openFiles(e.dataTransfer.files);
  });
  buildForm();
})();
