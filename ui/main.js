'use strict';

// The page of Givora Korvane. It reaches the backend only through the window shell's global
// `window.korvane`: invoke(command, args) -> Promise of the JSON answer (rejected with the error
// text), listen(event, handler), dialog.open/save, clipboard.readText, opener.openUrl and
// app.getVersion. Everything that comes from outside is inserted as text, never as markup.

// Product settings: the outside addresses the page shows or opens. Change them here only.
const SETTINGS = Object.freeze({
  termsOfServiceUrl: 'https://givora.app/terms',
  supportEmail: 'support@givora.app',
});

const PERMISSION_POLL_INTERVAL = 1500;
const PERMISSION_POLL_TIMEOUT = 120000;
const RING_CIRCUMFERENCE = 326.73;
const BUTTON_RESET_DELAY = 2500;
const STEPS = ['permission', 'load', 'select', 'running', 'complete'];

const STATUS_ICONS = Object.freeze({
  starting: '...',
  completed: '\u2713',
  skipped: '\u2192',
  failed: '\u2717',
});

// What a screen reader says for each icon: the symbols alone say nothing of the status.
const STATUS_NAMES = Object.freeze({
  starting: 'In progress',
  completed: 'Completed',
  skipped: 'Skipped',
  failed: 'Failed',
});

const NEXT_STEPS = [
  'You should now be on the "Your charities and donations" screen. If you see a "Needs Review" badge, this is normal.',
  'Click "Done" on this screen.',
  'On the next screen, confirm whether any charities are a fraternal society, veterans\' organization, nonprofit cemetery, or private foundation. (Usually none are \u2014 just click "Continue".)',
  'You\'ll reach the "Thanks, we got your donation info" screen.',
  'Hit the "Back" button twice to return to your charities list \u2014 the "Needs Review" badge should now be cleared.',
];

const REVIEW_HINTS = Object.freeze({
  over500: [
    "For item donations over $500 (Form 8283): the Korvane filled in 'Purchase' as the acquisition method, 'Yes' for owned more than one year, and 'Yes' for acquired on multiple dates. Cost basis was left blank unless you set an original purchase price in Givora. Confirm these match reality for each item donation.",
    'For "Tell us how the charity will use your donated item": we selected \'No\' (assumes resale). Correct this per charity if the item was used for the charity\'s mission.',
    'For "Uncommon situations": we selected \'None of these\'. Check each donation if you retained partial ownership, attached usage restrictions, or gave others rights to the item.',
  ],
  items: 'For non-cash items over $250: TurboTax may ask for item condition (good, fair, poor). Select the condition that best describes your items.',
  always: 'Verify that charity addresses, dates, and amounts look correct.',
});

const ATTENTION_TITLE = 'Automation Finished \u2014 Check These Screens';

function attentionMessage(count) {
  return count === 1
    ? '1 screen needs your attention. TurboTax may not have all of its values \u2014 open it and enter what is missing.'
    : count + ' screens need your attention. TurboTax may not have all of their values \u2014 open each one and enter what is missing.';
}

const ERROR_PARAGRAPHS = [
  'We hit an error during automation. If you used your mouse or keyboard while automation was running, we suggest cleaning up and trying again.',
  'If this error repeats, please send us the debug log below \u2014 we can typically provide a fix within 24 hours.',
];

// Page-wide state, kept for the life of the window.
let guide = null;
let guideJson = '';
let permissionPollId = null;
let totalScreensToProcess = 0;
let completedScreens = 0;
let startTime = null;
let elapsedTimerId = null;
let debugLog = [];
let lastResult = null;
// The guide's charities that a run entered, by position: when (an ISO time), from the backend.
let entryMarks = new Map();

const $ = (id) => document.getElementById(id);

// Visibility is driven from here only; the markup's hidden attribute just covers the first paint.
function show(el, display = '') {
  el.hidden = false;
  el.style.display = display;
}

// A control that is hidden while it has focus would leave keyboard and screen reader users on
// nothing; focus goes to the heading of the step in view instead.
function hide(el) {
  const hadFocus = el.contains(document.activeElement);
  el.style.display = 'none';
  if (hadFocus) focusStepHeading();
}

