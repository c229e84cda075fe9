// What a guide should leave in the simulated target once it has been played, and the check of
// the target's record against it. Values are prepared the way the driver prepares them before
// typing (characters the target cannot take are dropped, date slashes removed, state codes
// turned into names); the comparison then allows only the target's own reformatting of dates and
// amounts, so a value that landed in the wrong field or was cut short is caught.

const STATES = [
  ['AL', 'Alabama'], ['AK', 'Alaska'], ['AZ', 'Arizona'], ['AR', 'Arkansas'], ['CA', 'California'],
  ['CO', 'Colorado'], ['CT', 'Connecticut'], ['DE', 'Delaware'], ['DC', 'District of Columbia'],
  ['FL', 'Florida'], ['GA', 'Georgia'], ['HI', 'Hawaii'], ['ID', 'Idaho'], ['IL', 'Illinois'],
  ['IN', 'Indiana'], ['IA', 'Iowa'], ['KS', 'Kansas'], ['KY', 'Kentucky'], ['LA', 'Louisiana'],
  ['ME', 'Maine'], ['MD', 'Maryland'], ['MA', 'Massachusetts'], ['MI', 'Michigan'],
  ['MN', 'Minnesota'], ['MS', 'Mississippi'], ['MO', 'Missouri'], ['MT', 'Montana'],
  ['NE', 'Nebraska'], ['NV', 'Nevada'], ['NH', 'New Hampshire'], ['NJ', 'New Jersey'],
  ['NM', 'New Mexico'], ['NY', 'New York'], ['NC', 'North Carolina'], ['ND', 'North Dakota'],
  ['OH', 'Ohio'], ['OK', 'Oklahoma'], ['OR', 'Oregon'], ['PA', 'Pennsylvania'],
  ['RI', 'Rhode Island'], ['SC', 'South Carolina'], ['SD', 'South Dakota'], ['TN', 'Tennessee'],
  ['TX', 'Texas'], ['UT', 'Utah'], ['VT', 'Vermont'], ['VA', 'Virginia'], ['WA', 'Washington'],
  ['WV', 'West Virginia'], ['WI', 'Wisconsin'], ['WY', 'Wyoming'],
];

const REPLACED = new Map([
  ['\u00a2', ' cents'], ['\u2018', "'"], ['\u2019', "'"], ['\u2013', '-'], ['\u2014', '-'],
  ['\u2026', '...'], ['\u00d7', 'x'],
]);
const DROPPED_ASCII = new Set(['"', '#', '$', '+', '~']);

// The characters the target's fields accept: printable ASCII and Latin-1 letters.
export function sanitize(text) {
  let out = '';
  for (const ch of text) {
    const code = ch.codePointAt(0);
    if (REPLACED.has(ch)) out += REPLACED.get(ch);
    else if (code >= 0x20 && code <= 0x7e) out += DROPPED_ASCII.has(ch) ? '' : ch;
    else if (code >= 0xc0 && code <= 0xff) out += ch;
  }
  return out;
}

function isDateLabel(label) {
  const l = label.toLowerCase();
  return ['date of donation', 'trip date', 'date acquired', 'date you got'].some((w) => l.includes(w));
}

function typedValue(action) {
  const value = sanitize(action.value ?? '');
  return isDateLabel(action.fieldLabel ?? '') ? value.replaceAll('/', '') : value;
}

function chosenOption(action) {
  const value = action.value ?? '';
  if ((action.fieldLabel ?? '').toLowerCase() !== 'state') return value;
  const row = STATES.find(([code, name]) => value.toUpperCase() === code ||
                                           value.toLowerCase() === name.toLowerCase());
  return row ? row[1] : value;
}

// A number or a date, as the target may reformat it: only digits and separators.
const NUMERIC = /^[\d.,/\s-]*\d[\d.,/\s-]*$/;

export function fieldHolds(typed, shown) {
  if (shown === typed) return true;
  if (!NUMERIC.test(typed) || !NUMERIC.test(shown)) return false;
  const digits = (t) => t.replace(/[^\d.]/g, '');
  if (digits(typed) === digits(shown)) return true;  // 03142025 shown as 03/14/2025
  const a = Number(digits(typed)), b = Number(digits(shown));
  return Number.isFinite(a) && Number.isFinite(b) && a === b;  // 1250 shown as 1,250.00
}

// One expectation per value-carrying action and per click, with the screen's position over the
// whole guide (the target mirrors the guide one screen per guide screen, in order).
export function expectations(guide) {
  const out = [];
  let position = 0;
  for (const charity of guide.charities) {
    for (const screen of charity.screens) {
      for (const action of screen.actions) {
        const base = { position, screen: screen.screenName, charity: charity.charityName };
        switch (action.type) {
          case 'type': out.push({ ...base, kind: 'fields', title: action.fieldLabel, want: typedValue(action), guide: action.value ?? '' }); break;
          case 'select': out.push({ ...base, kind: 'popups', title: action.fieldLabel, want: chosenOption(action), guide: action.value ?? '' }); break;
          case 'check': out.push({ ...base, kind: 'checkBoxes', title: action.target, want: 1 }); break;
          case 'uncheck': out.push({ ...base, kind: 'checkBoxes', title: action.target, want: 0 }); break;
          case 'radio': out.push({ ...base, kind: 'radios', title: action.target, want: 1 }); break;
          case 'click': out.push({ ...base, kind: 'button', title: action.target }); break;
          default: break;
        }
      }
      position++;
    }
  }
  return out;
}

// The problems found in the target's record, one text each; none means every value landed.
export function compareRecord(guide, record) {
  const problems = [];
  const lastVisit = new Map();
  for (const visit of record.screens ?? []) lastVisit.set(visit.screenIndex, visit);
  for (const e of expectations(guide)) {
    const where = `screen ${e.position} "${e.screen}" (${e.charity})`;
    const visit = lastVisit.get(e.position);
    if (!visit) {
      problems.push(`${where}: never shown`);
      continue;
    }
    if (e.kind === 'button') {
      const during = (b) => b.at >= visit.shownAt && (visit.leftAt == null || b.at <= visit.leftAt);
      const pressed = (record.buttons ?? []).some((b) => b.screen === visit.heading && b.title === e.title &&
                                                        !b.ignored && during(b));
      if (!pressed) problems.push(`${where}: button "${e.title}" was never pressed`);
      if (visit.leftAt == null) problems.push(`${where}: never left`);
      continue;
    }
    const values = visit[e.kind] ?? {};
    if (!(e.title in values)) {
      problems.push(`${where}: no ${e.kind} element "${e.title}"`);
      continue;
    }
    const got = values[e.title];
    const ok = e.kind === 'fields' ? fieldHolds(e.want, got) : got === e.want;
    if (!ok) {
      problems.push(`${where}: ${e.kind} "${e.title}" holds ${JSON.stringify(got)}, expected ` +
                    `${JSON.stringify(e.want)}${e.guide !== undefined ? ` (guide value ${JSON.stringify(e.guide)})` : ''}`);
    }
  }
  return [...new Set(problems)];
}
