// Writes the page's visible text, line by line as it is laid out, into <pre id="truth"> as
// JSON: [[kind, text], ...]. Elements with data-pane hold lines of their own (a sidebar, an
// avatar beside a two-line entry); data-kind names what a line is (title, filled, table, tabs,
// code, figures),
// the first of table, tabs, filled that any of its words is.
(function () {
  const order = { table: 4, tabs: 3, filled: 2, title: 1, code: 1, figures: 1, text: 0 };
  function up(el, key, fallback) {
    for (; el && el !== document.body; el = el.parentElement)
      if (el.dataset && el.dataset[key] !== undefined) return key === 'pane' ? el : el.dataset[key];
    return fallback;
  }
  const words = [];
  function add(text, rect, el) {
    if (!text || rect.width === 0) return;
    words.push({ text, left: rect.left, top: rect.top, bottom: rect.bottom,
                 kind: up(el, 'kind', 'text'), pane: up(el, 'pane', document.body) });
  }
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node; (node = walker.nextNode());) {
    const el = node.parentElement;
    if (el.closest('script,style,#truth') || getComputedStyle(el).visibility === 'hidden') continue;
    const re = /\S+/g;
    for (let m; (m = re.exec(node.data));) {
      const range = document.createRange();
      range.setStart(node, m.index);
      range.setEnd(node, m.index + m[0].length);
      const rects = range.getClientRects();
      if (rects.length) add(m[0], rects[0], el);
    }
  }
  for (const el of document.querySelectorAll('input[type=text],input:not([type]),select')) {
    const text = el.tagName === 'SELECT' ? el.options[el.selectedIndex].text : el.value;
    const r = el.getBoundingClientRect();
    text.split(/\s+/).forEach((w, i) => add(w, { left: r.left + 8 + i, top: r.top + 6, bottom: r.bottom - 6, width: 1 }, el));
  }
  const panes = new Map();
  for (const w of words) {
    if (!panes.has(w.pane)) panes.set(w.pane, []);
    panes.get(w.pane).push(w);
  }
  const lines = [];
  for (const list of panes.values()) {
    list.sort((a, b) => (a.top + a.bottom) - (b.top + b.bottom));
    let line = null;
    for (const w of list) {
      const mid = (w.top + w.bottom) / 2;
      if (line && mid >= line.top && mid <= line.bottom) line.words.push(w);
      else lines.push(line = { top: w.top, bottom: w.bottom, left: w.left, words: [w] });
    }
  }
  lines.sort((a, b) => a.top - b.top || a.left - b.left);
  const out = [[ 'title', document.title ]];
  for (const l of lines) {
    l.words.sort((a, b) => a.left - b.left);
    const kind = l.words.map(w => w.kind).reduce((a, b) => (order[b] > order[a] ? b : a), 'text');
    out.push([kind, l.words.map(w => w.text).join(' ')]);
  }
  const pre = document.createElement('pre');
  pre.id = 'truth';
  pre.style.display = 'none';
  pre.textContent = JSON.stringify(out);
  document.body.appendChild(pre);
})();