// The same for a button that is disabled while it has focus.
function disable(button) {
  const hadFocus = document.activeElement === button;
  button.disabled = true;
  if (hadFocus) focusStepHeading();
}

function stepShown(name) {
  return $('step-' + name).style.display !== 'none';
}

// Each step's heading is focusable from script only (tabindex -1): moving focus there tells a
// screen reader which step the user is on, and the next Tab goes on from the top of the step.
function focusStepHeading() {
  const name = STEPS.find(stepShown);
  if (name) $('step-' + name).querySelector('h2').focus();
}

// Speaks TEXTS (one line each) through the hidden live regions: politely, after what the
// screen reader is saying, or at once when URGENT (errors). Each message is a new node, so a
// message that repeats (the same load error twice) is heard again.
function announce(texts, urgent = false) {
  const lines = (Array.isArray(texts) ? texts : [texts]).map((text) => {
    const line = document.createElement('p');
    line.textContent = text;
    return line;
  });
  $(urgent ? 'live-alert' : 'live-status').replaceChildren(...lines);
}

function clearAnnouncements() {
  $('live-status').replaceChildren();
  $('live-alert').replaceChildren();
}

function errorText(err) {
  if (typeof err === 'string') return err;
  if (err && typeof err.message === 'string') return err.message;
  return String(err);
}

function nonEmptyText(value) {
  return typeof value === 'string' && value !== '' ? value : null;
}

function invoke(command, args) {
  return window.korvane.invoke(command, args);
}

function ignoreOutcome(promise) {
  Promise.resolve(promise).catch(() => {});
}

// Announcements of the step left behind are cleared, so that a screen reader user who reads
// the page finds no stale message.
function showStep(name) {
  for (const step of STEPS) hide($('step-' + step));
  clearAnnouncements();
  show($('step-' + name));
  focusStepHeading();
}

// ---- Permission ----

function openAccessibilitySettings() {
  try {
    ignoreOutcome(invoke('open_accessibility_settings'));
  } catch (_) {
    // The page never waits for this command and ignores how it ends.
  }
}

function stopPermissionPolling() {
  if (permissionPollId !== null) {
    clearInterval(permissionPollId);
    permissionPollId = null;
  }
}

function startPermissionPolling() {
  hide($('permission-initial'));
  hide($('permission-timeout'));
  show($('permission-waiting'));
  announce($('permission-waiting').querySelector('.permission-polling').textContent.trim());

  const pollStart = Date.now();
  stopPermissionPolling();

  const id = setInterval(() => {
    Promise.resolve()
      .then(() => invoke('check_permission'))
      .then((granted) => granted === true, () => false)
      .then((granted) => {
        // Answers may overlap and come late; only the poll that is still running may act on them.
        if (permissionPollId !== id) return;
        if (granted) {
          stopPermissionPolling();
          showStep('load');
        } else if (Date.now() - pollStart > PERMISSION_POLL_TIMEOUT) {
          stopPermissionPolling();
          hide($('permission-waiting'));
          show($('permission-timeout'));
          announce(timeoutMessage(), true);
        }
      });
  }, PERMISSION_POLL_INTERVAL);
  permissionPollId = id;
}

function requestSettingsAndPoll() {
  openAccessibilitySettings();
  startPermissionPolling();
}

// macOS keeps the Accessibility grant for the exact app it was given to: after an update the
// switch stays ON for the old one and the new one is refused until the entry is made anew.
// Only a Mac's web view has that list; elsewhere the hint stays hidden.
function showUpdateHintOnMac() {
  if (/Macintosh/.test(navigator.userAgent)) show($('permission-update-hint'));
}

// What the timed-out panel says, as it is shown: the hint counts only where it is visible.
function timeoutMessage() {
  const box = $('permission-timeout').querySelector('.permission-timeout-msg');
  const hint = $('permission-update-hint');
  const lines = [box.firstChild.textContent.trim()];
  if (!hint.hidden && hint.style.display !== 'none') lines.push(hint.textContent.trim());
  return lines;
}

function continueWithoutDetection() {
  stopPermissionPolling();
  showStep('load');
}

// ---- Loading a guide ----

function showLoadError(text) {
  const box = $('load-error');
  box.textContent = text;
  show(box);
  announce(text, true);
}

