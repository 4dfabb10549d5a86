// Files dropped on the window. The native side takes the drop itself: it reads the dropped
// files, opens each in its app, and tells the page through these host events, whose names
// live here and nowhere else. The page only shows where a file can go and what could not be
// opened; it never handles a drop of its own.
export const DROP_EVENTS = Object.freeze({
  // Files are dragged over the window.
  enter: 'file-drag-enter',
  // They left the window, or were dropped.
  leave: 'file-drag-leave',
  // A drop was handled. Payload {opened, message}: how many files opened, and null or the
  // one sentence about what did not.
  result: 'file-drop',
});

// What a drop result asks the person to read: its message, or nothing.
export function dropMessage(payload) {
  const message = payload && typeof payload === 'object' ? payload.message : null;
  return typeof message === 'string' && message.trim() !== '' ? message : null;
}

// `listen` (event name, handler) is the host's event listener (`__HOST__.event.listen`);
// `target` the element shown while a file is over the window; `toast` shows a message.
// Answers a promise that settles once every event is listened to.
export function watchDrops({ listen, target, toast }) {
  const show = (shown) => {
    target.hidden = !shown;
  };
  return Promise.all([
    listen(DROP_EVENTS.enter, () => show(true)),
    listen(DROP_EVENTS.leave, () => show(false)),
    listen(DROP_EVENTS.result, ({ payload } = {}) => {
      show(false);
      const message = dropMessage(payload);
      if (message) toast(message);
    }),
  ]);
}

// What a drag carries that the engine would open in place of the page: files, or addresses
// (a link or an icon dragged within the page). Plain text may still go into the search box.
const OPENED_IN_PLACE = ['Files', 'text/uri-list'];

// Dropped files are the native side's to handle, so the page refuses the engine's own
// handling of any drag that carries them, wherever it ends.
export function keepDropsOffThePage(root) {
  const refuse = (event) => {
    const types = Array.from(event.dataTransfer?.types ?? []);
    if (types.some((type) => OPENED_IN_PLACE.includes(type))) event.preventDefault();
  };
  root.addEventListener('dragover', refuse, true);
  root.addEventListener('drop', refuse, true);
}
