// The studio page: sources in, the programs' answers out, through
// window.dravik. Every pixel shown comes from the programs' own decoders
// (studio-pixels) or their own drawing (studio-preview, studio-scene); the
// browser decodes nothing that reaches a skin, and every picture is drawn
// at a whole-number scale.
(function () {
  'use strict';

  const $ = (id) => document.getElementById(id);
  // The three image keys, their slots and the sizes they take.
  const kRoles = [
    { key: 'BG', label: 'Background', size: '240×160', words: /back|bg/i },
    { key: 'InnerBG', label: 'Inner background', size: '192×120 or 240×160', words: /inner/i },
    { key: 'PF', label: 'Playfield', size: '192×120 or 240×160', words: /play|pf|field|cell|block/i },
  ];
  const kSettingKeys = [
    ['Music', 'Music', 'Music'], ['MusicBPM', 'Tempo', 'Music'], ['MusicLoopStart', 'Loop start', 'Music'],
    ['MusicLoopLen', 'Loop length', 'Music'], ['MoveFreq', 'Move sound', 'Sounds'],
    ['RotateFreq', 'Rotate sound', 'Sounds'], ['BlawkFreq', 'Blawk sound', 'Sounds'],
  ];
  // Which line of the preview's settings text tells each key's stored value.
  const kStoredLine = { Music: 'Music', MusicBPM: 'Tempo', MusicLoopStart: 'Loop', MusicLoopLen: 'Loop',
    MoveFreq: 'Move', RotateFreq: 'Rotate', BlawkFreq: 'Blawk' };
  const kImageName = /\.(png|jpe?g|bmp|tga|pcx|lbm|iff|gif)$/i;
  const kMaxScale = 8;
  const kGridFrom = 4;

  const state = {
    files: {},          // name -> Uint8Array, or a File too large to read
    description: null,  // the description's file name
    skin: null,         // the last compiled skin file
    inspected: null,    // what that skin holds, pixel by pixel
    findings: [],
    stored: [],         // the settings text lines of the compiled skin
    pictures: {},       // role key -> {name, width, height, drawn, shown} or {name, refused}
    preview: null,      // {width, height, data}
    scene: null,
    fitted: null,       // {files, description, pictures} of the last fit
    generation: 0,
    layout: null,
    timings: [],        // ms from an edit to its preview drawn
  };
  window.studioTimings = state.timings;

  function baseName(name) { return name.replace(/\.[^.]*$/, ''); }
  function text(bytes) { return new TextDecoder('latin1').decode(bytes); }
  function bytesOf(str) { return Uint8Array.from(str, (c) => c.charCodeAt(0) & 255); }
  function hex(r, g, b) { return '#' + ((r << 16) | (g << 8) | b).toString(16).padStart(6, '0').toUpperCase(); }
  function setMessages(el, messages, failed) {
    el.textContent = messages;
    el.classList.toggle('failed', !!failed);
    el.hidden = messages === '';
  }
  function element(tag, className, content) {
    const e = document.createElement(tag);
    if (className) e.className = className;
    if (content !== undefined) e.textContent = content;
    return e;
  }

  // ---------------------------------------------------------------- description text
  // A description's value for `key` (its last line, as dravik takes the
  // last), or null when no line sets it.
  function valueOf(description, key) {
    const re = new RegExp('(^|\\]\\s*)' + key + '\\s*=([^\\r\\n]*)', 'gm');
    let value = null;
    for (let m = re.exec(description); m; m = re.exec(description)) value = m[2].trim();
    return value;
  }
  // The description with `key` set to `value`: its line changed in place, or
  // a line added under its section. A new section is written with its first
  // key on the same line ("[Skin] BG=..."), since a header alone on a line
  // repeats the line before it. An empty value removes the key.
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
    return description + (description.endsWith('\n') || description === '' ? '' : '\n') + '[' + section + '] ' + line;
  }

  // ---------------------------------------------------------------- viewer
  // A picture drawn at a whole-number scale, with a pixel grid from 4x,
  // zoom, pan by dragging, and a callback for the pixel under the pointer.
  function makeViewer(viewport, canvas, overlay, zoomSelect, onHover) {
    const v = { width: 0, height: 0, scale: 1, marks: null, onHover };
    for (let s = 1; s <= kMaxScale; s++) zoomSelect.append(new Option(s + 'x', String(s)));
    v.fits = function () {
      const room = Math.max(1, viewport.clientWidth - 2);
      return Math.max(1, Math.min(kMaxScale, Math.floor(room / Math.max(1, v.width))));
    };
    v.draw = function () {
      const s = v.scale;
      for (const c of [canvas, overlay].concat(v.extras || [])) {
        if (!c) continue;
        c.style.width = v.width * s + 'px';
        c.style.height = v.height * s + 'px';
      }
      zoomSelect.value = String(s);
      if (v.onDraw) v.onDraw();
      if (!overlay) return;
      overlay.width = v.width * s;
      overlay.height = v.height * s;
      const g = overlay.getContext('2d');
      g.clearRect(0, 0, overlay.width, overlay.height);
      if (s >= kGridFrom) {
        g.fillStyle = 'rgba(0, 0, 0, 0.28)';
        for (let x = 0; x <= v.width; x++) g.fillRect(x * s, 0, 1, overlay.height);
        for (let y = 0; y <= v.height; y++) g.fillRect(0, y * s, overlay.width, 1);
      }
      if (v.marks) v.marks(g, s);
    };
    v.show = function (image, keepScale) {
      const changed = image.width !== v.width || image.height !== v.height;
      v.width = image.width;
      v.height = image.height;
      canvas.width = image.width;
      canvas.height = image.height;
      canvas.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(image.data), image.width, image.height), 0, 0);
      if (changed && !keepScale) v.scale = v.fits();
      v.draw();
    };
    v.setScale = function (s, centre) {
      const old = v.scale;
      v.scale = Math.max(1, Math.min(kMaxScale, s));
      const cx = centre ? centre[0] : (viewport.scrollLeft + viewport.clientWidth / 2) / old;
      const cy = centre ? centre[1] : (viewport.scrollTop + viewport.clientHeight / 2) / old;
      v.draw();
      viewport.scrollLeft = cx * v.scale - viewport.clientWidth / 2;
      viewport.scrollTop = cy * v.scale - viewport.clientHeight / 2;
    };
    v.pixelAt = function (event) {
      const box = canvas.getBoundingClientRect();
      const x = Math.floor((event.clientX - box.left) / v.scale);
      const y = Math.floor((event.clientY - box.top) / v.scale);
      return x >= 0 && y >= 0 && x < v.width && y < v.height ? [x, y] : null;
    };
    zoomSelect.addEventListener('change', () => v.setScale(Number(zoomSelect.value)));
    viewport.addEventListener('wheel', (e) => {
      if (!e.ctrlKey && !e.altKey) return;
      e.preventDefault();
      v.setScale(v.scale + (e.deltaY < 0 ? 1 : -1), v.pixelAt(e) || undefined);
    }, { passive: false });
    let pan = null;
    viewport.addEventListener('pointerdown', (e) => {
      pan = { x: e.clientX, y: e.clientY, left: viewport.scrollLeft, top: viewport.scrollTop };
      viewport.classList.add('panning');
    });
    window.addEventListener('pointerup', () => { pan = null; viewport.classList.remove('panning'); });
    viewport.addEventListener('pointermove', (e) => {
      if (pan && e.buttons) {
        viewport.scrollLeft = pan.left - (e.clientX - pan.x);
        viewport.scrollTop = pan.top - (e.clientY - pan.y);
      }
      if (v.onHover) v.onHover(v.pixelAt(e), e);
    });
    viewport.addEventListener('pointerleave', () => { if (v.onHover) v.onHover(null); });
    v.centreOn = function (x, y) {
      viewport.scrollLeft = (x + 0.5) * v.scale - viewport.clientWidth / 2;
      viewport.scrollTop = (y + 0.5) * v.scale - viewport.clientHeight / 2;
    };
    return v;
  }

  const viewer = makeViewer($('viewport'), $('view-canvas'), $('view-overlay'), $('zoom'), (p) => describePixel(p));
  $('zoom-in').addEventListener('click', () => viewer.setScale(viewer.scale + 1));
  $('zoom-out').addEventListener('click', () => viewer.setScale(viewer.scale - 1));
  $('zoom-fit').addEventListener('click', () => viewer.setScale(viewer.fits()));

  // ---------------------------------------------------------------- views
  const kViews = [
    { id: 'preview', label: 'Preview' },
    { id: 'scene', label: 'In play (mock-up)' },
    { id: 'BG', label: 'Background' },
    { id: 'InnerBG', label: 'Inner background' },
    { id: 'PF', label: 'Playfield' },
  ];
  let currentView = 'preview';
  let marking = null;  // {role, wanted: Set of hex, x, y}
  for (const view of kViews) {
    const b = element('button', '', view.label);
    b.type = 'button';
    b.dataset.view = view.id;
    b.setAttribute('role', 'tab');
    b.addEventListener('click', () => { marking = null; $('marking').hidden = true; showView(view.id); });
    $('views').append(b);
  }

  // The picture of a view, or null.
  function viewPicture(id) {
    if (id === 'preview') return state.preview;
    if (id === 'scene') return state.scene;
    const p = state.pictures[id];
    return p && !p.refused ? { width: p.width, height: p.height, data: p.drawn } : null;
  }

  function showView(id, keepScale) {
    const changed = id !== currentView;
    currentView = id;
    if (changed) {
      $('hover').textContent = 'Hover a pixel to see its place, its colours, its region and its palette entry.';
      delete $('hover').dataset.x;
      delete $('hover').dataset.y;
    }
    for (const b of $('views').children) b.setAttribute('aria-selected', String(b.dataset.view === id));
    const picture = viewPicture(id);
    const notes = {
      preview: 'dravik-preview\'s picture: the screen, the 48 cells, the palettes and the settings as stored',
      scene: 'A mock-up, not the game: blocks of each kind on the inner background and the digits over the frame, drawn from this skin\'s own cells and palettes',
    };
    const p = state.pictures[id];
    $('view-note').textContent = notes[id] || (p ? p.name : '');
    $('view-note').className = id === 'scene' ? 'mockup' : 'name';
    if (!picture) {
      viewer.width = viewer.height = 0;
      $('view-canvas').width = $('view-canvas').height = 0;
      viewer.draw();
      return;
    }
    viewer.marks = marking && marking.role === id ? drawMarks : null;
    let shown = picture;
    if (viewer.marks) shown = markedPicture(picture, marking.wanted);
    viewer.show(shown, keepScale && !changed);
  }

  // The picture with every pixel not of one of `wanted`'s colours dimmed.
  function markedPicture(picture, wanted) {
    if (wanted.size === 0) return picture;
    const px = new Uint8ClampedArray(picture.data);
    let count = 0;
    for (let p = 0; p < px.length; p += 4) {
      if (wanted.has(hex(px[p], px[p + 1], px[p + 2]))) { count++; continue; }
      px[p] = px[p] / 4 + 96; px[p + 1] = px[p + 1] / 4 + 96; px[p + 2] = px[p + 2] / 4 + 96;
    }
    marking.count = count;
    return { width: picture.width, height: picture.height, data: px };
  }

  function drawMarks(g, s) {
    if (!marking || marking.x === undefined) return;
    g.strokeStyle = '#ff2a6d';
    g.lineWidth = 2;
    g.strokeRect(marking.x * s - 1, marking.y * s - 1, s + 2, s + 2);
    g.beginPath();
    g.arc((marking.x + 0.5) * s, (marking.y + 0.5) * s, Math.max(8, 3 * s), 0, 2 * Math.PI);
    g.stroke();
  }

  // ---------------------------------------------------------------- hovering
  // What the pixel (x, y) of the current view is: its place, its colour as
  // drawn and as the console shows it, its region, cell and palette entry.
  function pixelFacts(view, x, y) {
    const L = state.layout;
    const facts = { x, y };
    const [ix, iy, iw, ih] = L.inner;
    const inInner = (px, py) => px >= ix && px < ix + iw && py >= iy && py < iy + ih;
    let screen = null;   // the screen pixel this one becomes
    let cell = null;     // {sheet, name, region, palette} and the pixel in it
    if (view === 'preview' || view === 'scene') {
      const picture = viewPicture(view);
      const i = 4 * (y * picture.width + x);
      facts.shown = [picture.data[i], picture.data[i + 1], picture.data[i + 2]];
      if (x < L.screen[0] && y < L.screen[1]) {
        screen = [x, y];
        facts.region = L.regions[inInner(x, y) ? 1 : 0].name;
        if (view === 'scene') facts.note = 'a mock-up: blocks may cover this pixel';
      } else if (view === 'preview') {
        const [cx, cy, pitch] = L.preview.cells;
        const n = Math.floor((x - cx) / pitch) + 16 * Math.floor((y - cy) / pitch);
        const dx = (x - cx) % pitch;
        const dy = (y - cy) % pitch;
        if (x >= cx && y >= cy && dx < L.cell && dy < L.cell && n >= 0 && n < 48) {
          const entry = L.cells.find((c) => c.sheet === n);
          cell = { sheet: n, name: entry ? entry.name : 'unused', region: entry ? entry.region : -1, palette: entry ? entry.palette : -1, x: dx, y: dy };
          facts.where = 'sheet cell ' + n;
        }
      }
    } else {
      const p = state.pictures[view];
      const i = 4 * (y * p.width + x);
      facts.drawn = p.drawn[i + 3] === 0 ? null : [p.drawn[i], p.drawn[i + 1], p.drawn[i + 2]];
      facts.shown = p.drawn[i + 3] === 0 ? null : [p.shown[i], p.shown[i + 1], p.shown[i + 2]];
      // A 240x160 inner background or playfield is trimmed to its inner area.
      const full = p.width === L.screen[0] && p.height === L.screen[1];
      const tx = view !== 'BG' && full ? x - ix : x;
      const ty = view !== 'BG' && full ? y - iy : y;
      const inside = tx >= 0 && ty >= 0 && tx < iw && ty < ih;
      if (view === 'BG') {
        if (inInner(x, y)) {
          const ownInner = state.pictures.InnerBG && valueOf($('description').value, 'InnerBG') !== null;
          facts.region = ownInner ? 'inner area: covered by the inner background, not used' : L.regions[1].name + ' (no InnerBG: taken from here)';
          if (!ownInner) screen = [x, y];
        } else {
          facts.region = L.regions[0].name;
          screen = [x, y];
        }
      } else if (!inside) {
        facts.region = 'outside the inner area: trimmed away';
      } else if (view === 'InnerBG') {
        facts.region = L.regions[1].name;
        screen = [tx + ix, ty + iy];
      } else {
        const column = Math.floor(tx / L.cell);
        const row = Math.floor(ty / L.cell);
        const entry = L.cells[row * L.grid[0] + column];
        facts.where = `grid cell (${column}, ${row})`;
        if (entry.sheet < 0) facts.region = 'a cell the game never reads';
        else cell = { sheet: entry.sheet, name: entry.name, region: entry.region, palette: entry.palette, x: tx % L.cell, y: ty % L.cell };
      }
    }
    const s = state.inspected;
    if (screen && s) {
      const i = screen[1] * L.screen[0] + screen[0];
      facts.entry = { palette: s.palette[i], index: s.index[i] };
    }
    if (cell) {
      facts.cell = cell.name + ' (sheet cell ' + cell.sheet + ')';
      if (cell.region >= 0) facts.region = L.regions[cell.region].name;
      else facts.region = 'none: copies the top-left cell';
      if (s && cell.palette >= 0) facts.entry = { palette: cell.palette, index: s.cells[cell.sheet * 144 + cell.y * L.cell + cell.x] };
    }
    if (facts.entry && s) {
      const j = 4 * (16 * facts.entry.palette + facts.entry.index);
      facts.entry.color = [s.palettes[j], s.palettes[j + 1], s.palettes[j + 2]];
      facts.entry.transparent = facts.entry.palette >= 2 && facts.entry.index === 0;
    }
    return facts;
  }

  function describePixel(p) {
    const out = $('hover');
    if (!p || !state.layout || !viewPicture(currentView)) return;
    const f = pixelFacts(currentView, p[0], p[1]);
    out.textContent = '';
    const add = (t) => out.append(document.createTextNode(t));
    const swatch = (c) => {
      const s = element('span', 'swatch');
      s.style.background = hex(c[0], c[1], c[2]);
      out.append(s);
    };
    add(`(${f.x}, ${f.y})`);
    if (f.drawn !== undefined) {
      add('  drawn ');
      if (f.drawn) { swatch(f.drawn); add(hex(...f.drawn)); } else add('transparent');
    }
    if (f.shown) { add('  console '); swatch(f.shown); add(hex(...f.shown)); }
    add(' ');
    out.append(element('br'));
    add(f.region ? 'region: ' + f.region : '');
    if (f.where) add('  ' + f.where);
    if (f.cell) add('  cell: ' + f.cell);
    if (f.entry) {
      const names = state.layout.regions;
      add(`  palette ${f.entry.palette} (${names[f.entry.palette].short}) entry ${f.entry.index} `);
      if (f.entry.transparent) add('(transparent)');
      else { swatch(f.entry.color); add(hex(...f.entry.color)); }
    } else if (!state.inspected) add('  (no skin file: no palette entry)');
    if (f.note) add('  ' + f.note);
    out.dataset.x = String(f.x);
    out.dataset.y = String(f.y);
  }

  // ---------------------------------------------------------------- slots
  function buildSlots() {
    const into = $('slots');
    into.textContent = '';
    for (const role of kRoles) {
      const slot = element('div', 'slot');
      slot.dataset.role = role.key;
      const head = element('header');
      head.append(element('span', 'role', role.label), element('span', 'name', role.size), element('span', 'file'));
      const open = element('label', 'button', 'Open…');
      const input = element('input');
      input.type = 'file';
      input.hidden = true;
      input.dataset.role = role.key;
      input.addEventListener('change', (e) => { if (e.target.files.length) openIntoSlot(role.key, e.target.files[0]); e.target.value = ''; });
      open.append(input);
      head.append(open);
      const picture = element('div', 'picture');
      picture.addEventListener('click', () => { if (state.pictures[role.key] && !state.pictures[role.key].refused) { marking = null; showView(role.key); } });
      slot.append(head, picture, element('p', 'state'));
      slot.addEventListener('dragover', (e) => { e.preventDefault(); slot.classList.add('over'); });
      slot.addEventListener('dragleave', () => slot.classList.remove('over'));
      slot.addEventListener('drop', (e) => {
        e.preventDefault();
        e.stopPropagation();
        slot.classList.remove('over');
        hideDrop();
        const files = e.dataTransfer ? Array.from(e.dataTransfer.files) : [];
        if (files.length === 1) openIntoSlot(role.key, files[0]);
        else if (files.length > 1) openFiles(files);
      });
      into.append(slot);
    }
  }

  // Decodes the image each key names and shows it on its slot, or why not.
  async function showSlots() {
    const d = $('description').value;
    const pictures = {};
    await Promise.all(kRoles.map(async (role) => {
      const name = valueOf(d, role.key);
      if (name === null) return;
      const given = state.files[name] !== undefined ? { [name]: state.files[name] } : {};
      const r = await dravik.pixels(given, name);
      pictures[role.key] = r.status === 0 ? { name, width: r.width, height: r.height, drawn: r.drawn, shown: r.shown }
        : { name, refused: r.messages.trim().split('\n') };
    }));
    state.pictures = pictures;
    for (const slot of $('slots').children) {
      const role = slot.dataset.role;
      const p = pictures[role];
      const picture = slot.querySelector('.picture');
      const stateLine = slot.querySelector('.state');
      picture.textContent = '';
      stateLine.textContent = '';
      slot.classList.toggle('refused', !!(p && p.refused));
      slot.querySelector('.file').textContent = p ? p.name : '';
      if (!p) {
        stateLine.textContent = role === 'InnerBG' ? 'Not named: the inner area of the background is used. Open or drop an image here to give one.'
          : 'Not named yet. Open or drop an image here.';
      } else if (p.refused) {
        stateLine.append(document.createTextNode('Refused: ' + p.refused[0]));
        stateLine.append(element('span', 'advice', p.refused[1] || ''));
      } else {
        const c = element('canvas', 'checker');
        c.width = p.width;
        c.height = p.height;
        c.style.width = p.width + 'px';
        c.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(p.drawn), p.width, p.height), 0, 0);
        picture.append(c);
        stateLine.textContent = `${p.width}×${p.height}, shown at 1x; click to inspect it`;
      }
    }
  }

  // ---------------------------------------------------------------- form
  function buildForm() {
    const form = $('settings');
    form.textContent = '';
    const d = $('description').value;
    for (const [key, label, section] of kSettingKeys) {
      const row = element('label', 'setting');
      const input = element('input');
      input.name = key;
      input.value = valueOf(d, key) || '';
      input.placeholder = key;
      input.addEventListener('input', () => {
        // A field of a form that a newer description replaced says nothing.
        if (!input.isConnected) return;
        editStarted = performance.now();
        $('description').value = withValue($('description').value, key, input.value.trim(), section);
        showLines();
        refresh();
      });
      const stored = element('output');
      stored.dataset.key = key;
      row.append(element('span', '', label), input, stored);
      form.append(row);
    }
    showStored();
  }

  function syncForm() {
    const d = $('description').value;
    for (const input of $('settings').querySelectorAll('input')) {
      if (document.activeElement !== input) input.value = valueOf(d, input.name) || '';
    }
  }

  function showStored() {
    for (const out of $('settings').querySelectorAll('output')) {
      const word = kStoredLine[out.dataset.key];
      const line = word ? state.stored.find((l) => l.startsWith(word)) : null;
      out.textContent = line ? line.slice(word.length).trim() : '';
    }
  }

  // ---------------------------------------------------------------- editor
  const kLineHeight = 16;
  let markedLines = null;
  function showLines() {
    const count = $('description').value.split('\n').length;
    const gutter = $('gutter');
    gutter.textContent = '';
    for (let i = 1; i <= count; i++) {
      const n = element('div', markedLines && i >= markedLines[0] && i <= markedLines[1] ? 'marked' : '', String(i));
      gutter.append(n);
    }
    gutter.scrollTop = $('description').scrollTop;
    placeLineMark();
  }
  function placeLineMark() {
    const mark = $('line-mark');
    if (!markedLines) { mark.hidden = true; return; }
    mark.hidden = false;
    mark.style.top = (4 + (markedLines[0] - 1) * kLineHeight - $('description').scrollTop) + 'px';
    mark.style.height = ((markedLines[1] - markedLines[0] + 1) * kLineHeight) + 'px';
  }
  function markLines(first, last) {
    markedLines = [first, last || first];
    const area = $('description');
    const lines = area.value.split('\n');
    let start = 0;
    for (let i = 0; i < first - 1 && i < lines.length; i++) start += lines[i].length + 1;
    let end = start;
    for (let i = first - 1; i < (last || first) && i < lines.length; i++) end += lines[i].length + 1;
    area.focus({ preventScroll: true });
    area.setSelectionRange(start, Math.max(start, end - 1));
    area.scrollTop = Math.max(0, (first - 3) * kLineHeight);
    area.scrollIntoView({ block: 'nearest' });
    showLines();
  }
  $('description').addEventListener('scroll', () => { $('gutter').scrollTop = $('description').scrollTop; placeLineMark(); });

  // ---------------------------------------------------------------- runs
  function sourceFiles() {
    const files = Object.assign({}, state.files);
    files[state.description] = bytesOf($('description').value);
    return files;
  }

  let editStarted = null;
  let running = false;
  let again = false;
  // Compiles and redraws; an edit while a run is on starts one more run
  // when it ends, so the last edit is always the one shown.
  // Resolves when the last run has ended.
  let loop = Promise.resolve();
  function refresh() {
    if (!state.description) return loop;
    if (running) { again = true; return loop; }
    running = true;
    loop = (async () => {
      try {
        do {
          again = false;
          await refreshOnce();
        } while (again);
      } finally {
        running = false;
      }
    })();
    return loop;
  }

  async function refreshOnce() {
    const generation = ++state.generation;
    const started = editStarted;
    editStarted = null;
    const files = sourceFiles();
    const compiled = await dravik.compile(files, state.description);
    state.skin = compiled.skin;
    $('download-skin').disabled = !state.skin;
    $('download-palettes').disabled = !state.skin;
    $('download-sources').disabled = false;
    $('run-fit').disabled = false;
    setMessages($('messages'), compiled.messages, compiled.status !== 0);
    state.preview = state.skin ? await dravik.previewPixels(state.skin) : null;
    if (currentView === 'preview') showView('preview', true);
    if (started !== null) {
      state.timings.push(performance.now() - started);
      document.body.dataset.redrawn = String(state.timings.length);
    }
    const [checked, settings, inspected, scene] = await Promise.all([
      dravik.check(files, state.description),
      state.skin ? dravik.run('studio-settings', { 'skin.Quilx': state.skin }, ['skin.Quilx']) : null,
      state.skin ? dravik.inspect(state.skin) : null,
      state.skin ? dravik.scene(state.skin) : null,
    ]);
    state.inspected = inspected;
    state.scene = scene;
    state.stored = settings && settings.status === 0 ? settings.messages.split('\n') : [];
    showStored();
    state.findings = checked.findings ? checked.findings.findings : [];
    showFindings(checked);
    if (currentView !== 'preview') showView(currentView, true);
    document.body.dataset.ready = String(generation);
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
    list.scrollTop = 0;
    if (!checked.findings) {
      setMessages($('messages'), checked.messages, true);
      $('verdict').textContent = '';
      return;
    }
    const v = checked.findings.verdict;
    $('verdict').textContent = (v.compiles ? 'dravik compiles this skin' : 'dravik would fail') +
      ` — ${v.errors} error${v.errors === 1 ? '' : 's'}, ${v.warnings} warning${v.warnings === 1 ? '' : 's'}`;
    state.findings.forEach((f, i) => {
      const item = element('li', 'finding ' + f.severity);
      item.tabIndex = 0;
      item.dataset.index = String(i);
      item.append(element('span', 'severity', f.severity), element('span', 'place', place(f)), element('span', 'text', f.text));
      item.addEventListener('click', () => selectFinding(i));
      item.addEventListener('keydown', (e) => { if (e.key === 'Enter') selectFinding(i); });
      list.append(item);
    });
  }

  // A finding leads to its place: the lines of the description it is
  // about, or its image with every pixel of its colours kept, the rest
  // dimmed, and its first pixel ringed.
  function selectFinding(i) {
    const f = state.findings[i];
    for (const li of $('findings').children) li.classList.toggle('selected', li.dataset.index === String(i));
    markedLines = null;
    if (f.line) markLines(f.line, f.last_line);
    else showLines();
    const role = kRoles.find((r) => state.pictures[r.key] && !state.pictures[r.key].refused && state.pictures[r.key].name === f.file);
    if (!role) {
      marking = null;
      showView(currentView, true);
      $('marking').hidden = !f.line;
      $('marking-title').textContent = f.line ? `${f.file}: line ${f.line}${f.last_line && f.last_line !== f.line ? '-' + f.last_line : ''} marked in the description` : '';
      return;
    }
    const wanted = new Set((f.colors || []).filter((c) => c.startsWith('#')).map((c) => c.slice(0, 7).toUpperCase()));
    marking = { role: role.key, wanted, x: f.x, y: f.y, count: 0 };
    showView(role.key);
    if (f.x !== undefined) viewer.centreOn(f.x, f.y);
    $('marking-title').textContent = f.file + (wanted.size ? ` — ${marking.count} pixel${marking.count === 1 ? '' : 's'} of ${[...wanted].join(', ')}` : '') +
      (f.x !== undefined ? ` — (${f.x}, ${f.y}) ringed` : '');
    $('marking').hidden = false;
  }

  // ---------------------------------------------------------------- opening
  function readable(f) {
    return f.size > 20 * 1024 * 1024 ? Promise.resolve(f) : f.arrayBuffer().then((b) => new Uint8Array(b));
  }

  function newDescription() {
    state.description = 'skin.ini';
    $('description-name').textContent = state.description;
    $('description').value = '';
  }

  // A name for `name` that no other key's file has, so that one image never
  // replaces another's bytes.
  function freeName(name, key) {
    const d = $('description').value;
    const others = kRoles.filter((r) => r.key !== key).map((r) => valueOf(d, r.key));
    if (!others.includes(name)) return name;
    return key.toLowerCase() + '-' + name;
  }

  // Puts one image into one slot: the file is added and the slot's key
  // names it; nothing else changes.
  async function setImage(key, name, bytes) {
    if (!state.description) newDescription();
    const stored = freeName(name, key);
    const old = valueOf($('description').value, key);
    state.files[stored] = bytes;
    $('description').value = withValue($('description').value, key, stored, 'Skin');
    const d = $('description').value;
    if (old && old !== stored && !kRoles.some((r) => valueOf(d, r.key) === old)) delete state.files[old];
  }

  async function openIntoSlot(key, file) {
    if (/\.ini$/i.test(file.name) || /\.quilx$/i.test(file.name)) { openFiles([file]); return; }
    await setImage(key, file.name, await readable(file));
    afterSourcesChanged();
  }

  function afterSourcesChanged() {
    $('description-name').textContent = state.description;
    marking = null;
    markedLines = null;
    buildForm();
    showLines();
    showSlots().then(() => { if (currentView !== 'preview' && currentView !== 'scene') showView(currentView); });
    refresh();
  }

  // The key an image's name says it is for, or null when it does not say
  // (or says more than one).
  function keyFromName(name) {
    const said = kRoles.filter((r) => r.words.test(baseName(name)));
    if (said.length === 2 && said.some((r) => r.key === 'InnerBG')) return 'InnerBG';  // "inner_bg"
    return said.length === 1 ? said[0].key : null;
  }

  // Asks which slot each image goes to; resolves to {name: key} (keys may
  // be '' for an image left out), or null when cancelled.
  function askRoles(names, guesses) {
    const dialog = $('assign');
    const rows = $('assign-rows');
    rows.textContent = '';
    for (const name of names) {
      const row = element('label', 'assign-row');
      const select = element('select');
      select.dataset.name = name;
      select.append(new Option('— leave out —', ''));
      for (const r of kRoles) select.append(new Option(r.label, r.key));
      select.value = guesses[name] || '';
      row.append(element('span', '', name), select);
      rows.append(row);
    }
    return new Promise((resolve) => {
      dialog.addEventListener('close', function done() {
        dialog.removeEventListener('close', done);
        if (dialog.returnValue !== 'ok') { resolve(null); return; }
        const out = {};
        for (const s of rows.querySelectorAll('select')) out[s.dataset.name] = s.value;
        resolve(out);
      });
      dialog.returnValue = '';
      dialog.showModal();
    });
  }

  async function openFiles(list) {
    const files = Array.from(list);
    const skin = files.find((f) => /\.quilx$/i.test(f.name));
    if (skin) { await openSkin(skin); return; }
    const descriptionFile = files.find((f) => /\.ini$/i.test(f.name));
    const images = files.filter((f) => f !== descriptionFile);
    const given = {};
    for (const f of images) given[f.name] = await readable(f);
    if (descriptionFile) {
      // A description with its images: the images it names are its own; any
      // other image goes where its name says, or where the artist says.
      const d = text(await readable(descriptionFile));
      const named = new Set(kRoles.map((r) => valueOf(d, r.key)).filter((n) => n !== null));
      const others = Object.keys(given).filter((n) => !named.has(n) && kImageName.test(n));
      const files2 = {};
      for (const n of Object.keys(given)) if (named.has(n) || !kImageName.test(n)) files2[n] = given[n];
      load(files2, descriptionFile.name, d, '');
      if (others.length) await assignImages(others, given);
      return;
    }
    await assignImages(Object.keys(given), given);
  }

  // Images without a description: each to the slot its name says; when a
  // name does not say, or two say the same slot, the artist chooses.
  async function assignImages(names, given) {
    const guesses = {};
    for (const n of names) guesses[n] = keyFromName(n);
    const keys = Object.values(guesses);
    const clear = keys.every((k) => k !== null) && new Set(keys).size === keys.length;
    let chosen = guesses;
    if (!clear) {
      chosen = await askRoles(names, guesses);
      if (!chosen) return;
    }
    const taken = new Map();
    const leftOut = [];
    for (const n of names) {
      const key = chosen[n];
      if (!key) continue;
      if (taken.has(key)) {
        leftOut.push(`${n} is left out: ${kRoles.find((r) => r.key === key).label} was chosen for ${taken.get(key)} too.`);
        continue;
      }
      taken.set(key, n);
      await setImage(key, n, given[n]);
    }
    if (taken.size) afterSourcesChanged();
    if (leftOut.length) noteAfterRefresh(leftOut.join('\n') + '\n');
  }

  // Shows `notes` above the view once the refresh under way has ended.
  function noteAfterRefresh(notes) {
    loop.then(() => setMessages($('messages'), notes, false));
  }

  async function openDescription(file) {
    const d = text(await readable(file));
    // The images already open stay, for the names the new description gives.
    load(Object.assign({}, state.files), file.name, d, '');
  }

  async function openSkin(file) {
    const bytes = await readable(file);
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
    discardFit();
    $('description').value = descriptionText;
    afterSourcesChanged();
    if (notes) noteAfterRefresh(notes);
  }

  // ---------------------------------------------------------------- fit
  const fitViewer = makeViewer($('fit-viewport'), $('fit-before'), null, $('fit-zoom'), (p) => {
    const out = $('fit-hover');
    if (!p || !fitRole) return;
    const [before, after] = fitPair(fitRole);
    const at = (pic) => {
      if (!pic || p[0] >= pic.width || p[1] >= pic.height) return '—';
      const i = 4 * (p[1] * pic.width + p[0]);
      return pic.drawn[i + 3] === 0 ? 'transparent' : hex(pic.drawn[i], pic.drawn[i + 1], pic.drawn[i + 2]);
    };
    out.textContent = `(${p[0]}, ${p[1]})  before ${at(before)}  after ${at(after)}`;
  });
  fitViewer.extras = [$('fit-after')];
  fitViewer.onDraw = () => placeSplit();
  let fitRole = null;
  function fitPair(key) { return [state.pictures[key], state.fitted ? state.fitted.pictures[key] : null]; }

  function drawFitCompare() {
    const [before, after] = fitPair(fitRole);
    const base = after || before;
    if (!base || base.refused) return;
    const blank = (p) => (p && !p.refused && p.width === base.width && p.height === base.height ? p.drawn : new Uint8ClampedArray(base.width * base.height * 4));
    fitViewer.show({ width: base.width, height: base.height, data: blank(before) }, true);
    const a = $('fit-after');
    a.width = base.width;
    a.height = base.height;
    a.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(blank(after)), base.width, base.height), 0, 0);
    fitViewer.draw();
  }
  // The after picture shows right of the split, the before picture left.
  function placeSplit() {
    const share = Number($('fit-split').value) / 100;
    const w = fitViewer.width * fitViewer.scale;
    const left = Math.round(w * share / fitViewer.scale) * fitViewer.scale;
    $('fit-after').style.clipPath = `inset(0 0 0 ${left}px)`;
    $('fit-line').style.left = (left - 1) + 'px';
  }
  $('fit-split').addEventListener('input', placeSplit);

  function showFitRoles() {
    const tabs = $('fit-roles');
    tabs.textContent = '';
    for (const role of kRoles) {
      const [before, after] = fitPair(role.key);
      if (!after && !before) continue;
      const b = element('button', '', role.label);
      b.type = 'button';
      b.dataset.role = role.key;
      b.setAttribute('aria-selected', String(role.key === fitRole));
      b.addEventListener('click', () => {
        fitRole = role.key;
        for (const t of tabs.children) t.setAttribute('aria-selected', String(t.dataset.role === fitRole));
        fitViewer.width = 0;
        drawFitCompare();
        fitViewer.setScale(fitViewer.fits());
        placeSplit();
      });
      tabs.append(b);
    }
  }

  async function runFit() {
    $('run-fit').disabled = true;
    setMessages($('fit-messages'), 'Fitting…', false);
    const files = sourceFiles();
    const asked = askedColors(files);
    const r = await dravik.fit(files, state.description, { dither: $('dither').value, alphaThreshold: $('alpha-row').hidden ? undefined : $('alpha-threshold').value.trim(),
      palettes: asked.palettes, keeps: asked.keeps });
    $('run-fit').disabled = false;
    if (r.status !== 0) {
      // The previous fit goes; the program's message stays.
      discardFit();
      setMessages($('fit-messages'), r.messages, true);
      return;
    }
    setMessages($('fit-messages'), r.messages, false);
    const description = Object.keys(r.fitted).find((n) => /\.ini$/i.test(n));
    const d = text(r.fitted[description]);
    const pictures = {};
    // Paired by role: the fitted description names each key's new image.
    for (const role of kRoles) {
      const name = valueOf(d, role.key);
      if (name === null || !r.fitted[name]) continue;
      const p = await dravik.pixels({ [name]: r.fitted[name] }, name);
      if (p.status === 0) pictures[role.key] = { name, width: p.width, height: p.height, drawn: p.drawn, shown: p.shown };
    }
    state.fitted = { files: r.fitted, description, pictures };
    fitRole = kRoles.map((x) => x.key).find((k) => pictures[k]) || 'BG';
    $('fit').hidden = false;
    $('fit-note').textContent = 'dither ' + $('dither').value + '; drag the slider: before on the left, after on the right';
    showFitRoles();
    fitViewer.width = 0;
    drawFitCompare();
    fitViewer.setScale(fitViewer.fits());
    placeSplit();
    document.body.dataset.fitted = String(++state.generation);
  }

  // The palette files chosen in the fit panel, added to `files` under their
  // own names (under colours/ when a source file has the name), as
  // dravik-fit's --palette and --keep take them.
  function askedColors(files) {
    const place = (file) => {
      let name = file.name.replace(/[\/]/g, '_');
      if (files[name] !== undefined) name = 'colours/' + name;
      files[name] = file;
      return name;
    };
    const palette = $('fit-palette').files[0];
    const keep = $('fit-keep-colors').files[0];
    const region = $('fit-palette-region').value;
    return {
      palettes: palette ? [{ file: place(palette), region: region || undefined }] : [],
      keeps: keep ? [place(keep)] : [],
    };
  }
  function showAskedColors() {
    $('fit-clear-colors').disabled = !$('fit-palette').files.length && !$('fit-keep-colors').files.length;
  }
  function clearAskedColors() {
    $('fit-palette').value = '';
    $('fit-keep-colors').value = '';
    showAskedColors();
  }
  function fillRegionChoice(layout) {
    const select = $('fit-palette-region');
    for (const region of layout.regions) {
      const o = document.createElement('option');
      o.value = region.name.toLowerCase().replace(/[ _]/g, '-');
      o.textContent = region.name;
      select.append(o);
    }
  }

  // Every region's palette of the current skin, as dravik-preview
  // --palettes writes them, in one zip; a refusal shows the program's words.
  async function downloadPalettes() {
    if (!state.skin) return;
    const skinName = baseName(state.description) + '.Quilx';
    const r = await dravik.palettes({ [skinName]: state.skin }, skinName);
    if (r.status !== 0 || Object.keys(r.palettes).length === 0) {
      setMessages($('messages'), r.messages, true);
      return;
    }
    download(makeZip(r.palettes), baseName(state.description) + '-palettes.zip', 'application/zip');
  }

  function keepFit() {
    const files = Object.assign({}, state.fitted.files);
    const description = state.fitted.description;
    const d = text(files[description]);
    delete files[description];
    load(files, description, d, '');
  }

  function discardFit() {
    state.fitted = null;
    $('fit').hidden = true;
    setMessages($('fit-messages'), '', false);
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
  $('open-description').addEventListener('change', (e) => { if (e.target.files.length) openDescription(e.target.files[0]); e.target.value = ''; });
  $('example').addEventListener('click', openExample);
  $('description').addEventListener('input', () => {
    editStarted = performance.now();
    if (!state.description) newDescription();
    markedLines = null;
    showLines();
    syncForm();
    refresh();
    clearTimeout(slotsTimer);
    slotsTimer = setTimeout(showSlots, 150);
  });
  let slotsTimer = null;
  $('run-fit').addEventListener('click', runFit);
  $('fit-palette').addEventListener('change', showAskedColors);
  $('fit-keep-colors').addEventListener('change', showAskedColors);
  $('fit-clear-colors').addEventListener('click', clearAskedColors);
  $('download-palettes').addEventListener('click', downloadPalettes);
  $('fit-keep').addEventListener('click', keepFit);
  $('fit-discard').addEventListener('click', discardFit);
  $('fit-download').addEventListener('click', () => download(makeZip(state.fitted.files), baseName(state.description) + '-fitted.zip', 'application/zip'));
  $('download-skin').addEventListener('click', () => download(state.skin, baseName(state.description) + '.Quilx', 'application/octet-stream'));
  $('download-sources').addEventListener('click', () => download(makeZip(sourceFilesReadable()), baseName(state.description) + '.zip', 'application/zip'));
  function sourceFilesReadable() {
    const out = {};
    for (const [n, b] of Object.entries(sourceFiles())) if (b instanceof Uint8Array) out[n] = b;
    return out;
  }

  let dragDepth = 0;
  function hideDrop() { dragDepth = 0; $('drop').hidden = true; }
  document.addEventListener('dragenter', (e) => { e.preventDefault(); dragDepth++; $('drop').hidden = false; });
  document.addEventListener('dragleave', () => { if (--dragDepth <= 0) hideDrop(); });
  document.addEventListener('dragover', (e) => e.preventDefault());
  document.addEventListener('drop', (e) => {
    e.preventDefault();
    hideDrop();
    if (e.dataTransfer && e.dataTransfer.files.length) openFiles(e.dataTransfer.files);
  });

  buildSlots();
  buildForm();
  showLines();
  showView('preview');
  showSlots();
  dravik.layout().then((l) => { state.layout = l; fillRegionChoice(l); });
  // The alpha threshold is offered when this dravik-fit takes it.
  dravik.run('dravik-fit', {}, ['--help']).then((r) => { $('alpha-row').hidden = !/--alpha-threshold/.test(r.messages); });
})();