async function loadFromFile() {
  let path;
  try {
    path = await window.korvane.dialog.open({
      title: 'Select Givora Automation Guide',
      filters: [{ name: 'JSON', extensions: ['json'] }],
    });
  } catch (err) {
    console.error('open dialog failed:', err);
    return;
  }
  if (typeof path !== 'string' || path === '') return;

  let text;
  try {
    text = await invoke('read_file', { path });
  } catch (err) {
    showLoadError('Could not read file: ' + errorText(err));
    return;
  }
  await loadGuide(text);
}

async function loadFromClipboard() {
  let text;
  try {
    text = await window.korvane.clipboard.readText();
  } catch (err) {
    showLoadError('Clipboard error: ' + errorText(err));
    return;
  }
  if (typeof text !== 'string' || text === '' || !text.trim().startsWith('{')) {
    showLoadError("Clipboard doesn't contain a valid JSON guide.");
    return;
  }
  await loadGuide(text);
}

async function loadGuide(text) {
  let parsed;
  try {
    parsed = await invoke('parse_guide', { json: text });
  } catch (err) {
    showLoadError(errorText(err));
    return;
  }
  guide = parsed;
  guideJson = text;
  hide($('load-error'));
  showCharitySelector();
}

// ---- Selection ----

function charitiesOf(g) {
  return g && Array.isArray(g.charities) ? g.charities : [];
}

function screensOf(charity) {
  return charity && Array.isArray(charity.screens) ? charity.screens : [];
}

function buildCharityRow(charity, index) {
  const row = document.createElement('div');
  row.className = 'charity-item';

  const check = document.createElement('input');
  check.type = 'checkbox';
  check.className = 'charity-check';
  check.dataset.index = String(index);
  check.checked = true;

  // The row is no label (only the box toggles), so the box names its charity by reference and
  // gives the screen count as its description.
  const name = document.createElement('span');
  name.className = 'charity-name';
  name.id = 'charity-name-' + index;
  name.textContent = String(charity.charityName ?? '');
  check.setAttribute('aria-labelledby', name.id);

  const meta = document.createElement('span');
  meta.className = 'charity-meta';
  meta.id = 'charity-meta-' + index;
  meta.textContent = screensOf(charity).length + ' screens';
  check.setAttribute('aria-describedby', meta.id);

  // Filled by showEntryMarks; inside the name, so the box's name says it too.
  const entered = document.createElement('span');
  entered.className = 'charity-entered';
  entered.id = 'charity-entered-' + index;
  name.append(entered);

  row.append(check, name, meta);
  return row;
}

function twoDigits(n) {
  return String(n).padStart(2, '0');
}

// "Entered today at 10:42", "Entered yesterday at ...", "Entered on Jan 3, 2027 at ...", in
// the user's own time.
function enteredText(iso) {
  const at = new Date(iso);
  if (Number.isNaN(at.getTime())) return 'Entered';
  const time = twoDigits(at.getHours()) + ':' + twoDigits(at.getMinutes());
  const now = new Date();
  const sameDay = (a, b) => a.toDateString() === b.toDateString();
  const yesterday = new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1);
  if (sameDay(at, now)) return 'Entered today at ' + time;
  if (sameDay(at, yesterday)) return 'Entered yesterday at ' + time;
  const day = at.toLocaleDateString('en-US', { month: 'short', day: 'numeric', year: 'numeric' });
  return 'Entered on ' + day + ' at ' + time;
}

function showEntryMarks() {
  for (const box of $('charity-list').querySelectorAll('.charity-check')) {
    const index = Number(box.dataset.index);
    const label = $('charity-entered-' + index);
    if (label) label.textContent = entryMarks.has(index) ? enteredText(entryMarks.get(index)) : '';
  }
  if (entryMarks.size > 0) show($('btn-forget-marks'), 'inline-flex');
  else hide($('btn-forget-marks'));
}

// The marks come from the backend, which keeps them across restarts; a failed read shows none.
async function loadEntryMarks() {
  const json = guideJson;
  let marks;
  try {
    marks = await invoke('read_entry_marks', { json });
  } catch (err) {
    console.error('read_entry_marks failed:', err);
    marks = [];
  }
  if (json !== guideJson) return;  // another guide was loaded meanwhile
  entryMarks = new Map(
    (Array.isArray(marks) ? marks : [])
      .filter((m) => m && Number.isInteger(m.guideIndex))
      .map((m) => [m.guideIndex, String(m.enteredAt ?? '')]),
  );
  showEntryMarks();
}

