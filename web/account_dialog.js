// The hub's account dialog: signing in through the browser (with the wait, its clock, the
// link to copy and Cancel) and signing out, over the page account module (shell/account.js).
// What the rest of the page does when the account changes comes in as `page`.
import { timeLeft } from './core.js';

const SIGNED_OUT_COPY = 'Sign in through your browser to connect this Hub to your FenraOffice account.';
const SIGN_IN_LABEL = 'Sign in through browser';
const TIMED_OUT = 'Time ran out before your browser came back.';
const COPY_LABEL = 'Copy link';
const COPY_RESET_MS = 2_000;
const TICK_MS = 250;

const $ = (id) => document.getElementById(id);

// The page account module; without it the page stays signed out.
export function accountModule() {
  const module = window.Account;
  return module && typeof module.whoAmI === 'function' ? module : null;
}

// `page`: { state (its accountName), hasBridge(), toast(message), openWebsite(path),
// setAccountName(name), refreshAccountData(), errorText(error) }.
export function accountDialog(page) {
  const { state } = page;

  const accountCopy = () =>
    state.accountName ? `${state.accountName} is signed in on this Hub.` : SIGNED_OUT_COPY;

  // The attempt the dialog shows, while it runs: each press of "Sign in through browser"
  // starts one and ends the one before. An attempt that is no longer this one shows nothing,
  // whatever its outcome. Phases: "starting" (listener and browser), "waiting" (for the
  // browser's answer; it can be cancelled), "finishing" (the answer is being used).
  let running = null;

  // The footer and the wait panel for the dialog's current state.
  function showSignInControls() {
    const waiting = running?.phase === 'waiting';
    $('signInWait').hidden = !waiting;
    $('signInCancelButton').hidden = !waiting;
    $('copyLinkButton').hidden = !waiting;
    $('signOutButton').hidden = !state.accountName || running !== null;
    $('signInButton').disabled = running?.phase === 'finishing';
    if (!waiting) {
      $('signInLink').hidden = true;
      $('signInLink').value = '';
    }
    // A keyboard user whose button just went away carries on from the main one.
    const focused = document.activeElement;
    if (focused instanceof HTMLElement && focused.closest('#accountForm [hidden]')) $('signInButton').focus();
  }

  function showAccountState() {
    $('accountDialogCopy').textContent = accountCopy();
    $('signInButton').textContent = SIGN_IN_LABEL;
    showSignInControls();
  }

  // Someone signed in or out: a running attempt keeps its own message.
  function accountChanged() {
    if (!running) $('accountDialogCopy').textContent = accountCopy();
    showSignInControls();
  }

  function open() {
    if (!page.hasBridge()) {
      page.openWebsite('/account/');
      return;
    }
    const dialog = $('accountDialog');
    if (dialog.open) return;
    // A message left by an earlier attempt is not news any more; one still running keeps its own.
    if (!running) showAccountState();
    dialog.showModal();
  }

  // Ends the running attempt for the dialog: nothing it does from now on is shown.
  function endAttempt() {
    if (!running) return;
    clearInterval(running.ticker);
    running = null;
    showSignInControls();
  }

  // The person gave up (Cancel, or the dialog closed while the browser was awaited): the
  // attempt ends and its listener is released.
  function cancelSignIn() {
    if (!running || running.phase === 'finishing') return;
    endAttempt();
    accountModule()?.cancelSignIn?.();
  }

  function tick(attempt) {
    if (running !== attempt) return;
    $('signInTimeLeft').textContent = timeLeft(attempt.deadline);
    if (Date.now() >= attempt.deadline) timedOut();
  }

  function timedOut() {
    cancelSignIn();
    $('accountDialogCopy').textContent = TIMED_OUT;
    $('signInButton').textContent = 'Try again';
  }

  function startWaiting(attempt, { address, deadline, openFailure }) {
    if (running !== attempt) return;
    Object.assign(attempt, { phase: 'waiting', address, deadline });
    $('signInTimeLeft').textContent = timeLeft(deadline);
    $('copyLinkButton').textContent = COPY_LABEL;
    showSignInControls();
    attempt.ticker = setInterval(() => tick(attempt), TICK_MS);
    if (openFailure) {
      // No browser came up, but the link still works in one started by hand on this computer.
      $('accountDialogCopy').textContent =
        `${openFailure.replace(/\.?$/, '.')} Copy the link into a browser on this computer.`;
      $('copyLinkButton').focus();
    }
  }

  async function copyLink() {
    const attempt = running;
    if (!attempt?.address) return;
    const button = $('copyLinkButton');
    try {
      await navigator.clipboard.writeText(attempt.address);
      button.textContent = 'Copied';
    } catch {
      // Without the clipboard the link is shown, selected, for copying by hand.
      button.textContent = 'Not copied';
      if (running === attempt) {
        const field = $('signInLink');
        field.value = attempt.address;
        field.hidden = false;
        field.focus();
        field.select();
      }
    }
    clearTimeout(attempt.copyTimer);
    attempt.copyTimer = setTimeout(() => {
      button.textContent = COPY_LABEL;
    }, COPY_RESET_MS);
  }

  async function signIn() {
    const module = accountModule();
    const copy = $('accountDialogCopy');
    if (!module) {
      copy.textContent = 'Signing in is not available in this window.';
      return;
    }
    endAttempt();
    const attempt = { phase: 'starting', address: null, deadline: 0, ticker: null, copyTimer: null };
    running = attempt;
    const current = () => running === attempt;
    $('signInButton').textContent = SIGN_IN_LABEL;
    showSignInControls();
    copy.textContent = 'Waiting for your browser…';
    try {
      const answer = await module.signIn('hub', 'FenraOffice Hub', {
        onStep: (message) => {
          if (!current()) return;
          // The step after the wait: the browser has answered, and the answer is being used.
          if (attempt.phase === 'waiting') {
            clearInterval(attempt.ticker);
            attempt.phase = 'finishing';
            showSignInControls();
          }
          copy.textContent = message;
        },
        onWaiting: (info) => startWaiting(attempt, info),
      });
      if (!current()) return;
      endAttempt();
      const name = module.displayName(answer) || 'FenraOffice user';
      page.setAccountName(name);
      page.refreshAccountData();
      page.toast(`Signed in as ${name}.`);
      $('accountDialog').close();
    } catch (error) {
      if (!current() || error?.name === 'AbortError') return;
      const waitedOut = attempt.phase === 'waiting' && Date.now() >= attempt.deadline;
      endAttempt();
      if (waitedOut) {
        // The native wait ended at the deadline a moment before the dialog's clock did.
        copy.textContent = TIMED_OUT;
        $('signInButton').textContent = 'Try again';
      } else {
        copy.textContent = page.errorText(error);
        // Closed while the answer was being used: the dialog is not there to say it.
        if (!$('accountDialog').open) page.toast(page.errorText(error));
      }
    }
  }

  async function signOut() {
    const module = accountModule();
    try {
      if (!module) throw new Error('Signing out is not available in this window.');
      await module.signOut();
      page.setAccountName(null);
      page.toast('Signed out of FenraOffice Hub.');
      $('accountDialog').close();
    } catch (error) {
      $('accountDialogCopy').textContent = page.errorText(error);
    }
  }

  function onSubmit(event) {
    event.preventDefault();
    const value = event.submitter?.value || 'default';
    if (value === 'cancel') $('accountDialog').close();
    else if (value === 'stop') {
      cancelSignIn();
      showAccountState();
      $('signInButton').focus();
    } else if (value === 'signout') signOut();
    else signIn();
  }

  function setUp() {
    $('profileButton').addEventListener('click', open);
    $('accountStateButton').addEventListener('click', open);
    $('accountForm').addEventListener('submit', onSubmit);
    $('copyLinkButton').addEventListener('click', copyLink);
    // Enter in the link's field would submit the form with its first button, the close button.
    $('signInLink').addEventListener('keydown', (event) => {
      if (event.key === 'Enter') event.preventDefault();
    });
    // However the dialog closes (its close button, Escape), a sign-in still waiting for the
    // browser ends with it.
    $('accountDialog').addEventListener('close', cancelSignIn);
  }

  return { open, accountChanged, setUp };
}
