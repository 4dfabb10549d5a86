// Layout that follows the width of a part of the page rather than of the window (the
// sidebar can take up to 420 px of it). The engine's container queries would do this, but
// a container in this page leaves media queries stale after a window resize.
// The table's six columns need about 700 px: narrower, it first drops the owner column,
// then the app, then the time, rather than scroll sideways. The welcome's account button
// wraps under the greeting below about 620 px.
export function fitToWidth(table, welcome) {
  if (typeof ResizeObserver !== 'function') return;
  // The classes change heights, which can bring the content's scrollbar and so change the
  // widths again: applying them at the next frame keeps that out of the observer's loop.
  const observer = new ResizeObserver((entries) =>
    requestAnimationFrame(() => {
      for (const {
        target,
        contentRect: { width },
      } of entries) {
        if (target === table) {
          table.classList.toggle('no-owner', width < 700);
          table.classList.toggle('narrow', width < 560);
          table.classList.toggle('narrower', width < 330);
        } else {
          welcome.classList.toggle('stacked', width < 622);
        }
      }
    }),
  );
  observer.observe(table);
  observer.observe(welcome);
}