async function forgetEntryMarks() {
  try {
    await invoke('forget_entry_marks', { json: guideJson });
  } catch (err) {
    announce('Could not forget the entered marks: ' + errorText(err), true);
    return;
  }
  await loadEntryMarks();
  announce('Entered marks forgotten.');
}

function showCharitySelector() {
  const count = guide.totalCharities;
  $('stat-year').textContent = String(guide.year);
  $('stat-charities').textContent = count + (count === 1 ? ' charity' : ' charities');
  $('stat-value').textContent = '$' + Number(guide.totalValue).toFixed(2);

  const list = $('charity-list');
  list.textContent = '';
  charitiesOf(guide).forEach((charity, index) => list.append(buildCharityRow(charity, index)));

  $('select-all').checked = true;
  hide($('retry-note'));
  hideEnteredConfirm();
  entryMarks = new Map();
  showEntryMarks();
  loadEntryMarks();
  checkTurboTaxStatus();
  showStep('select');
}

// Back to the selection after a run that did not go through: what it entered is unticked, so
// that a second start does not enter it twice.
function retrySelection() {
  const entered = lastResult && Array.isArray(lastResult.charitiesEntered) ? lastResult.charitiesEntered : [];
  let unticked = 0;
  for (const mark of entered) {
    const box = $('charity-list').querySelector('.charity-check[data-index="' + Number(mark.guideIndex) + '"]');
    if (box && box.checked) {
      box.checked = false;
      unticked += 1;
    }
  }
  const note = $('retry-note');
  if (unticked > 0) {
    note.textContent = unticked === 1
      ? '1 charity entered in the last run is unticked.'
      : unticked + ' charities entered in the last run are unticked.';
    show(note);
  } else {
    hide(note);
  }
  hideEnteredConfirm();
  showStep('select');
  if (unticked > 0) announce(note.textContent);
  loadEntryMarks();
  checkTurboTaxStatus();
}

function hideEnteredConfirm() {
  hide($('entered-confirm'));
}

// The selected charities that carry a mark, by name.
function alreadyEntered(selected) {
  const charities = charitiesOf(guide);
  return selected.filter((i) => entryMarks.has(i)).map((i) => String(charities[i]?.charityName ?? ''));
}

function askBeforeEnteringAgain(names) {
  const text = $('entered-confirm-text');
  text.textContent = 'Already entered: ' + names.join(', ') +
    '. Entering ' + (names.length === 1 ? 'it' : 'them') + ' again puts the donation' +
    (names.length === 1 ? '' : 's') + ' into TurboTax twice.';
  show($('entered-confirm'));
  text.focus();
  announce(text.textContent, true);
}

function onSelectAllChange() {
  const checked = $('select-all').checked;
  for (const box of $('charity-list').querySelectorAll('.charity-check')) box.checked = checked;
}

async function checkTurboTaxStatus() {
  const banner = $('tt-status');
  let running;
  try {
    running = await invoke('check_turbotax');
  } catch (_) {
    hide(banner);
    return;
  }
  if (running === true) {
    banner.className = 'tt-status ready';
    banner.textContent = '\u2713 TurboTax Desktop detected';
  } else {
    banner.className = 'tt-status not-ready';
    banner.textContent = '\u26A0 TurboTax Desktop not detected \u2014 please open it';
  }
  show(banner);
  // The banner stands above the heading that has focus, where reading on would miss it.
  if (stepShown('select')) announce(banner.textContent);
}

// ---- Running ----

function formatElapsed(ms) {
  const seconds = Math.floor(Math.max(0, ms) / 1000);
  return Math.floor(seconds / 60) + ':' + String(seconds % 60).padStart(2, '0');
}

function elapsedSinceStart() {
  return formatElapsed(startTime === null ? 0 : Date.now() - startTime);
}

