// Follows the system's light or dark preference before the first paint and while the page
// is open. The light palette is the bare root; dark sets data-theme="dark".
(function () {
  'use strict';
  function follow(root, query) {
    const paint = () => {
      if (query.matches) root.setAttribute('data-theme', 'dark');
      else root.removeAttribute('data-theme');
    };
    paint();
    if (typeof query.addEventListener === 'function') query.addEventListener('change', paint);
    else if (typeof query.addListener === 'function') query.addListener(paint);
    return paint;
  }

  if (typeof module === 'object' && module.exports) {
    module.exports = { follow };
  }
  if (typeof window !== 'undefined' && typeof window.matchMedia === 'function') {
    follow(document.documentElement, window.matchMedia('(prefers-color-scheme: dark)'));
  }
})();
