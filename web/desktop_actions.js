// What the desktop asks of the page: the hub's actions (the desktop entry's "Open a
// Document…" and "Recent Documents", or a call over the session bus) are the native side's,
// which shows the window and, once the page is ready, tells it through these host events,
// whose names live here and nowhere else.
export const DESKTOP_EVENTS = Object.freeze({
  // Payload: the view to show, "home", "recent" or "starred".
  showView: 'show-view',
  // No payload: start the "Open…" flow, as Ctrl+O does.
  openDocument: 'open-document',
});

export const VIEWS = Object.freeze(['home', 'recent', 'starred']);

// The view a show-view payload names, or null.
export function viewOf(payload) {
  return typeof payload === 'string' && VIEWS.includes(payload) ? payload : null;
}

// `listen` (event name, handler) is the host's event listener (`__HOST__.event.listen`);
// `showView` shows a view by its name; `openDocument` starts the "Open…" flow. Answers a
// promise that settles once every event is listened to.
export function watchDesktopActions({ listen, showView, openDocument }) {
  return Promise.all([
    listen(DESKTOP_EVENTS.showView, ({ payload } = {}) => {
      const view = viewOf(payload);
      if (view) showView(view);
    }),
    listen(DESKTOP_EVENTS.openDocument, () => openDocument()),
  ]);
}