function updateProgressRing(fraction) {
  const f = Number.isFinite(fraction) ? Math.min(1, Math.max(0, fraction)) : 0;
  const percent = Math.round(f * 100);
  $('progress-ring').style.strokeDashoffset = String(RING_CIRCUMFERENCE * (1 - f));
  $('progress-text').textContent = percent + '%';
  $('progress-text').closest('[role="progressbar"]').setAttribute('aria-valuenow', String(percent));
}

function updateScreensDone() {
  $('stat-screens-done').textContent = completedScreens + ' / ' + totalScreensToProcess + ' screens';
}

function stopElapsedTimer() {
  if (elapsedTimerId !== null) {
    clearInterval(elapsedTimerId);
    elapsedTimerId = null;
  }
}

function selectedCharities() {
  return Array.from($('charity-list').querySelectorAll('.charity-check'))
    .filter((box) => box.checked)
    .map((box) => Number(box.dataset.index));
}

// "Start Automation": a charity already entered is only entered again once the user says so.
function requestStart() {
  const selected = selectedCharities();
  if (selected.length === 0) return;
  const names = alreadyEntered(selected);
  if (names.length > 0) {
    askBeforeEnteringAgain(names);
    return;
  }
  startAutomation();
}

async function startAutomation() {
  hideEnteredConfirm();
  const selected = selectedCharities();
  if (selected.length === 0) return;

  const charities = charitiesOf(guide);
  totalScreensToProcess = selected.reduce((sum, i) => sum + screensOf(charities[i]).length, 0);
  completedScreens = 0;
  debugLog = [];
  startTime = Date.now();

  updateProgressRing(0);
  $('screen-status').textContent = '';
  $('running-charity').textContent = 'Preparing...';
  updateScreensDone();
  $('stat-elapsed').textContent = '0:00';

  stopElapsedTimer();
  elapsedTimerId = setInterval(() => {
    $('stat-elapsed').textContent = elapsedSinceStart();
  }, 1000);

  const stop = $('btn-stop');
  stop.textContent = 'Stop Automation';
  stop.disabled = false;

  showStep('running');

  let result;
  try {
    result = await invoke('run_automation', { json: guideJson, selectedCharities: selected });
  } catch (err) {
    result = {
      succeeded: 0, failed: 1, total: selected.length, error: errorText(err), debugBundleDir: null,
      screensNotEntered: [], charitiesEntered: [], entries: [],
    };
  }
  showComplete(result);
}

async function requestStop() {
  try {
    await invoke('stop_automation');
  } catch (err) {
    console.error('stop_automation failed:', err);
    return;
  }
  const stop = $('btn-stop');
  stop.textContent = 'Stopping...';
  disable(stop);
  announce(stop.textContent);
}

function findScreenEntry(id) {
  for (const entry of $('screen-status').children) {
    if (entry.id === id) return entry;
  }
  return null;
}

function buildScreenEntry(id, status, screenName) {
  const entry = document.createElement('div');
  entry.id = id;
  entry.className = 'screen-entry ' + status;
  entry.setAttribute('role', 'listitem');

  const icon = document.createElement('span');
  icon.className = 'screen-icon';
  icon.setAttribute('role', 'img');
  setStatusIcon(icon, status);

  const label = document.createElement('span');
  label.className = 'screen-label';
  label.textContent = String(screenName ?? '');

  entry.append(icon, label);
  return entry;
}

function setStatusIcon(icon, status) {
  icon.textContent = STATUS_ICONS[status] ?? '';
  icon.setAttribute('aria-label', STATUS_NAMES[status] ?? status);
}

