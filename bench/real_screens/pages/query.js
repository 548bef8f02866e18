// Sets a page from its query: ?dark, and where <body> names a default font (data-font,
// data-size), ?font=FAMILY and ?size=PX. `params` is the query, for the page's own settings.
const params = new URLSearchParams(location.search);
if (params.has('dark')) document.body.classList.add('dark');
if (document.body.dataset.font) {
  document.body.style.fontFamily = '"' + (params.get('font') || document.body.dataset.font) + '"';
  document.body.style.fontSize = (params.get('size') || document.body.dataset.size) + 'px';
}
