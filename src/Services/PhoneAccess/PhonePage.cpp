/*
 * Keeps the phone's web page, its script and its style sheet as text built into the program, and
 * answers a path with one of them. PhonePage::asset picks the text, and file wraps it in a
 * response with its content type and a content security policy. In the browser the page's sections
 * start hidden; the script asks /api/state and then shows the pairing form on a 401, or else the
 * live or the videos section. Timers then read state, records and incidents again and change the
 * rows in place. The three texts are tied by ids and class names, so a rename in one has to be
 * made in the others.
 */
#include "Services/PhoneAccess/PhonePage.h"

namespace trovix {
namespace {

// The script finds its elements by the ids given here, many of them while it loads: a missing one
// makes addEventListener throw there, and the last line, which starts the page, is never reached.
// `defer` matters for the same reason, as the elements must be parsed first. Sections carry
// `hidden` until the script knows whether the phone is paired. The live picture has no src, so
// loading the page opens no stream. The empty `room` at the end is height that keepInPlace adds:
// rows moved by 80 px with 30 px left to scroll make it 50 px taller.
constexpr const char* html = R"HTML(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="color-scheme" content="dark">
<title>Trovix</title>
<link rel="stylesheet" href="/app.css">
<script src="/app.js" defer></script>
</head>
<body>
<header>
  <h1>Trovix</h1>
  <nav id="tabs" hidden aria-label="Pages">
    <a href="#live" id="tab-live">Live</a>
    <a href="#videos" id="tab-videos">Videos</a>
    <button type="button" id="logout">Log out</button>
  </nav>
</header>
<main>
<section id="pairing" hidden aria-labelledby="pairing-title">
  <h2 id="pairing-title">Pair this phone</h2>
  <p>On the car's screen, choose Pair a phone; then scan its QR code, or type the code it
  shows.</p>
  <form id="pair-form">
    <label for="code">Pairing code</label>
    <input id="code" name="code" inputmode="numeric" autocomplete="one-time-code"
           pattern="[0-9]{6}" maxlength="6" required>
    <button type="submit" id="pair">Pair</button>
  </form>
  <p id="pair-error" role="alert"></p>
</section>
<section id="incident" hidden aria-labelledby="incident-title">
  <h2 id="incident-title">Last incident</h2>
  <img id="incident-picture" alt="" width="160" height="90">
  <div>
    <div id="incident-time" class="title"></div>
    <div id="incident-reason" class="details"></div>
  </div>
  <div class="actions">
    <button type="button" id="incident-play">Play</button>
    <a id="incident-clip" data-slot="clip">Download clip</a>
  </div>
</section>
<section id="live" hidden aria-labelledby="live-title">
  <h2 id="live-title" class="hidden-title">Live</h2>
  <p id="state" role="status" aria-live="polite"></p>
  <p id="card" hidden aria-label="Memory card"></p>
  <img id="picture" alt="Live picture from the car's camera" width="640" height="360">
  <div class="controls">
    <button type="button" id="record">Start</button>
    <button type="button" id="protect">Protect now</button>
  </div>
</section>
<section id="videos" hidden aria-labelledby="videos-title">
  <h2 id="videos-title" class="hidden-title">Videos</h2>
  <div id="player-box" hidden>
    <h3 id="player-title"></h3>
    <video id="player" controls playsinline preload="metadata" aria-label="Player"></video>
    <div class="controls" id="player-controls">
      <button type="button" id="player-back" aria-label="Back 10 seconds">−10 s</button>
      <button type="button" id="player-pause">Pause</button>
      <button type="button" id="player-forward" aria-label="Forward 10 seconds">+10 s</button>
      <button type="button" id="player-close" aria-label="Close the video">Close</button>
    </div>
  </div>
  <h3 id="incidents-title" hidden>Incidents</h3>
  <ul id="incidents" aria-labelledby="incidents-title"></ul>
  <ul id="list" aria-label="Videos"></ul>
  <p id="empty" hidden>No videos yet.</p>
</section>
<div id="room" aria-hidden="true"></div>
</main>
</body>
</html>
)HTML";

// Control starts on the last line: pairFromAddress goes first, so that its pairing is done and the
// fragment gone before start asks for the state and showPage reads the hash. On a 401 api throws,
// which ends start at the pairing form; a right code calls start again, and `started` keeps the
// timers from being set twice. In reconcile, rows A, B, C with items B, C, D lose A, keep B and C
// unmoved and gain D at the end. A gap from 160 to 185 goes between records starting at 200 and
// 100 if their saved flags match.
constexpr const char* script = R"JS('use strict';
let changeToken = '';
let recording = false;
const $ = (id) => document.getElementById(id);

async function api(path, options = {}) {
  const headers = Object.assign({'X-Trovix-Change': changeToken}, options.headers || {});
  const response = await fetch(path, Object.assign({}, options, {headers, credentials: 'same-origin'}));
  if (response.status === 401) { showPairing(); throw new Error('not paired'); }
  return response;
}

function showPairing() {
  $('pairing').hidden = false;
  $('live').hidden = $('videos').hidden = $('tabs').hidden = $('incident').hidden = true;
  $('picture').removeAttribute('src');
}

function formatSize(bytes) {
  return bytes >= 1e6 ? (bytes / 1e6).toFixed(1) + ' MB' : Math.round(bytes / 1e3) + ' kB';
}

function formatDuration(seconds) {
  const whole = Math.round(seconds);
  return Math.floor(whole / 60) + ':' + String(whole % 60).padStart(2, '0');
}

// The time of day as the phone's locale writes it: "18:00:47".
const clockTime = (seconds) => new Date(seconds * 1000).toLocaleTimeString();

async function refreshState() {
  const state = await (await api('/api/state')).json();
  changeToken = state.changeToken;
  recording = state.recording;
  $('state').textContent = state.status + (state.statusTime ? ' · ' + clockTime(state.statusTime) : '');
  $('record').textContent = recording ? 'Stop' : 'Start';
  $('record').classList.toggle('recording', recording);
  showCard(state.card);
}

// The card's wear, when to replace it and what its last read-back found.
function showCard(card) {
  $('card').hidden = !card;
  if (!card) return;
  const size = (bytes) => bytes >= 1e9 ? (bytes / 1e9).toFixed(1) + ' GB' : formatSize(bytes);
  const parts = [];
  if (card.known && card.capacity === 0) {
    parts.push('Card wear not known, the card does not say its size', size(card.bytesWritten) + ' written');
  } else if (card.known) {
    parts.push('Card wear ' + card.wearPercent.toFixed(card.wearPercent < 10 ? 1 : 0) + ' % of ' +
               Math.round(card.endurance) + ' rated full writes, ' + size(card.bytesWritten) +
               ' written');
    parts.push(card.replaceBy === null ? 'no replacement date while nothing is recorded'
               : card.wearPercent >= 100 ? 'replace the card now'
               : 'replace it by ' + new Date(card.replaceBy * 1000).toLocaleDateString());
  } else {
    parts.push('Card wear not known yet');
  }
  parts.push(card.check ? card.check.words + ' (' + clockTime(card.check.time) + ')'
             : 'Read-back check not done yet');
  $('card').textContent = parts.join(' · ');
  $('card').classList.toggle('failing', !!card.check && card.check.result !== 'passed');
}

function button(text, label, action) {
  const control = document.createElement('button');
  control.type = 'button';
  control.textContent = text;
  control.setAttribute('aria-label', label);
  control.onclick = action;
  return control;
}

function link(text, label, href, download) {
  const control = document.createElement('a');
  control.href = href;
  control.textContent = text;
  control.setAttribute('aria-label', label);
  if (download) control.download = download;
  return control;
}

function formatGapLength(seconds) {
  const whole = Math.round(seconds);
  if (whole < 60) return whole + ' s';
  if (whole < 3600) return Math.floor(whole / 60) + ' min ' + (whole % 60) + ' s';
  return Math.floor(whole / 3600) + ' h ' + Math.floor(whole % 3600 / 60) + ' min';
}

// "18:00:47 – 18:01:12 · 25 s not recorded · power cut"; the driver's stop is a plain break.
function gapRow(gap) {
  const span = clockTime(gap.from) + ' – ' + clockTime(gap.to) + ' · ';
  const stopped = gap.cause === 'stopped';
  const item = document.createElement('li');
  item.className = stopped ? 'gap break' : 'gap';
  item.dataset.gap = gap.cause;
  item.textContent = span + formatGapLength(gap.seconds) +
    (stopped ? ', stopped' : ' not recorded · ' + gap.words);
  item.setAttribute('aria-label', item.textContent);
  return item;
}

// A row stays the node it was from one refresh to the next: what changed in it is set, a new
// one is put in its place and a gone one taken out, so that focus stays where it was.
function setText(node, text) {
  if (node.textContent !== text) node.textContent = text;
}

function setAttribute(node, name, value) {
  if (node.getAttribute(name) !== value) node.setAttribute(name, value);
}

// Orders the list's rows as `items`, each by its key: rows already there are kept (a stale one
// taken out first, so that the rest need not move), new ones made.
function reconcile(list, items, keyOf, make, update) {
  const keys = new Set(items.map(keyOf));
  for (const node of [...list.children]) if (!keys.has(node.dataset.key)) node.remove();
  const shown = new Map([...list.children].map((node) => [node.dataset.key, node]));
  let cursor = list.firstElementChild;
  for (const item of items) {
    let node = shown.get(keyOf(item));
    if (!node) {
      node = make(item);
      node.dataset.key = keyOf(item);
    }
    update(node, item);
    if (node === cursor) cursor = cursor.nextElementSibling;
    else list.insertBefore(node, cursor);
  }
}

// The row under the driver's finger, or else the first in view, stays where it is on the
// screen while rows come and go above it: the page scrolls by what they moved it, with room made
// below when the page is too short to.
let touchedRow = null;
let touchEnded = 0;
document.addEventListener('touchstart', (event) => {
  clearTimeout(touchEnded);
  touchedRow = event.target.closest ? event.target.closest('li') : null;
}, {passive: true});
for (const type of ['touchend', 'touchcancel']) {
  document.addEventListener(type, () => {
    touchEnded = setTimeout(() => { touchedRow = null; }, 1000);
  }, {passive: true});
}

function keepInPlace(change) {
  if ($('videos').hidden) return change();
  const rows = [...document.querySelectorAll('#incidents > li, #list > li')]
    .filter((row) => row.getBoundingClientRect().bottom > 0);
  if (touchedRow && touchedRow.isConnected) rows.unshift(touchedRow);
  const tops = new Map(rows.map((row) => [row, row.getBoundingClientRect().top]));
  change();
  const anchor = rows.find((row) => row.isConnected);
  if (!anchor) return;
  const moved = anchor.getBoundingClientRect().top - tops.get(anchor);
  if (!moved) return;
  const scroller = document.scrollingElement;
  const room = scroller.scrollHeight - innerHeight - scroller.scrollTop;
  if (moved > room) $('room').style.height = ($('room').offsetHeight + moved - room) + 'px';
  window.scrollBy({top: moved, behavior: 'instant'});
}

function play(name, title) {
  location.hash = '#videos';
  $('player-box').hidden = false;
  setText($('player-title'), title);
  $('player').setAttribute('aria-label', 'Player: ' + title);
  $('player').src = '/records/' + encodeURIComponent(name);
  $('player').play().catch(() => {});
  $('player-box').scrollIntoView({block: 'nearest'});
}

function recordDetails(record) {
  return formatDuration(record.duration) + ' · ' + formatSize(record.size) +
    (record.saved ? ' · saved' : '') + (record.timeLapse ? ' · time-lapse' : '') +
    (record.impact ? ' · impact' : '') +
    (record.framesWritten + 1 < record.framesExpected
      ? ' · ' + record.framesWritten + ' of ' + record.framesExpected + ' frames' : '');
}

function makeRecordRow(record) {
  const when = new Date(record.start * 1000).toLocaleString();
  const movie = '/records/' + encodeURIComponent(record.name);
  const item = document.createElement('li');
  item.dataset.name = record.name;
  const picture = document.createElement('img');
  picture.src = '/thumbnails/' + encodeURIComponent(record.name) + '.jpg';
  picture.alt = '';
  picture.loading = 'lazy';
  picture.width = 160;
  picture.height = 90;
  const title = document.createElement('div');
  title.className = 'title';
  title.textContent = when;
  const details = document.createElement('div');
  details.className = 'details';
  const text = document.createElement('div');
  text.append(title, details);
  const track = record.name.replace(/\.mov$/, '.gpx');
  const trackLink = link('Track', 'Track of ' + when, '/records/' + encodeURIComponent(track), track);
  const save = button('Save', 'Save ' + when, async () => {
    await api(movie.replace('/records/', '/api/records/') + '/save', {method: 'POST'});
    refreshVideos();
  });
  const actions = document.createElement('div');
  actions.className = 'actions';
  actions.append(
    button('Play', 'Play ' + when, () => play(record.name, when)),
    link('Download', 'Download ' + when, movie, record.name), trackLink, save,
    button('Delete', 'Delete ' + when, async () => {
      if (!confirm('Delete the video of ' + when + '?')) return;
      await api(movie.replace('/records/', '/api/records/'), {method: 'DELETE'});
      refreshVideos();
    }));
  item.append(picture, text, actions);
  item.parts = {details, trackLink, save};
  return item;
}

function updateRecordRow(item, record) {
  const {details, trackLink, save} = item.parts;
  setText(details, recordDetails(record));
  trackLink.hidden = !record.track;
  // Saved, its button goes; the focus it had goes to the row's Delete, the next along.
  if (record.saved && !save.hidden && document.activeElement === save) save.nextSibling.focus();
  save.hidden = record.saved;
}

async function refreshVideos() {
  const {records, gaps = []} = await (await api('/api/records')).json();
  // A gap goes between the two rows of one list it lies between, once.
  const items = [];
  const placed = new Set();
  let newer = null;
  for (const record of records) {
    if (newer && newer.saved === record.saved) {
      gaps.forEach((gap, index) => {
        if (!placed.has(index) && gap.to <= newer.start && gap.from >= record.start) {
          placed.add(index);
          items.push({gap});
        }
      });
    }
    newer = record;
    items.push({record});
  }
  keepInPlace(() => {
    $('empty').hidden = records.length > 0;
    reconcile($('list'), items,
      (item) => item.gap ? 'gap ' + item.gap.from + ' ' + item.gap.cause : item.record.name,
      (item) => item.gap ? gapRow(item.gap) : makeRecordRow(item.record),
      (node, item) => { if (item.record) updateRecordRow(node, item.record); });
  });
}

// "Impact 4.1 g · 2 segments kept"; its first segment's picture; played from there.
function incidentParts(incident) {
  const when = new Date(incident.time * 1000).toLocaleString();
  return {when, words: incident.reason + ' · ' + incident.kept +
    (incident.office ? ' · ' + incident.office : ''),
    title: when + ' · ' + incident.reason};
}

function makeIncidentRow(incident) {
  const {when} = incidentParts(incident);
  const item = document.createElement('li');
  item.className = 'incident';
  item.dataset.incident = incident.id;
  const picture = document.createElement('img');
  picture.alt = '';
  picture.width = 160;
  picture.height = 90;
  const title = document.createElement('div');
  title.className = 'title';
  title.textContent = '\u{1F512} ' + when;
  const details = document.createElement('div');
  details.className = 'details';
  const text = document.createElement('div');
  text.append(title, details);
  const playButton = button('Play', 'Play the incident of ' + when,
    () => play(item.incident.first, incidentParts(item.incident).title));
  const actions = document.createElement('div');
  actions.className = 'actions';
  actions.append(playButton);
  item.append(picture, text, actions);
  item.parts = {picture, details, playButton};
  return item;
}

function updateIncidentRow(item, incident) {
  const {picture, details, playButton} = item.parts;
  item.incident = incident;
  setText(details, incidentParts(incident).words);
  if (incident.first) setAttribute(picture, 'src', '/thumbnails/' + encodeURIComponent(incident.first) + '.jpg');
  else picture.removeAttribute('src');
  playButton.hidden = !incident.first;
}

// The newest kept moment on top of every page, and all of them first among the videos.
let latestIncident = null;
async function refreshIncidents() {
  const {incidents} = await (await api('/api/incidents')).json();
  keepInPlace(() => {
    const latest = latestIncident = incidents[0];
    $('incident').hidden = !latest || !$('pairing').hidden;
    if (latest) {
      const {when, words} = incidentParts(latest);
      setText($('incident-time'), when);
      setText($('incident-reason'), words);
      setAttribute($('incident'), 'aria-label', 'Last incident: ' + when + ', ' + words);
      const picture = $('incident-picture');
      if (latest.first) setAttribute(picture, 'src', '/thumbnails/' + encodeURIComponent(latest.first) + '.jpg');
      else picture.removeAttribute('src');
      $('incident-play').disabled = !latest.first;
      setAttribute($('incident-play'), 'aria-label', 'Play the incident of ' + when);
      const clip = $('incident-clip');
      // The incident's one clip once it is made, its first segment until then.
      const clipFile = latest.clip || latest.first;
      clip.hidden = !clipFile;
      if (clipFile) {
        setAttribute(clip, 'href', '/records/' + encodeURIComponent(clipFile));
        setAttribute(clip, 'download', clipFile);
      }
      setAttribute(clip, 'aria-label', 'Download clip of the incident of ' + when);
    }
    $('incidents-title').hidden = incidents.length === 0;
    reconcile($('incidents'), incidents, (incident) => incident.id, makeIncidentRow, updateIncidentRow);
  });
}
$('incident-play').addEventListener('click', () => {
  if (latestIncident && latestIncident.first) {
    play(latestIncident.first, incidentParts(latestIncident).title);
  }
});

// The live picture is asked for only while the live page shows.
function showPage() {
  const videos = location.hash === '#videos';
  $('pairing').hidden = true;
  $('tabs').hidden = false;
  $('live').hidden = videos;
  $('videos').hidden = !videos;
  $('tab-live').setAttribute('aria-current', videos ? 'false' : 'page');
  $('tab-videos').setAttribute('aria-current', videos ? 'page' : 'false');
  $('room').style.height = '0';
  if (videos) {
    $('picture').removeAttribute('src');
    refreshVideos().catch(() => {});
  } else {
    $('player').pause();
    $('picture').src = '/live.mjpg?' + Date.now();
  }
}

let started = false;
async function start() {
  try { await refreshState(); } catch (e) { return; }
  showPage();
  refreshIncidents().catch(() => {});
  if (started) return;
  started = true;
  window.addEventListener('hashchange', showPage);
  setInterval(() => refreshState().catch(() => {}), 2000);
  setInterval(() => { if (!$('videos').hidden) refreshVideos().catch(() => {}); }, 5000);
  setInterval(() => refreshIncidents().catch(() => {}), 5000);
}

// A stream that ended (nothing was composed for a while) is asked for again.
$('picture').addEventListener('error', () => {
  if (!$('live').hidden) setTimeout(() => { $('picture').src = '/live.mjpg?' + Date.now(); }, 2000);
});

async function pairingProblem(response) {
  const body = await response.json().catch(() => ({}));
  if (body.pairing === 'closed') return "Pairing is closed: on the car's screen, choose Pair a phone.";
  if (response.status === 400) return 'A pairing code is 6 digits.';
  return 'Wrong code.' + (body.wrongCodesLeft ? ' ' + body.wrongCodesLeft +
    (body.wrongCodesLeft === 1 ? ' try' : ' tries') + ' left before pairing closes.' : '');
}

async function pairWith(body, type) {
  const response = await fetch('/api/pair', {method: 'POST', body, headers: {'Content-Type': type}});
  $('pair-error').textContent = response.ok ? '' : await pairingProblem(response);
  return response.ok;
}

// A QR code's address carries a one-time secret in its fragment, which a browser sends to no
// server and in no Referer: it is posted once and taken out of the address at once.
async function pairFromAddress() {
  const secret = /^#pair=([0-9a-f]{32})$/.exec(location.hash);
  if (!secret) return;
  history.replaceState(null, '', location.pathname);
  await pairWith(JSON.stringify({secret: secret[1]}), 'application/json');
}

$('pair-form').addEventListener('submit', async (event) => {
  event.preventDefault();
  if (await pairWith('code=' + encodeURIComponent($('code').value),
    'application/x-www-form-urlencoded')) start();
});
$('logout').addEventListener('click', async () => {
  await api('/api/logout', {method: 'POST'}).catch(() => {});
  showPairing();
});
$('protect').addEventListener('click', async () => {
  const response = await api('/api/protect', {method: 'POST'});
  if (response.ok) await refreshState();
  else $('state').textContent = 'Not recording';
});
$('record').addEventListener('click', async () => {
  await api(recording ? '/api/stop' : '/api/start', {method: 'POST'});
  await refreshState();
});
// The player's own buttons, big enough for a finger; the browser's controls stay for the bar.
$('player-back').addEventListener('click', () => { $('player').currentTime = Math.max(0, $('player').currentTime - 10); });
$('player-forward').addEventListener('click', () => { $('player').currentTime += 10; });
$('player-pause').addEventListener('click', () => {
  if ($('player').paused) $('player').play().catch(() => {});
  else $('player').pause();
});
for (const type of ['play', 'pause']) {
  $('player').addEventListener(type, () => setText($('player-pause'), $('player').paused ? 'Play' : 'Pause'));
}
$('player-close').addEventListener('click', () => {
  $('player').pause();
  $('player-box').hidden = true;
});
pairFromAddress().catch(() => {}).finally(start);
)JS";