function handleProgress(payload) {
  const p = typeof payload === 'string' ? JSON.parse(payload) : payload;
  if (!p || typeof p !== 'object') return;

  $('running-charity').textContent =
    p.charityName + ' (' + (Number(p.charityIndex) + 1) + '/' + p.totalCharities + ')';

  const id = 'screen-' + p.charityIndex + '-' + p.screenIndex;
  const list = $('screen-status');
  const status = String(p.status);
  let entry = findScreenEntry(id);

  if (status === 'starting') {
    // A new attempt at a screen that is already listed keeps its one entry, so the list never
    // holds an entry stuck on "..." nor two elements with one id.
    if (!entry) {
      list.append(buildScreenEntry(id, 'starting', p.screenName));
      list.scrollTop = list.scrollHeight;
      // One announcement per screen; the ticking time and the percentages stay silent.
      if (stepShown('running')) {
        announce(p.screenName + ' \u2014 ' + p.charityName + ' (' + (Number(p.charityIndex) + 1) + ' of ' + p.totalCharities + ')');
      }
    }
    return;
  }

  if (!entry) {
    entry = buildScreenEntry(id, status, p.screenName);
    list.append(entry);
  } else {
    entry.className = 'screen-entry ' + status;
    setStatusIcon(entry.querySelector('.screen-icon'), status);
  }

  if (status === 'completed' && entry.dataset.counted !== 'true') {
    entry.dataset.counted = 'true';
    completedScreens += 1;
    updateProgressRing(completedScreens / totalScreensToProcess);
    updateScreensDone();
  }

  debugLog.push({
    time: elapsedSinceStart(),
    charity: p.charityName,
    screen: p.screenName,
    status,
    message: nonEmptyText(p.message),
  });
}

// ---- Completion ----

function buildReviewInstructions() {
  if (!guide) return [];
  let over500 = false;
  let items = false;
  for (const charity of charitiesOf(guide)) {
    for (const screen of screensOf(charity)) {
      const name = screen && typeof screen.screenName === 'string' ? screen.screenName : null;
      if (name === null) continue;
      if (name.includes('donations over $500')) over500 = true;
      if (name.includes('Tell us about your donated items')) items = true;
    }
  }
  const hints = [];
  if (over500) hints.push(...REVIEW_HINTS.over500);
  if (items) hints.push(REVIEW_HINTS.items);
  hints.push(REVIEW_HINTS.always);
  return hints;
}

function fillList(list, texts, build) {
  list.textContent = '';
  for (const text of texts) list.append(build(text));
}

// The screens the backend could not vouch for; an answer without the list (a failed command)
// has none.
function screensNotEntered(result) {
  const list = result && Array.isArray(result.screensNotEntered) ? result.screensNotEntered : [];
  return list.filter((s) => s && typeof s === 'object');
}

function span(className, text) {
  const el = document.createElement('span');
  el.className = className;
  el.textContent = text;
  return el;
}

function buildAttentionItem(screen) {
  const li = document.createElement('li');
  const where = document.createElement('div');
  where.className = 'attention-where';
  where.append(
    span('attention-charity', String(screen.charityName ?? '')),
    document.createTextNode(' \u2014 '),
    span('attention-screen', String(screen.screenName ?? '')),
  );
  const reason = document.createElement('div');
  reason.className = 'attention-reason';
  reason.textContent = String(screen.reason ?? '');
  reason.title = reason.textContent;
  li.append(where, reason);
  return li;
}

