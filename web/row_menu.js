// The recent table's row menu: a small menu of one row's actions, built for the keyboard and
// screen readers as much as for the pointer. It is a real menu (role menu, its entries role
// menuitem): Up and Down move through it and wrap, Home and End jump to its ends, Enter or
// Space runs an entry, and Escape or Tab closes it and gives the focus back to its row. A
// press elsewhere, a window that loses the focus or changes size closes it too.

// `rowById(id)`: the row element that now shows the row with that id (the table may have
// been drawn anew while the menu was open), or null.
export function rowMenu(document, { rowById }) {
  const menu = document.createElement('div');
  menu.className = 'row-menu';
  menu.setAttribute('role', 'menu');
  menu.hidden = true;
  document.body.append(menu);

  let forRow = null;
  const entries = () => [...menu.querySelectorAll('[role="menuitem"]')];

  function close({ refocus = true } = {}) {
    if (menu.hidden) return;
    menu.hidden = true;
    menu.replaceChildren();
    const id = forRow;
    forRow = null;
    if (refocus) rowById(id)?.focus({ preventScroll: true });
  }

  // Opens at `at` ({x, y}, a pointer's place) or, from the keyboard, under the row's start.
  function open(row, at, items) {
    close({ refocus: false });
    forRow = row.dataset.recent;
    menu.setAttribute('aria-label', row.getAttribute('aria-label')?.replace(/^Open /, '') || 'Document');
    for (const { label, run } of items) {
      const entry = document.createElement('button');
      entry.type = 'button';
      entry.className = 'row-menu-item';
      entry.setAttribute('role', 'menuitem');
      entry.tabIndex = -1;
      entry.textContent = label;
      entry.addEventListener('click', (event) => {
        event.stopPropagation();
        close();
        run();
      });
      menu.append(entry);
    }
    menu.hidden = false;
    const box = row.getBoundingClientRect();
    const place = at ?? { x: box.left + 40, y: box.bottom - 6 };
    const width = menu.offsetWidth;
    const height = menu.offsetHeight;
    const view = document.documentElement;
    menu.style.left = `${Math.max(4, Math.min(place.x, view.clientWidth - width - 4))}px`;
    // A menu that would leave the window at the bottom opens upwards.
    const below = place.y + height <= view.clientHeight - 4;
    menu.style.top = `${Math.max(4, below ? place.y : place.y - height)}px`;
    entries()[0]?.focus();
  }

  function move(step, event) {
    const list = entries();
    const at = list.indexOf(document.activeElement);
    let next;
    if (step === 'first') next = 0;
    else if (step === 'last') next = list.length - 1;
    else next = (at + step + list.length) % list.length;
    event.preventDefault();
    list[next]?.focus();
  }

  menu.addEventListener('keydown', (event) => {
    // The row's own keys (Delete, the arrows) are not for the row while its menu is open.
    event.stopPropagation();
    switch (event.key) {
      case 'ArrowDown':
        move(1, event);
        break;
      case 'ArrowUp':
        move(-1, event);
        break;
      case 'Home':
        move('first', event);
        break;
      case 'End':
        move('last', event);
        break;
      case 'Escape':
      case 'Tab':
        event.preventDefault();
        close();
        break;
      default:
        break;
    }
  });
  // The menu is the page's own: the engine's menu never opens over it.
  menu.addEventListener('contextmenu', (event) => event.preventDefault());
  document.addEventListener(
    'pointerdown',
    (event) => {
      if (!menu.hidden && !menu.contains(event.target)) close({ refocus: false });
    },
    true,
  );
  const view = document.defaultView;
  view.addEventListener('blur', () => close({ refocus: false }));
  view.addEventListener('resize', () => close({ refocus: false }));

  return {
    open,
    close,
    isOpenFor: (id) => !menu.hidden && forRow === id,
  };
}
