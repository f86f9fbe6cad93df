// qrvview's page script, inline in every page. It draws each archive's table
// from the data block beside it (JSON that the writer escaped for a script
// element), puts archive bytes into the page only as text nodes and
// attribute values, never as markup, and decodes a preview only when its row
// opens. Outside a page (no document) it draws nothing and hands its pure
// functions to whoever loaded it, for their tests.
(function () {
  'use strict';
  var ROWS_AT_ONCE = 1000;  // rows drawn at a time; "show more" draws further ones
  var SMALL_IMAGE = 4096;   // pixels up to which an opened preview's pixels are recorded (#open)
  var options = {};

  // The switches in the address's fragment: "#a&b=c" gives {a: '', b: 'c'}.
  function parseOptions(hash) {
    var found = {};
    hash.replace(/^#/, '').split('&').forEach(function (part) {
      var eq = part.indexOf('=');
      if (part) found[eq < 0 ? part : part.slice(0, eq)] = eq < 0 ? '' : decodeURIComponent(part.slice(eq + 1));
    });
    return found;
  }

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
  function base64Of(bytes) {
    var s = '';
    for (var i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(s);
  }
  // An archive's bytes are carried once, as spans of its file; an entry
  // names where its own start.
  function Spans(list) {
    this.span = function (at) {
      var low = 0, high = list.length - 1;
      while (low < high) {
        var mid = (low + high + 1) >> 1;
        if (list[mid].at <= at) low = mid; else high = mid - 1;
      }
      return list[low];
    };
    this.bytes = function (at, n) {
      if (!n) return new Uint8Array(0);
      var s = this.span(at);
      if (!s.bytes) s.bytes = bytesOf(s.b64);
      return s.bytes.subarray(at - s.at, at - s.at + n);
    };
    this.base64 = function (at, n) {
      var s = n ? this.span(at) : null;
      return s && s.at === at && s.n === n ? s.b64 : base64Of(this.bytes(at, n));
    };
  }
  // Strings in the data carry bytes as code points 0-255; shown as UTF-8.
  function shown(s) {
    var a = new Uint8Array(s.length);
    for (var i = 0; i < s.length; ++i) a[i] = s.charCodeAt(i) & 255;
    return new TextDecoder('utf-8').decode(a);
  }
  var columns = [
    {key: 'i', title: 'Index'}, {key: 't', title: 'Type', text: true},
    {key: 'idn', title: 'ID', show: 'id'}, {key: 'o', title: 'Offset'},
    {key: 'n', title: 'Length'}, {key: 'f', title: 'Flags', show: 'fs'}];
  // The column whose title is `name` in lower case (sort=NAME), if any.
  function columnTitled(name) {
    return columns.filter(function (c) { return c.title.toLowerCase() === name; })[0];
  }
  function cellText(r, c) {
    return String(c.key === 't' ? r.tt : r[c.show || c.key]);
  }

  // Readies an archive's entries for drawing: the shown flags and type, and
  // for a record at the same place as an earlier one, that one's preview.
  function prepareRows(rows) {
    var byIndex = {};
    rows.forEach(function (r) { r.fs = r.f ? String(r.f) : ''; r.tt = shown(r.t); byIndex[r.i] = r; });
    rows.forEach(function (r) {
      if (r.like === undefined) return;
      ['k', 'hdr', 'pal', 'w', 'h', 'png', 'wav', 'tx', 'hex', 'note', 'at', 'save'].forEach(function (key) {
        if (byIndex[r.like][key] !== undefined) r[key] = byIndex[r.like][key];
      });
    });
  }
  // Whether an entry's type or ID holds `words` (already trimmed and in
  // lower case); every entry does when they are empty.
  function matches(r, words) {
    return !words || r.tt.toLowerCase().indexOf(words) >= 0 || r.id.toLowerCase().indexOf(words) >= 0;
  }
  // The order of the table by one column, equal values by index.
  function rowOrder(key, descending) {
    return function (a, b) {
      var x = key === 't' ? a.tt : a[key], y = key === 't' ? b.tt : b[key];
      var d = x < y ? -1 : x > y ? 1 : a.i - b.i;
      return descending ? -d : d;
    };
  }
  // The "show more" button's text when `left` rows are not drawn yet.
  function moreLabel(left) {
    return 'Show ' + Math.min(ROWS_AT_ONCE, left) + ' more of ' + left;
  }
  // RGBA bytes as two lower-case hex digits each.
  function hexOf(bytes) {
    var hex = '';
    for (var i = 0; i < bytes.length; ++i) hex += (bytes[i] < 16 ? '0' : '') + bytes[i].toString(16);
    return hex;
  }

  function recordPixels(img) {
    img.setAttribute('data-natural', img.naturalWidth + 'x' + img.naturalHeight);
    if (img.naturalWidth * img.naturalHeight > SMALL_IMAGE) return;
    var c = document.createElement('canvas');
    c.width = img.naturalWidth; c.height = img.naturalHeight;
    var g = c.getContext('2d');
    g.drawImage(img, 0, 0);
    img.setAttribute('data-rgba', hexOf(g.getImageData(0, 0, c.width, c.height).data));
  }

  function preview(r, spans) {
    var box = el('div');
    if (r.note) box.appendChild(el('p', 'note', r.note));
    if (r.k === 'zgi') {
      var stage = el('div', 'stage'), img = el('img');
      img.alt = 'image ' + r.w + ' \u00d7 ' + r.h;
      img.width = r.w; img.height = r.h;
      if ('open-all' in options || 'open' in options) img.addEventListener('load', function () { recordPixels(img); });
      img.src = 'data:image/png;base64,' + r.png;
      stage.appendChild(img);
      var zoom = el('label', 'controls', 'Zoom '), range = el('input'), factor = el('span', 'muted', '1\u00d7');
      range.type = 'range'; range.min = 1; range.max = 16; range.value = 1;
      range.addEventListener('input', function () {
        img.width = r.w * range.value; img.height = r.h * range.value;
        factor.textContent = range.value + '\u00d7';
      });
      zoom.appendChild(range); zoom.appendChild(factor);
      box.appendChild(zoom); box.appendChild(stage);
      var swatches = el('div', 'swatches');
      r.pal.forEach(function (color, n) {
        var s = el('span', 'swatch');
        s.style.background = color; s.title = n + ': ' + color;
        swatches.appendChild(s);
      });
      box.appendChild(swatches);
    }
    if (r.hdr) {
      var dl = el('dl', 'header');
      r.hdr.forEach(function (pair) { dl.appendChild(el('dt', '', pair[0])); dl.appendChild(el('dd', '', pair[1])); });
      box.appendChild(dl);
    }
    if (r.k === 'text') box.appendChild(el('pre', 'text', new TextDecoder('utf-8').decode(spans.bytes(r.at, r.tx))));
    if (r.k === 'wav') {
      var audio = el('audio');
      audio.controls = true; audio.src = 'data:audio/wav;base64,' + r.wav;
      box.appendChild(audio);
    }
    if (r.hex !== undefined) box.appendChild(el('pre', 'hex', r.hex));
    if (r.save !== undefined) {
      var a = el('a', 'save', 'Save as ' + shown(r.name));
      a.href = 'data:application/octet-stream;base64,' + spans.base64(r.at, r.save);
      a.download = shown(r.name);
      box.appendChild(el('p')).appendChild(a);
    }
    return box;
  }

  function Archive(section, data) {
    var self = this, tbody = section.querySelector('tbody'), filter = section.querySelector('input.filter');
    var more = section.querySelector('button.more'), heads = section.querySelectorAll('th');
    var rows = data.entries, order = rows.slice(), opened = {}, sortKey = 'i', descending = false, limit = ROWS_AT_ONCE;
    var spans = new Spans(data.spans);
    prepareRows(rows);

    function draw() {
      var words = filter.value.trim().toLowerCase();
      var wanted = order.filter(function (r) { return matches(r, words); });
      var fragment = document.createDocumentFragment();
      wanted.slice(0, limit).forEach(function (r) {
        var tr = el('tr', 'entry');
        tr.setAttribute('data-index', r.i);
        columns.forEach(function (c) { tr.appendChild(el('td', c.text ? 'text' : '', cellText(r, c))); });
        tr.addEventListener('click', function () { opened[r.i] = !opened[r.i]; draw(); });
        fragment.appendChild(tr);
        if (opened[r.i]) {
          tr.classList.add('open');
          var detail = el('tr', 'preview'), td = el('td', 'detail');
          td.colSpan = columns.length;
          td.appendChild(preview(r, spans));
          detail.appendChild(td);
          fragment.appendChild(detail);
        }
      });
      tbody.textContent = '';
      tbody.appendChild(fragment);
      section.setAttribute('data-shown', Math.min(limit, wanted.length));
      more.hidden = wanted.length <= limit;
      more.textContent = moreLabel(wanted.length - limit);
    }
    this.sort = function (key) {
      descending = key === sortKey ? !descending : false;
      sortKey = key;
      order.sort(rowOrder(key, descending));
      heads.forEach(function (th, n) {
        if (columns[n].key === key) th.setAttribute('aria-sort', descending ? 'descending' : 'ascending');
        else th.removeAttribute('aria-sort');
      });
      draw();
    };
    heads.forEach(function (th, n) { th.addEventListener('click', function () { self.sort(columns[n].key); }); });
    filter.addEventListener('input', function () { limit = ROWS_AT_ONCE; draw(); });
    more.addEventListener('click', function () { limit += ROWS_AT_ONCE; draw(); });
    // Test and link hooks in the address's fragment: open-all, open=2,5,
    // filter=TEXT, sort=COLUMN.
    if ('open-all' in options) rows.forEach(function (r) { opened[r.i] = true; });
    if ('open' in options) options.open.split(',').forEach(function (i) { opened[i] = true; });
    if ('filter' in options) filter.value = options.filter;
    if ('sort' in options) {
      var column = columnTitled(options.sort);
      if (column) self.sort(column.key);
    }
    draw();
  }

  function start() {
    options = parseOptions(location.hash);
    document.querySelectorAll('section.archive[data-entries]').forEach(function (section) {
      var block = section.querySelector('script.qrv-data');
      new Archive(section, JSON.parse(block.textContent));
    });
    document.documentElement.setAttribute('data-qrvview', 'ready');
  }

  if (typeof document !== 'undefined') {
    start();
  } else if (typeof module !== 'undefined') {
    module.exports = {
      ROWS_AT_ONCE: ROWS_AT_ONCE, parseOptions: parseOptions, bytesOf: bytesOf, base64Of: base64Of,
      Spans: Spans, shown: shown, columns: columns, columnTitled: columnTitled, cellText: cellText,
      prepareRows: prepareRows, matches: matches, rowOrder: rowOrder, moreLabel: moreLabel, hexOf: hexOf
    };
  }
})();