function showComplete(result) {
  lastResult = result;
  stopElapsedTimer();
  const elapsed = elapsedSinceStart();

  $('complete-stats').textContent = result.succeeded + ' of ' + result.total + ' charities completed';
  $('complete-detail').textContent = completedScreens + ' screens completed \u00B7 ' + elapsed;

  // A result with no failed charity can still carry an error (target not found, stopped between
  // charities): nothing or only part was entered, so it takes the failure form with its debug
  // block, never the success form.
  const failedRun = Number(result.failed) > 0 || nonEmptyText(result.error) !== null;
  // A run that went through can still have left screens without all their values: it must not
  // claim that everything was entered.
  const attention = failedRun ? [] : screensNotEntered(result);
  const message = $('complete-message');
  message.textContent = '';
  $('attention-list').textContent = '';
  hide($('attention-section'));

  if (failedRun) {
    $('complete-icon').textContent = '\u26A0\uFE0F';
    $('complete-title').textContent = 'Automation Stopped';
    message.append(
      document.createTextNode(ERROR_PARAGRAPHS[0]),
      document.createElement('br'),
      document.createElement('br'),
      document.createTextNode(ERROR_PARAGRAPHS[1]),
    );
    hide($('review-section'));
    show($('error-recovery'));
    show($('debug-section'));
    show($('btn-retry'), 'inline-flex');
    $('btn-done').className = 'btn btn-secondary';
  } else {
    if (attention.length > 0) {
      $('complete-icon').textContent = '\u26A0\uFE0F';
      $('complete-title').textContent = ATTENTION_TITLE;
      message.textContent = attentionMessage(attention.length);
      fillList($('attention-list'), attention, buildAttentionItem);
      show($('attention-section'));
      show($('debug-section'));
    } else {
      $('complete-icon').textContent = '\u2705';
      $('complete-title').textContent = 'Automation Complete';
      message.textContent = 'All donations entered into TurboTax. Review each entry to answer any remaining questions.';
      hide($('debug-section'));
    }
    hide($('error-recovery'));
    hide($('btn-retry'));
    $('btn-done').className = 'btn btn-primary';
    if (guide) {
      fillList($('next-steps-list'), NEXT_STEPS, (text) => {
        const li = document.createElement('li');
        li.textContent = text;
        return li;
      });
      fillList($('review-list'), buildReviewInstructions(), (text) => {
        const li = document.createElement('li');
        const bullet = document.createElement('span');
        bullet.className = 'review-bullet';
        bullet.textContent = '\u26A0';
        const body = document.createElement('span');
        body.textContent = text;
        li.append(bullet, body);
        return li;
      });
      show($('review-section'));
    } else {
      hide($('review-section'));
    }
  }
  const entries = Array.isArray(result.entries) ? result.entries : [];
  if (entries.length > 0) show($('record-section'));
  else hide($('record-section'));
  $('btn-save-record').textContent = 'Save Entry Record';
  showStep('complete');
  // The title has focus now; the announcement tells the outcome in full, at once after a failure.
  announce([
    $('complete-title').textContent,
    ...(failedRun ? ERROR_PARAGRAPHS : [message.textContent]),
    $('complete-stats').textContent,
    $('complete-detail').textContent,
  ], failedRun);
}

// ---- Debug bundle ----

function buildMetadata(now) {
  return {
    app: 'Givora Korvane',
    version: $('app-version').textContent || 'unknown',
    timestamp: now.toISOString(),
    platform: 'macos',
    guide: guide
      ? { year: guide.year, charities: guide.totalCharities, screens: guide.totalScreens, value: guide.totalValue }
      : null,
    elapsed: startTime === null ? null : formatElapsed(now.getTime() - startTime),
    screensCompleted: completedScreens,
    screensTotal: totalScreensToProcess,
    result: lastResult
      ? {
          succeeded: lastResult.succeeded,
          failed: lastResult.failed,
          total: lastResult.total,
          error: nonEmptyText(lastResult.error),
        }
      : null,
  };
}

function defaultBundleName(isoTimestamp) {
  const stamp = isoTimestamp.replace(/[:.]/g, '-').replace('T', '_');
  return 'tt-debug-' + stamp.slice(0, 17) + '.zip';
}

// Each save button's pending reset to its own label, so that one button's never cuts another's.
const buttonResets = new Map();

function resetButtonLater(button, label) {
  clearTimeout(buttonResets.get(button));
  buttonResets.set(button, setTimeout(() => {
    buttonResets.delete(button);
    button.textContent = label;
  }, BUTTON_RESET_DELAY));
}

// Saves a file where the user chooses in the save dialog: nothing is written before that.
// BUTTON tells the progress ("Saving...", "Saved!", "Save failed") and goes back to LABEL;
// SAVE(destination) writes the file through the backend and answers its path, which is then
// shown in its folder. WHAT names the command in the console.
async function saveThroughDialog(button, label, dialogOptions, save, what) {
  let destination;
  try {
    destination = await window.korvane.dialog.save(dialogOptions);
  } catch (err) {
    button.textContent = 'Save failed';
    announce(button.textContent, true);
    console.error('save dialog failed:', err);
    resetButtonLater(button, label);
    return;
  }
  if (typeof destination !== 'string' || destination === '') return;

  clearTimeout(buttonResets.get(button));
  button.textContent = 'Saving...';
  disable(button);
  announce(button.textContent);
  try {
    const saved = await save(destination);
    button.textContent = 'Saved!';
    announce(button.textContent);
    try {
      await invoke('show_in_folder', { path: saved });
    } catch (_) {
      // Revealing the file is a convenience; it is saved either way.
    }
  } catch (err) {
    button.textContent = 'Save failed';
    announce(button.textContent, true);
    console.error(what + ' failed:', err);
  }
  button.disabled = false;
  resetButtonLater(button, label);
}