// The classes recording, failing, gap, break and incident are set by the script, not found in the
// page's markup. Row pictures are 112 by 63 px, the same 16:9 shape as the 160 by 90 their
// elements declare. At 360 px the padding of main leaves 328 px for a row; five controls of at
// least 48 px with four gaps of 4 px take 256, so 72 px remain for longer words, and more padding
// or font size can wrap the line. `li .actions a` outranks `.actions a`, which is why links in
// rows get 7 px of padding and the incident panel's 8.
constexpr const char* style =
    R"CSS(body { font: 16px system-ui, sans-serif; margin: 0; background: #111; color: #eee; }
header { display: flex; align-items: center; justify-content: space-between; padding: 8px 16px; background: #000; }
main { padding: 8px 16px; max-width: 960px; margin: 0 auto; }
h1 { font-size: 1.3em; margin: 0; }
.hidden-title { position: absolute; left: -9999px; }
/* A rule giving a control its display does not show it when hidden. */
[hidden] { display: none !important; }
nav a { color: #ccc; text-decoration: none; padding: 0 12px; min-height: 48px; min-width: 48px; box-sizing: border-box; display: inline-flex; align-items: center; justify-content: center; }
nav a[aria-current=page] { color: #fff; border-bottom: 3px solid #e53935; }
#logout { margin: 0 0 0 8px; }
/* Every control takes a finger: 48 CSS px both ways at the least. */
button, input { font-size: 1em; min-height: 48px; min-width: 48px; box-sizing: border-box; }
input { width: 8em; letter-spacing: 0.2em; }
button { background: #333; color: #fff; border: 0; border-radius: 8px; padding: 0 14px; margin: 4px 4px 4px 0; }
#pair { background: #1565c0; }
/* Protect is the car screen's red (ccRed), darker while pressed as there. */
#protect { background: #e53935; font-weight: bold; }
#protect:active { background: #b02c29; }
/* Start and Stop carry the car's record mark: a red dot, a square while recording. */
#record::before { content: ''; display: inline-block; width: 14px; height: 14px; margin-right: 8px; border-radius: 50%; background: #e53935; vertical-align: -1px; }
#record.recording::before { border-radius: 2px; }
a { color: #9cf; }
#picture { width: 100%; height: auto; background: #222; display: block; }
.controls { display: flex; gap: 8px; margin-top: 8px; }
.controls button { flex: 1; }
ul { list-style: none; padding: 0; margin: 0; }
li { display: grid; grid-template-columns: 112px 1fr; gap: 4px 12px; border-bottom: 1px solid #333; padding: 8px 0; }
li img { width: 112px; height: 63px; object-fit: cover; background: #222; grid-row: span 2; }
li .details { color: #aaa; font-size: 0.9em; }
li.gap { display: block; color: #ffb74d; font-size: 0.9em; border-bottom: 1px dashed #555; }
li.gap.break { color: #888; }
/* A row's five controls fit one line at 360 px, so that a row is no taller than it need be. */
li .actions { grid-column: 1 / -1; display: flex; flex-wrap: wrap; align-items: center; gap: 4px; font-size: 15px; }
li .actions button { margin: 0; padding: 0 7px; }
li .actions a { padding: 0 7px; }
.actions a { display: inline-flex; align-items: center; justify-content: center; min-height: 48px; min-width: 48px; box-sizing: border-box; padding: 0 8px; }
video { width: 100%; max-width: 640px; display: block; background: #000; }
#player-title { font-size: 1em; margin: 8px 0; }
#player-box { margin-bottom: 8px; }
#player-controls button { margin: 0; }
#state { margin: 8px 0; }
#card { margin: 8px 0; font-size: 0.9em; }
#card.failing { color: #ff6b6b; font-weight: bold; }
#incident:not([hidden]) { display: grid; grid-template-columns: 112px 1fr; gap: 4px 12px; background: #1e2636; border-radius: 8px; padding: 8px; margin: 8px 0; }
#incident h2 { grid-column: 1 / -1; font-size: 1em; margin: 0; color: #ffd54f; }
#incident img { width: 112px; height: 63px; object-fit: cover; background: #222; }
#incident .actions { grid-column: 1 / -1; display: flex; flex-wrap: wrap; align-items: center; }
li.incident .title { color: #ffd54f; }
#incidents-title { font-size: 1em; margin: 8px 0 0; color: #ffd54f; }
)CSS";

// Builds the response shared by the page, the script and the style sheet, so that they go out with
// the same headers. The policy does its work on the page, since a browser applies the one that
// came with the document; on the other two it changes nothing. Both parameters are plain character
// pointers, so swapped arguments would still compile and send the type as the body. Both must
// point to text ending in a zero character.
HttpResponse file(const char* contentType, const char* body) {
    // No status is set below, so the response keeps the one HttpResponse starts with. The same
    // goes for caching: a rule on how long a phone may keep these texts would have to be added
    // here to reach the three of them.
    HttpResponse response;
    // The charset in this value counts: the page has a minus sign on its −10 s button, and the
    // script joins its texts with middle dots and dashes. These lie outside ASCII and take several
    // bytes in UTF-8, so read in another encoding they would show as wrong characters.
    response.contentType = contentType;
    response.body = body;
    // With 'self' as the default, a browser refuses inline scripts, inline style attributes in the
    // markup and anything from another host. That is why the page links /app.js and /app.css and
    // the script attaches its handlers itself; an onclick attribute added to the markup would not
    // run. Setting `style.height` from the script is still allowed. A named directive replaces the
    // default instead of adding to it, so img-src has to repeat 'self' beside blob:. The script's
    // fetch calls have no directive of their own and fall under the default. frame-ancestors never
    // falls back to it and must be named to keep the page out of frames.
    response.headers.emplace_back(
        "Content-Security-Policy",
        "default-src 'self'; img-src 'self' blob:; media-src 'self'; frame-ancestors 'none'");
    // Returned by value, so whoever asked can add headers of its own without touching the
    // constants or another request's response.
    return response;
}

}  // namespace

// Chooses by path alone and takes no session, so a phone not yet paired can load the form it needs
// to pair. The texts are the same for every phone: records, incidents and the change token reach
// the script later through /api/. There is no failure result, so whether a path deserves an answer
// at all has to be settled before the call. Nothing but constants is read, so calls from several
// connection threads need no lock.
HttpResponse PhonePage::asset(const std::string& path) {
    // The comparison is exact, in case and in length: "/app.js" matches, while "/App.js" or
    // "/app.js?1" falls through to the page. The same names stand in the head of the HTML, so a
    // new name has to be given in both places; otherwise the browser gets HTML where it expects a
    // script.
    if (path == "/app.js") {
        // The script sent here holds no token: `changeToken` starts empty, refreshState fills it
        // from /api/state, and api sends it as X-Trovix-Change. Hence start waits for refreshState
        // before showPage brings up the buttons that change something. Pairing goes through plain
        // fetch instead of api, because api answers a 401 by showing the form and throwing, and
        // pairWith would then never get the response from which pairingProblem makes its message,
        // such as the number of tries left.
        return file("text/javascript; charset=utf-8", script);
    }
    if (path == "/app.css") {
        // The type has to be text/css: the page's doctype puts the browser in standards mode,
        // where a style sheet sent as another type is ignored. Without the sheet, the page would
        // also lose the `[hidden]` rule and the 48 px controls.
        return file("text/css; charset=utf-8", style);
    }
    // Any path other than the two above ends here, "/" among them. A fragment such as #videos or
    // #pair= is not part of the request, so an address with one gets this same page, and it is the
    // script that acts on it: showPage picks the section by the hash, and pairFromAddress looks
    // for a secret of 32 hexadecimal digits.
    return file("text/html; charset=utf-8", html);
}

}  // namespace trovix
