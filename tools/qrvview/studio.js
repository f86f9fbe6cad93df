// The studio's script, inline in pages written with the WebAssembly module.
// Every format operation is the module's (the suite's own library): the
// script only moves bytes between the page and the module, and draws. Bytes
// from an archive reach the page only as text nodes, attribute values and
// canvas pixels, never as markup. Outside a page (no document) it hands its
// pure functions to whoever loaded it, for their tests.
(function () {
  'use strict';
  var ROW_HEIGHT = 28;      // a table row, as studio.css draws it
  var ROWS_BEYOND = 12;     // rows drawn above and below the visible ones
  var THUMB = 96;           // a thumbnail's box, in CSS pixels
  var HEX_BYTES = 256;      // bytes a hex view shows
  var TEXT_BYTES = 256 * 1024;  // bytes a text view shows
  var MAX_ZOOM = 16;

  function el(tag, cls, text) {
    var e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
    return e;
  }
  function bytesOf(base64) {
    var s = atob(base64), a = new Uint8Array(s.length);
    for (var i = 0; i < s.length; ++i) a[i] = s.charCodeAt(i);
    return a;
  }
  // Type codes and names in the listing carry bytes as code points 0-255;
  // shown as the UTF-8 they are.
  function shown(s) {
    var a = new Uint8Array(s.length);
    for (var i = 0; i < s.length; ++i) a[i] = s.charCodeAt(i) & 255;
    return new TextDecoder('utf-8').decode(a);
  }
  function baseName(path) {
    return path.replace(/^.*[\\/]/, '');
  }
  function hexId(id) {
    return '$' + ('0000000' + (id >>> 0).toString(16).toUpperCase()).slice(-8);
  }
  // The classic hex view of the first bytes: offset, sixteen bytes, the
  // printable ones as characters.
  function hexView(bytes, limit) {
    var n = Math.min(bytes.length, limit), out = '';
    for (var line = 0; line < n; line += 16) {
      var chars = '';
      out += ('0000000' + line.toString(16)).slice(-8) + ' ';
      for (var k = 0; k < 16; ++k) {
        if (k === 8) out += ' ';
        if (line + k < n) {
          var c = bytes[line + k];
          out += ' ' + (c < 16 ? '0' : '') + c.toString(16);
          chars += c >= 0x20 && c <= 0x7e ? String.fromCharCode(c) : '.';
        } else {
          out += '   ';
        }
      }
      out += '  |' + chars + '|\n';
    }
    return out;
  }
  // Whether bytes read as text: valid UTF-8 without control characters
  // other than tab, line feed, form feed and carriage return.
  function isText(bytes) {
    if (!bytes.length) return false;
    var s;
    try { s = new TextDecoder('utf-8', {fatal: true}).decode(bytes); } catch (e) { return false; }
    return !/[\u0000-\u0008\u000b\u000e-\u001f\u007f]/.test(s);
  }
  // A picture of w x h fitted into a box: the scale, never above `most`.
  function fitScale(w, h, boxW, boxH, most) {
    if (w <= 0 || h <= 0) return 1;
    return Math.max(Math.min(boxW / w, boxH / h, most), 1 / 64);
  }
  // The key an edit is known by: type and ID.
  function keyOf(type, id) { return type + '\u0000' + (id >>> 0); }

  // The pending operations of an archive, in order, at most one per
  // resource: replacing an added resource changes the add, deleting it drops
  // it, and reverting forgets what was done to a resource.
  function Changes() {
    this.list = [];
  }
  Changes.prototype.find = function (key) {
    for (var i = 0; i < this.list.length; ++i) if (this.list[i].key === key) return i;
    return -1;
  };
  Changes.prototype.of = function (key) {
    var i = this.find(key);
    return i < 0 ? null : this.list[i];
  };
  Changes.prototype.replace = function (type, id, name, bytes) {
    var key = keyOf(type, id), i = this.find(key);
    if (i >= 0 && this.list[i].op !== 'delete') {
      this.list[i] = {op: this.list[i].op, key: key, type: type, id: id, name: name, bytes: bytes};
    } else {
      if (i >= 0) this.list.splice(i, 1);
      this.list.push({op: 'replace', key: key, type: type, id: id, name: name, bytes: bytes});
    }
  };
  Changes.prototype.add = function (type, id, name, bytes) {
    this.list.push({op: 'add', key: keyOf(type, id), type: type, id: id, name: name, bytes: bytes});
  };
  Changes.prototype.remove = function (type, id) {
    var key = keyOf(type, id), i = this.find(key);
    var added = i >= 0 && this.list[i].op === 'add';
    if (i >= 0) this.list.splice(i, 1);
    if (!added) this.list.push({op: 'delete', key: key, type: type, id: id});
  };
  Changes.prototype.revert = function (key) {
    var i = this.find(key);
    if (i >= 0) this.list.splice(i, 1);
  };
  Changes.prototype.copy = function () {
    var c = new Changes();
    c.list = this.list.slice();
    return c;
  };

  // The module's C API, with bytes and strings moved in and out.
  function Module(M) {
    var api = this;
    function take(r) {
      if (!r) throw new Error('The studio ran out of memory.');
      var p = M._qrv_studio_result_data(r), n = M._qrv_studio_result_size(r);
      var out = {
        status: M._qrv_studio_result_status(r), handle: M._qrv_studio_result_handle(r),
        messages: M.UTF8ToString(M._qrv_studio_result_messages(r)),
        width: M._qrv_studio_result_width(r), height: M._qrv_studio_result_height(r),
        offsetX: M._qrv_studio_result_offset_x(r), offsetY: M._qrv_studio_result_offset_y(r),
        colors: M._qrv_studio_result_colors(r), data: M.HEAPU8.slice(p, p + n)
      };
      M._qrv_studio_result_free(r);
      return out;
    }
    function put(bytes) {
      var p = M._qrv_studio_alloc(bytes.length);
      if (!p) throw new Error('The studio ran out of memory.');
      M.HEAPU8.set(bytes, p);
      return p;
    }
    function utf8(s) {
      var n = M.lengthBytesUTF8(s) + 1, p = M._qrv_studio_alloc(n);
      if (!p) throw new Error('The studio ran out of memory.');
      M.stringToUTF8(s, p, n);
      return p;
    }
    // A type code's own bytes (code points 0-255), zero-terminated.
    function bytesZ(s) {
      var a = new Uint8Array(s.length + 1);
      for (var i = 0; i < s.length; ++i) a[i] = s.charCodeAt(i) & 255;
      return put(a);
    }
    function call(held, f) {
      try { return take(f()); } finally { held.forEach(function (p) { M._qrv_studio_free(p); }); }
    }
    var root = utf8('/studio'), INCOMING = '/studio/incoming', ENTRY_SIZE = 24;
    if (M._qrv_studio_init(root) !== 0) throw new Error('The studio cannot make its workspace.');
    M._qrv_studio_free(root);

    // The archive's bytes go to the module's file system as they are (the
    // file holds the page's own array, nothing is copied), and the module
    // opens that file.
    api.open = function (name, bytes, overlap) {
      M.FS.writeFile(INCOMING, bytes, {canOwn: true});
      var n = utf8(name), p = utf8(INCOMING);
      return call([n, p], function () { return M._qrv_studio_open_file(n, p, overlap ? 1 : 0); });
    };
    api.close = function (handle) { if (handle) M._qrv_studio_close(handle); };
    api.resource = function (h, i) { return take(M._qrv_studio_resource(h, i)); };
    api.flags = function (h) { return take(M._qrv_studio_flags(h)); };
    // The table of an open archive as the listing's entries (qrvdir -j
    // names their fields the same way).
    api.entries = function (h) {
      var r = take(M._qrv_studio_entries(h)), list = [];
      if (r.status) return list;
      var d = new DataView(r.data.buffer, r.data.byteOffset, r.data.byteLength);
      for (var at = 0; at + ENTRY_SIZE <= r.data.byteLength; at += ENTRY_SIZE) {
        var type = '';
        for (var k = 0; k < 4; ++k) {
          var b = d.getUint8(at + 12 + k);
          if (!b) break;
          type += String.fromCharCode(b);
        }
        var id = d.getUint32(at + 16, true);
        list.push({index: d.getInt32(at, true), nextIndex: d.getInt32(at + 4, true),
          offset: d.getInt32(at + 8, true), type: type, id: id,
          idHex: '$' + ('0000000' + id.toString(16).toUpperCase()).slice(-8),
          length: d.getUint32(at + 20, true)});
      }
      return list;
    };
    api.rgba = function (h, i) { return take(M._qrv_studio_picture_rgba(h, i)); };
    api.png = function (h, i) { return take(M._qrv_studio_picture_png(h, i)); };
    api.info = function (h, i) { return take(M._qrv_studio_picture_info(h, i)); };
    api.wav = function (h, i) { return take(M._qrv_studio_sound_wav(h, i)); };
    api.detect = function (name, bytes) {
      var n = utf8(name), b = put(bytes);
      return call([n, b], function () { return M._qrv_studio_detect_type(n, b, bytes.length); });
    };
    // Runs the changes on the archive `h` as qrvedit would: its bytes,
    // messages and status.
    api.edit = function (h, changes) {
      var begun = take(M._qrv_studio_edit_begin(h));
      if (begun.status) return begun;
      var e = begun.handle, said = [];
      try {
        for (var k = 0; k < changes.list.length; ++k) {
          var c = changes.list[k], t = bytesZ(c.type), r;
          if (c.op === 'delete') {
            r = call([t], function () { return M._qrv_studio_edit_delete(e, t, c.id); });
          } else {
            var n = utf8(c.name), b = put(c.bytes);
            var f = c.op === 'add' ? M._qrv_studio_edit_add : M._qrv_studio_edit_replace;
            r = call([t, n, b], function () { return f(e, t, c.id, n, b, c.bytes.length); });
          }
          if (r.messages) said.push(r.messages);
          if (r.status) { r.messages = said.join('\n'); return r; }
        }
        var run = take(M._qrv_studio_edit_run(e));
        if (run.messages) said.push(run.messages);
        run.messages = said.join('\n');
        return run;
      } finally {
        M._qrv_studio_edit_free(e);
      }
    };
  }

  // Shows lines the module said, as text.
  function say(box, text, failed) {
    box.textContent = '';
    if (!text) return;
    text.split('\n').forEach(function (line) { box.appendChild(el('p', failed ? 'error' : 'note', line)); });
  }
  function download(name, bytes, type) {
    var url = URL.createObjectURL(new Blob([bytes], {type: type || 'application/octet-stream'}));
    var a = el('a');
    a.href = url; a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(function () { URL.revokeObjectURL(url); }, 60000);
  }
  function readFile(file) {
    return file.arrayBuffer().then(function (buffer) { return new Uint8Array(buffer); });
  }
  // A file button: a label that opens a hidden file input.
  function fileButton(text, multiple, chosen) {
    var label = el('label', 'button', text), input = el('input');
    input.type = 'file'; input.multiple = !!multiple;
    input.addEventListener('change', function () {
      var files = Array.prototype.slice.call(input.files);
      input.value = '';
      if (files.length) chosen(files);
    });
    label.appendChild(input);
    return label;
  }
  function button(text, cls, pressed) {
    var b = el('button', cls, text);
    b.type = 'button';
    b.addEventListener('click', pressed);
    return b;
  }
  // Draws RGBA pixels into a new canvas of the picture's size.
  function canvasOf(picture) {
    var c = el('canvas');
    c.width = Math.max(picture.width, 1); c.height = Math.max(picture.height, 1);
    if (picture.width > 0 && picture.height > 0) {
      var pixels = new Uint8ClampedArray(picture.data.buffer, picture.data.byteOffset, picture.data.length);
      c.getContext('2d').putImageData(new ImageData(pixels, picture.width, picture.height), 0, 0);
    }
    return c;
  }

  // One archive in the studio: its section, its original bytes (opened in
  // the module as `base`), its pending changes, and the archive they make
  // (opened as `handle`, listed in `entries`).
  function ArchiveView(studio, section, name, original, overlap) {
    var view = this, api = studio.api;
    view.name = name; view.section = section; view.original = original; view.overlap = !!overlap;
    view.changes = new Changes(); view.saved = true;
    view.base = 0; view.handle = 0; view.entries = []; view.bytes = original;
    var baseEntries = [], info = {}, selected = null, mode = 'table', sortKey = 'index', descending = false, shownRows = [];

    section.classList.add('studio');
    if (!section.querySelector('h2')) section.appendChild(el('h2', '', name));
    var summary = section.querySelector('.summary') || section.appendChild(el('p', 'summary'));
    var messages = section.appendChild(el('div', 'messages'));
    messages.setAttribute('role', 'status');
    var tools = section.appendChild(el('div', 'controls studio-tools'));
    var body = section.appendChild(el('div', 'studio-body'));
    var list = body.appendChild(el('div', 'studio-list'));
    var detail = body.appendChild(el('div', 'studio-detail'));
    var pending = section.appendChild(el('div', 'pending'));

    // --- opening and changing
    view.open = function () {
      if (view.handle !== view.base) api.close(view.handle);
      api.close(view.base);
      view.base = view.handle = 0;
      view.changes = new Changes(); view.bytes = view.savedBytes = original; view.saved = true;
      var r = api.open(name, original, view.overlap);
      if (r.handle === 0 || r.status) {
        api.close(r.handle);
        say(messages, r.messages, true);
        tools.textContent = ''; list.textContent = ''; detail.textContent = '';
        if (r.status === 1 && !view.overlap) {
          tools.appendChild(button('Allow overlapping records', 'allow-overlap', function () {
            view.overlap = true; view.open();
          }));
        }
        section.setAttribute('data-state', 'refused');
        return false;
      }
      view.base = view.handle = r.handle;
      view.entries = baseEntries = api.entries(r.handle);
      // An archive with pictures opens on its gallery.
      mode = view.entries.some(function (e) { return e.type === 'ZGI'; }) ? 'gallery' : 'table';
      say(messages, r.messages, false);
      section.setAttribute('data-state', 'open');
      buildTools();
      refresh();
      return true;
    };
    // Runs the pending changes on the original; on a refusal the changes
    // are put back as they were and the refusal is shown.
    function apply(changes) {
      var before = view.changes;
      if (!changes.list.length) {
        if (view.handle !== view.base) api.close(view.handle);
        view.handle = view.base; view.bytes = original; view.changes = changes;
        view.entries = baseEntries;
        return finish('', false);
      }
      var run = api.edit(view.base, changes);
      if (run.status) {
        say(messages, run.messages, true);
        view.changes = before;
        return false;
      }
      var opened = api.open(name, run.data, view.overlap);
      if (!opened.handle) {
        say(messages, opened.messages, true);
        return false;
      }
      if (view.handle !== view.base) api.close(view.handle);
      view.handle = opened.handle; view.bytes = run.data; view.changes = changes;
      view.entries = api.entries(opened.handle);
      return finish(run.messages, false);
    }
    function finish(said, failed) {
      info = {};
      view.saved = view.bytes === view.savedBytes;
      say(messages, said, failed);
      refresh();
      return true;
    }
    view.replace = function (entry, file) {
      return readFile(file).then(function (bytes) {
        var c = view.changes.copy();
        c.replace(entry.type, entry.id, file.name, bytes);
        return apply(c);
      });
    };
    view.remove = function (entry) {
      var c = view.changes.copy();
      c.remove(entry.type, entry.id);
      if (selected === entry.index) selected = null;
      return apply(c);
    };
    view.revert = function (key) {
      var c = view.changes.copy();
      c.revert(key);
      return apply(c);
    };
    view.add = function (type, id, name, bytes) {
      var c = view.changes.copy();
      c.add(type, id, name, bytes);
      return apply(c);
    };
    view.save = function () {
      download(baseName(name), view.bytes);
      view.savedBytes = view.bytes;
      view.saved = true;
      section.setAttribute('data-saved', 'yes');
    };

    // --- the tool bar
    var filter, gallery, galleryObserver;
    function buildTools() {
      tools.textContent = '';
      var table = button('Table', 'mode', function () { mode = 'table'; refresh(); });
      var pictures = button('Gallery', 'mode', function () { mode = 'gallery'; refresh(); });
      table.setAttribute('data-mode', 'table'); pictures.setAttribute('data-mode', 'gallery');
      filter = el('input', 'filter');
      filter.type = 'search'; filter.placeholder = 'Filter by type or ID';
      filter.setAttribute('aria-label', 'Filter by type or ID');
      filter.addEventListener('input', function () { refresh(); });
      tools.appendChild(table); tools.appendChild(pictures); tools.appendChild(filter);
      tools.appendChild(fileButton('Add resource\u2026', false, function (files) { startAdd(files[0]); }));
      tools.appendChild(button('Save archive', 'save-archive', function () { view.save(); }));
    }
    // The add form: the type qrvpack would give the file, the ID one above
    // the archive's highest, both editable.
    function startAdd(file) {
      readFile(file).then(function (bytes) {
        var detected = api.detect(file.name, bytes);
        var highest = view.entries.reduce(function (m, e) { return Math.max(m, e.id); }, 0);
        var form = el('form', 'add-form');
        var type = el('input', 'add-type'), id = el('input', 'add-id');
        type.value = detected.status ? '' : shown(String.fromCharCode.apply(null, detected.data));
        type.maxLength = 4; type.setAttribute('aria-label', 'Type');
        id.value = String(Math.min(highest + 1, 0xffffffff)); id.setAttribute('aria-label', 'ID');
        form.appendChild(el('span', '', 'Add ' + file.name + ' as type '));
        form.appendChild(type); form.appendChild(el('span', '', ' ID '));
        form.appendChild(id);
        var ok = el('button', 'add-ok', 'Add'); ok.type = 'submit';
        form.appendChild(ok);
        form.appendChild(button('Cancel', '', function () { form.remove(); }));
        form.addEventListener('submit', function (event) {
          event.preventDefault();
          var number = /^\$[0-9a-f]{1,8}$/i.test(id.value.trim()) ? parseInt(id.value.trim().slice(1), 16)
            : /^[0-9]{1,10}$/.test(id.value.trim()) ? Number(id.value.trim()) : -1;
          var code = new TextEncoder().encode(type.value);
          if (number < 0 || number > 0xffffffff || !code.length || code.length > 4) {
            say(messages, 'The type takes one to four bytes and the ID a number up to 4294967295.', true);
            return;
          }
          if (view.add(String.fromCharCode.apply(null, code), number, file.name, bytes)) form.remove();
        });
        say(messages, detected.messages, !!detected.status);
        tools.after(form);
        type.focus();
      });
    }

    // --- drawing
    function pictureInfo(entry) {
      if (entry.type !== 'ZGI') return null;
      if (!info[entry.index]) info[entry.index] = api.info(view.handle, entry.index);
      return info[entry.index];
    }
    var allColumns = [
      {key: 'index', title: 'Index'}, {key: 'type', title: 'Type', text: true},
      {key: 'idHex', title: 'ID'}, {key: 'offset', title: 'Offset'}, {key: 'length', title: 'Length'},
      {key: 'flags', title: 'Flags'}, {key: 'size', title: 'Size', text: true},
      {key: 'colors', title: 'Colours'}, {key: 'change', title: 'Changed', text: true}];
    var columns = allColumns;
    // The records' flags are read from their headers after the table is
    // first drawn; the Flags column shows only when some record has flags.
    var flagsOf = 0;
    function readFlags() {
      if (flagsOf === view.handle) return;
      var handle = flagsOf = view.handle;
      columns = allColumns.filter(function (c) { return c.key !== 'flags'; });
      setTimeout(function () {
        if (handle !== view.handle) return;
        var r = api.flags(handle), any = false;
        if (r.status) return;
        var flags = new DataView(r.data.buffer, r.data.byteOffset, r.data.byteLength);
        view.entries.forEach(function (e) {
          var at = (e.index - 1) * 4;
          e.flags = at + 4 <= r.data.byteLength ? flags.getInt32(at, true) : 0;
          if (e.flags) any = true;
        });
        if (any) { columns = allColumns; refresh(); }
      }, 0);
    }
    function changeOf(entry) {
      var c = view.changes.of(keyOf(entry.type, entry.id));
      return c ? (c.op === 'add' ? 'added' : 'replaced') : '';
    }
    function cell(entry, key) {
      if (key === 'type') return shown(entry.type);
      if (key === 'size' || key === 'colors') {
        var p = pictureInfo(entry);
        if (!p) return '';
        if (p.status) return key === 'size' ? 'unreadable' : '';
        return key === 'size' ? p.width + ' \u00d7 ' + p.height : String(p.colors);
      }
      if (key === 'change') return changeOf(entry);
      return String(entry[key]);
    }
    function matches(entry, words) {
      return !words || shown(entry.type).toLowerCase().indexOf(words) >= 0 ||
        entry.idHex.toLowerCase().indexOf(words) >= 0 || String(entry.id).indexOf(words) >= 0;
    }
    function ordered() {
      var words = filter ? filter.value.trim().toLowerCase() : '';
      var rows = view.entries.filter(function (e) { return matches(e, words); });
      if (sortKey !== 'index' || descending) {
        rows.sort(function (a, b) {
          var x = sortKey === 'type' ? a.type : a[sortKey], y = sortKey === 'type' ? b.type : b[sortKey];
          var d = x < y ? -1 : x > y ? 1 : a.index - b.index;
          return descending ? -d : d;
        });
      }
      return rows;
    }
    function refresh() {
      var total = view.entries.length;
      summary.textContent = total + ' resource' + (total === 1 ? '' : 's') + ', ' + view.bytes.length +
        ' bytes' + (view.changes.list.length ? ', ' + view.changes.list.length + ' unsaved change' +
        (view.changes.list.length === 1 ? '' : 's') : '');
      section.setAttribute('data-changes', view.changes.list.length);
      tools.querySelectorAll('button.mode').forEach(function (b) {
        b.setAttribute('aria-pressed', String(b.getAttribute('data-mode') === mode));
      });
      readFlags();
      shownRows = ordered();
      if (mode === 'table') drawTable(); else drawGallery();
      drawPending();
      drawDetail();
    }

    // The table draws only the rows in view, between two spacers.
    var scroller, tbody;
    function drawTable() {
      if (galleryObserver) { galleryObserver.disconnect(); galleryObserver = null; }
      list.textContent = '';
      scroller = list.appendChild(el('div', 'rows'));
      var table = scroller.appendChild(el('table', 'toc'));
      var tr = table.appendChild(el('thead')).appendChild(el('tr'));
      columns.forEach(function (c) {
        var th = tr.appendChild(el('th', c.text ? 'text' : '', c.title));
        if (c.key === sortKey) th.setAttribute('aria-sort', descending ? 'descending' : 'ascending');
        if (c.key !== 'size' && c.key !== 'colors' && c.key !== 'change') {
          th.addEventListener('click', function () {
            descending = c.key === sortKey ? !descending : false;
            sortKey = c.key; refresh();
          });
        }
      });
      tbody = table.appendChild(el('tbody'));
      scroller.addEventListener('scroll', function () { requestAnimationFrame(drawRows); });
      list.setAttribute('data-rows', shownRows.length);
      drawRows();
    }
    function drawRows() {
      if (!tbody) return;
      var top = scroller.scrollTop, height = scroller.clientHeight || 600;
      var first = Math.max(0, Math.floor(top / ROW_HEIGHT) - ROWS_BEYOND);
      var last = Math.min(shownRows.length, Math.ceil((top + height) / ROW_HEIGHT) + ROWS_BEYOND);
      var fragment = document.createDocumentFragment();
      var before = el('tr', 'spacer'); before.style.height = first * ROW_HEIGHT + 'px';
      fragment.appendChild(before);
      for (var n = first; n < last; ++n) fragment.appendChild(rowOf(shownRows[n]));
      var after = el('tr', 'spacer'); after.style.height = (shownRows.length - last) * ROW_HEIGHT + 'px';
      fragment.appendChild(after);
      tbody.textContent = '';
      tbody.appendChild(fragment);
    }
    function rowOf(entry) {
      var tr = el('tr', 'entry');
      tr.setAttribute('data-index', entry.index);
      if (selected === entry.index) tr.classList.add('open');
      if (changeOf(entry)) tr.classList.add('changed');
      columns.forEach(function (c) { tr.appendChild(el('td', c.text ? 'text' : '', cell(entry, c.key))); });
      tr.addEventListener('click', function () { select(entry.index); });
      dropTarget(tr, entry);
      return tr;
    }
    // A file dropped onto a row or thumbnail replaces that resource.
    function dropTarget(node, entry) {
      node.addEventListener('dragover', function (event) { event.preventDefault(); node.classList.add('drop'); });
      node.addEventListener('dragleave', function () { node.classList.remove('drop'); });
      node.addEventListener('drop', function (event) {
        event.preventDefault(); event.stopPropagation();
        node.classList.remove('drop');
        var files = event.dataTransfer && event.dataTransfer.files;
        if (files && files.length) view.replace(entry, files[0]);
      });
    }

    // The gallery: a card for every picture, decoded when it comes within
    // eight of the gallery's heights of its view (each round of drawing costs
    // the browser a frame or more, whatever it draws, so each draws many).
    function drawGallery() {
      tbody = null;
      if (galleryObserver) galleryObserver.disconnect();
      list.textContent = '';
      gallery = list.appendChild(el('div', 'gallery'));
      var pictures = shownRows.filter(function (e) { return e.type === 'ZGI'; });
      list.setAttribute('data-pictures', pictures.length);
      galleryObserver = new IntersectionObserver(function (seen) {
        seen.forEach(function (s) {
          if (!s.isIntersecting) return;
          galleryObserver.unobserve(s.target);
          drawThumbnail(s.target, s.target.qrvEntry);
        });
      }, {root: gallery, rootMargin: '800% 0px'});
      var fragment = document.createDocumentFragment();
      pictures.forEach(function (entry) {
        var card = el('figure', 'thumb');
        card.setAttribute('data-index', entry.index);
        card.qrvEntry = entry;
        if (changeOf(entry)) card.classList.add('changed');
        if (selected === entry.index) card.classList.add('open');
        card.appendChild(el('div', 'frame'));
        var caption = card.appendChild(el('figcaption', '', '#' + entry.index + ' ' + entry.idHex));
        caption.appendChild(el('span', 'size'));
        card.addEventListener('click', function () { select(entry.index); });
        dropTarget(card, entry);
        fragment.appendChild(card);
      });
      gallery.appendChild(fragment);
      gallery.querySelectorAll('figure.thumb').forEach(function (card) { galleryObserver.observe(card); });
    }
    function drawThumbnail(card, entry) {
      var frame = card.querySelector('.frame'), picture = api.rgba(view.handle, entry.index);
      if (picture.status) {
        frame.appendChild(el('span', 'note', 'Does not decode'));
        card.title = picture.messages;
        card.setAttribute('data-decoded', 'no');
        return;
      }
      var c = canvasOf(picture), scale = fitScale(picture.width, picture.height, THUMB, THUMB, 8);
      // A picture larger than its box keeps only the pixels the box shows,
      // so that a gallery's memory stays a box's worth a picture.
      var dots = scale * (window.devicePixelRatio || 1);
      if (dots < 1) {
        var small = el('canvas');
        small.width = Math.max(1, Math.round(picture.width * dots));
        small.height = Math.max(1, Math.round(picture.height * dots));
        var context = small.getContext('2d');
        context.imageSmoothingEnabled = false;
        context.drawImage(c, 0, 0, small.width, small.height);
        c = small;
      }
      c.style.width = Math.max(1, Math.round(picture.width * scale)) + 'px';
      c.style.height = Math.max(1, Math.round(picture.height * scale)) + 'px';
      frame.appendChild(c);
      card.querySelector('figcaption .size').textContent = picture.width + ' \u00d7 ' + picture.height;
      card.setAttribute('data-decoded', 'yes');
    }

    function drawPending() {
      pending.textContent = '';
      var deleted = view.changes.list.filter(function (c) { return c.op === 'delete'; });
      deleted.forEach(function (c) {
        var p = pending.appendChild(el('p', 'deleted', 'Deleted: ' + shown(c.type) + ' ' + hexId(c.id) + ' '));
        p.appendChild(button('Revert', 'revert', function () { view.revert(c.key); }));
      });
    }

    // --- one resource
    function select(index) {
      selected = selected === index ? null : index;
      if (mode === 'table') drawRows();
      else gallery.querySelectorAll('figure.thumb').forEach(function (card) {
        card.classList.toggle('open', Number(card.getAttribute('data-index')) === selected);
      });
      drawDetail();
    }
    view.select = select;
    var soundURL = null;
    function drawDetail() {
      detail.textContent = '';
      if (soundURL) { URL.revokeObjectURL(soundURL); soundURL = null; }
      var entry = view.entries.filter(function (e) { return e.index === selected; })[0];
      section.classList.toggle('with-detail', !!entry);
      if (!entry) return;
      var fileName = baseName(name).replace(/\.[^.]*$/, '') + '-' + entry.idHex.slice(1).toLowerCase();
      detail.setAttribute('data-index', entry.index);
      detail.appendChild(el('h3', '', shown(entry.type) + ' ' + entry.idHex + ' \u00b7 #' + entry.index +
        ' \u00b7 ' + entry.length + ' bytes'));
      var actions = detail.appendChild(el('div', 'controls actions'));
      var said = detail.appendChild(el('div', 'messages'));
      actions.appendChild(button('Save', 'save', function () {
        var r = api.resource(view.handle, entry.index);
        if (r.status) say(said, r.messages, true); else download(fileName + '.' + shown(entry.type).trim().toLowerCase(), r.data);
      }));
      if (entry.type === 'ZGI') {
        actions.appendChild(button('Save as PNG', 'save-png', function () {
          var r = api.png(view.handle, entry.index);
          if (r.status) say(said, r.messages, true); else download(fileName + '.png', r.data, 'image/png');
        }));
      }
      actions.appendChild(fileButton('Replace\u2026', false, function (files) { view.replace(entry, files[0]); }));
      actions.appendChild(button('Delete', 'delete', function () { view.remove(entry); }));
      var change = view.changes.of(keyOf(entry.type, entry.id));
      if (change) actions.appendChild(button('Revert', 'revert', function () { view.revert(change.key); }));
      dropTarget(detail, entry);

      if (entry.type === 'ZGI') return drawPicture(entry, said);
      if (entry.type === 'AIF') {
        var sound = api.wav(view.handle, entry.index);
        if (sound.status) {
          say(said, sound.messages, false);
        } else {
          var audio = detail.appendChild(el('audio'));
          audio.controls = true;
          audio.src = soundURL = URL.createObjectURL(new Blob([sound.data], {type: 'audio/wav'}));
          return;
        }
      }
      var r = api.resource(view.handle, entry.index);
      if (r.status) return say(said, r.messages, true);
      var first = r.data.subarray(0, TEXT_BYTES);
      if (shown(entry.type).trim() === 'TXT' || isText(first.subarray(0, HEX_BYTES))) {
        detail.appendChild(el('pre', 'text', new TextDecoder('utf-8').decode(first)));
        if (r.data.length > TEXT_BYTES) say(said, 'The first ' + TEXT_BYTES + ' bytes of ' + r.data.length + '.', false);
      } else {
        detail.appendChild(el('pre', 'hex', hexView(r.data, HEX_BYTES)));
        if (r.data.length > HEX_BYTES) say(said, 'The first ' + HEX_BYTES + ' bytes of ' + r.data.length + '.', false);
      }
    }
    // A picture fitted to the room beside the list, with the zoom.
    function drawPicture(entry, said) {
      var picture = api.rgba(view.handle, entry.index);
      if (picture.status) return say(said, picture.messages, true);
      var c = canvasOf(picture), stage = el('div', 'stage');
      stage.appendChild(c);
      var roomW = Math.max(detail.clientWidth - 40, 160), roomH = Math.max(window.innerHeight * 0.6, 160);
      var fit = fitScale(picture.width, picture.height, roomW, roomH, MAX_ZOOM);
      var zoom = el('label', 'controls', 'Zoom '), range = el('input'), factor = el('span', 'muted');
      range.type = 'range'; range.min = 0; range.max = MAX_ZOOM; range.value = 0;
      function show() {
        var z = Number(range.value) || fit;
        c.style.width = Math.max(1, Math.round(picture.width * z)) + 'px';
        c.style.height = Math.max(1, Math.round(picture.height * z)) + 'px';
        factor.textContent = Number(range.value) ? range.value + '\u00d7' : 'fitted (' + (Math.round(fit * 100) / 100) + '\u00d7)';
      }
      range.addEventListener('input', show);
      show();
      zoom.appendChild(range); zoom.appendChild(factor);
      detail.appendChild(zoom); detail.appendChild(stage);
      var dl = detail.appendChild(el('dl', 'header'));
      [['Width', picture.width], ['Height', picture.height], ['Colours', picture.colors],
       ['Offset X', picture.offsetX], ['Offset Y (rows)', picture.offsetY]].forEach(function (pair) {
        dl.appendChild(el('dt', '', pair[0])); dl.appendChild(el('dd', '', String(pair[1])));
      });
    }

    view.entryRGBA = function (index) { return api.rgba(view.handle, index); };
    view.open();
  }

  // The page: the module started from its data block, the embedded
  // archives opened, a button and drop zone for archives from disk.
  function Studio(M) {
    var studio = this;
    studio.api = new Module(M);
    studio.archives = [];
    var holder = document.querySelector('main.archives');
    if (!holder) {
      holder = el('main', 'archives');
      var h1 = document.querySelector('h1');
      h1.after(holder);
    }
    var bar = el('div', 'controls studio-bar');
    bar.appendChild(fileButton('Open archive\u2026', true, function (files) { files.forEach(studio.openFile); }));
    bar.appendChild(el('span', 'muted', 'or drop archives onto the page. Nothing leaves this page: ' +
      'archives are read and changed here, by the same code as the command-line tools.'));
    holder.before(bar);

    studio.openBytes = function (name, bytes, overlap, section) {
      if (!section) section = holder.appendChild(el('section', 'archive'));
      section.setAttribute('data-name', name);
      var view = new ArchiveView(studio, section, name, bytes, overlap);
      studio.archives.push(view);
      return view;
    };
    studio.openFile = function (file) {
      return readFile(file).then(function (bytes) { return studio.openBytes(file.name, bytes, false); });
    };
    document.querySelectorAll('section.archive.studio').forEach(function (section) {
      var block = section.querySelector('script.qrv-archive');
      if (!block) return;
      var bytes = bytesOf(block.textContent.trim()), overlap = block.hasAttribute('data-overlap');
      block.remove();
      holder.appendChild(section);
      studio.openBytes(baseName(section.getAttribute('data-name')), bytes, overlap, section);
    });
    document.querySelectorAll('section.archive:not(.studio)').forEach(function (section) {
      holder.appendChild(section);
    });
    document.addEventListener('dragover', function (event) { event.preventDefault(); });
    document.addEventListener('drop', function (event) {
      event.preventDefault();
      var files = event.dataTransfer && event.dataTransfer.files;
      if (files) Array.prototype.slice.call(files).forEach(studio.openFile);
    });
    window.addEventListener('beforeunload', function (event) {
      var unsaved = studio.archives.some(function (a) { return !a.saved; });
      if (unsaved) { event.preventDefault(); event.returnValue = ''; }
    });
  }

  function start() {
    var block = document.getElementById('qrv-module');
    if (!block || typeof QRVStudio !== 'function') return;
    var wasm = bytesOf(block.textContent.trim());
    block.remove();
    var root = document.documentElement;
    QRVStudio({wasmBinary: wasm, print: function () {}, printErr: function () {}}).then(function (M) {
      var studio = new Studio(M);
      // For scripts and tests: the archives and what the module makes of them.
      window.qrvStudio = studio;
      root.setAttribute('data-qrvstudio', 'ready');
    }, function (error) {
      var p = el('p', 'notice', 'The studio could not start: ' + error);
      document.body.insertBefore(p, document.body.firstChild.nextSibling);
      root.setAttribute('data-qrvstudio', 'failed');
    });
  }

  if (typeof document !== 'undefined') {
    start();
  } else if (typeof module !== 'undefined') {
    module.exports = {
      shown: shown, baseName: baseName, hexId: hexId, hexView: hexView, isText: isText,
      fitScale: fitScale, keyOf: keyOf, Changes: Changes, Module: Module
    };
  }
})();