function saveDebugBundle() {
  const metadata = buildMetadata(new Date());
  const bundleDir = lastResult ? nonEmptyText(lastResult.debugBundleDir) ?? '' : '';
  return saveThroughDialog($('btn-copy-debug'), 'Save Debug Bundle', {
    title: 'Save debug bundle',
    defaultPath: defaultBundleName(metadata.timestamp),
    filters: [{ name: 'Zip archive', extensions: ['zip'] }],
  }, (destination) => invoke('package_debug_bundle', {
    bundleDir,
    frontendLogJson: JSON.stringify(debugLog, null, 2),
    guideJson,
    metadataJson: JSON.stringify(metadata, null, 2),
    destZipPath: destination,
  }), 'package_debug_bundle');
}

// ---- Entry record ----

function defaultRecordName(now) {
  const year = guide && guide.year !== undefined ? String(guide.year) + '-' : '';
  return 'givora-entries-' + year + now.toISOString().slice(0, 10) + '.csv';
}

// The record comes from the run's own answer; the backend writes it as CSV.
function saveEntryRecord() {
  const result = JSON.stringify(lastResult);
  return saveThroughDialog($('btn-save-record'), 'Save Entry Record', {
    title: 'Save entry record',
    defaultPath: defaultRecordName(new Date()),
    filters: [{ name: 'CSV spreadsheet', extensions: ['csv'] }],
  }, (destination) => invoke('save_entry_record', { resultJson: result, destPath: destination }), 'save_entry_record');
}

// ---- Start-up ----

function openTermsOfService(event) {
  event.preventDefault();
  Promise.resolve()
    .then(() => window.korvane.opener.openUrl(SETTINGS.termsOfServiceUrl))
    .catch((err) => console.error('Failed to open Terms of Service:', err));
}

function wireControls() {
  const on = (id, handler) => $(id).addEventListener('click', handler);
  on('btn-grant-permission', requestSettingsAndPoll);
  on('btn-open-settings', requestSettingsAndPoll);
  on('btn-open-settings-retry', openAccessibilitySettings);
  on('btn-open-settings-timeout', requestSettingsAndPoll);
  on('btn-skip-permission', continueWithoutDetection);
  on('btn-skip-permission-timeout', () => showStep('load'));
  on('btn-open-file', loadFromFile);
  on('btn-paste', loadFromClipboard);
  on('btn-start', requestStart);
  on('btn-enter-again', startAutomation);
  on('btn-cancel-start', () => {
    hideEnteredConfirm();
    $('btn-start').focus();
  });
  on('btn-forget-marks', forgetEntryMarks);
  on('btn-save-record', saveEntryRecord);
  on('btn-stop', requestStop);
  on('btn-done', () => showStep('load'));
  on('btn-retry', retrySelection);
  on('btn-copy-debug', saveDebugBundle);
  $('select-all').addEventListener('change', onSelectAllChange);
  // The question names the charities ticked when it was asked; another choice asks anew.
  $('select-all').addEventListener('change', hideEnteredConfirm);
  $('charity-list').addEventListener('change', hideEnteredConfirm);
}

function startUp() {
  // Move every element hidden in the markup under the script's own visibility control.
  for (const el of document.querySelectorAll('[hidden]')) {
    el.hidden = false;
    hide(el);
  }
  $('debug-section').querySelector('.debug-email strong').textContent = SETTINGS.supportEmail;
  const tos = $('tos-link');
  tos.href = SETTINGS.termsOfServiceUrl;

  wireControls();
  showUpdateHintOnMac();

  Promise.resolve()
    .then(() => window.korvane.listen('automation-progress', handleProgress))
    .catch((err) => console.error('listen failed:', err));

  Promise.resolve()
    .then(() => invoke('check_permission'))
    .then((granted) => granted === true, () => false)
    .then((granted) => showStep(granted ? 'load' : 'permission'));

  Promise.resolve()
    .then(() => window.korvane.app.getVersion())
    .then((version) => {
      $('app-version').textContent = 'v' + version;
    })
    .catch(() => {});

  tos.addEventListener('click', openTermsOfService);
}

document.addEventListener('DOMContentLoaded', startUp);
