#include "Services/PhoneAccess/PhonePage.h"

namespace trovix {
namespace {

constexpr const char* html = R"HTML(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Trovix</title>
<link rel="stylesheet" href="/app.css">
<script src="/app.js" defer></script>
</head>
<body>
<header><h1>Trovix</h1><p id="state" role="status" aria-live="polite"></p></header>
<main>
<section id="pairing" hidden aria-labelledby="pairing-title">
  <h2 id="pairing-title">Pair this phone</h2>
  <p>Type the code shown on the car's screen.</p>
  <form id="pair-form">
    <label for="code">Pairing code</label>
    <input id="code" name="code" inputmode="numeric" autocomplete="one-time-code"
           pattern="[0-9]{6}" maxlength="6" required>
    <button type="submit">Pair</button>
  </form>
  <p id="pair-error" role="alert"></p>
</section>
<section id="recorder" hidden aria-labelledby="videos-title">
  <button id="protect" type="button">Protect now</button>
  <h2 id="videos-title">Videos</h2>
  <ul id="videos" aria-label="Videos"></ul>
  <video id="player" controls playsinline preload="metadata" hidden aria-label="Player"></video>
</section>
</main>
</body>
</html>
)HTML";

constexpr const char* script = R"JS('use strict';
let changeToken = '';
const $ = (id) => document.getElementById(id);

async function api(path, options = {}) {
  const headers = Object.assign({'X-Trovix-Change': changeToken}, options.headers || {});
  const response = await fetch(path, Object.assign({}, options, {headers, credentials: 'same-origin'}));
  if (response.status === 401) { showPairing(); throw new Error('not paired'); }
  return response;
}

function showPairing() { $('pairing').hidden = false; $('recorder').hidden = true; }

function formatSize(bytes) {
  return bytes >= 1e6 ? (bytes / 1e6).toFixed(1) + ' MB' : Math.round(bytes / 1e3) + ' kB';
}

function formatDuration(seconds) {
  const whole = Math.round(seconds);
  return Math.floor(whole / 60) + ':' + String(whole % 60).padStart(2, '0');
}

async function refreshState() {
  const state = await (await api('/api/state')).json();
  changeToken = state.changeToken;
  $('state').textContent = state.status;
  $('pairing').hidden = true;
  $('recorder').hidden = false;
}

async function refreshVideos() {
  const {records} = await (await api('/api/records')).json();
  const list = $('videos');
  list.replaceChildren();
  for (const record of records) {
    const item = document.createElement('li');
    const when = new Date(record.start * 1000).toLocaleString();
    const title = document.createElement('span');
    title.textContent = when + ' · ' + formatDuration(record.duration) + ' · ' +
      formatSize(record.size) + (record.saved ? ' · saved' : '');
    const play = document.createElement('button');
    play.type = 'button';
    play.textContent = 'Play';
    play.setAttribute('aria-label', 'Play ' + when);
    play.onclick = () => { const p = $('player'); p.hidden = false; p.src = '/records/' + encodeURIComponent(record.name); p.play(); };
    const download = document.createElement('a');
    download.href = '/records/' + encodeURIComponent(record.name);
    download.download = record.name;
    download.textContent = 'Download';
    download.setAttribute('aria-label', 'Download ' + when);
    item.append(title, play, download);
    if (record.track) {
      const track = document.createElement('a');
      track.href = '/records/' + encodeURIComponent(record.name.replace(/\.mov$/, '.gpx'));
      track.textContent = 'Track';
      track.setAttribute('aria-label', 'Track of ' + when);
      item.append(track);
    }
    if (!record.saved) {
      const save = document.createElement('button');
      save.type = 'button';
      save.textContent = 'Save';
      save.setAttribute('aria-label', 'Save ' + when);
      save.onclick = async () => { await api('/api/records/' + encodeURIComponent(record.name) + '/save', {method: 'POST'}); refreshVideos(); };
      item.append(save);
    }
    const remove = document.createElement('button');
    remove.type = 'button';
    remove.textContent = 'Delete';
    remove.setAttribute('aria-label', 'Delete ' + when);
    remove.onclick = async () => { await api('/api/records/' + encodeURIComponent(record.name), {method: 'DELETE'}); refreshVideos(); };
    item.append(remove);
    list.append(item);
  }
}

async function start() {
  try { await refreshState(); await refreshVideos(); } catch (e) { return; }
  setInterval(() => refreshState().catch(() => {}), 2000);
}

$('pair-form').addEventListener('submit', async (event) => {
  event.preventDefault();
  const response = await fetch('/api/pair', {method: 'POST', body: 'code=' + $('code').value,
    headers: {'Content-Type': 'application/x-www-form-urlencoded'}});
  if (response.ok) { $('pair-error').textContent = ''; start(); }
  else if (response.status === 429) { $('pair-error').textContent = 'Too many wrong codes: wait a minute.'; }
  else { $('pair-error').textContent = 'Wrong code.'; }
});
$('protect').addEventListener('click', async () => {
  const response = await api('/api/protect', {method: 'POST'});
  $('state').textContent = response.ok ? 'Kept in saved segments' : 'Not recording';
});
start();
)JS";

constexpr const char* style =
    R"CSS(body { font: 16px system-ui, sans-serif; margin: 0; background: #111; color: #eee; }
header, main { padding: 12px 16px; max-width: 960px; margin: 0 auto; }
h1 { font-size: 1.4em; margin: 0; }
button, input, a { font-size: 1em; min-height: 44px; }
button { background: #c62828; color: #fff; border: 0; border-radius: 8px; padding: 0 16px; margin: 4px; }
a { color: #9cf; display: inline-flex; align-items: center; padding: 0 8px; }
ul { list-style: none; padding: 0; }
li { border-bottom: 1px solid #333; padding: 8px 0; display: flex; flex-wrap: wrap; align-items: center; }
li span { flex: 1 1 100%; }
video { width: 100%; max-width: 640px; }
)CSS";

HttpResponse file(const char* contentType, const char* body) {
    HttpResponse response;
    response.contentType = contentType;
    response.body = body;
    response.headers.emplace_back(
        "Content-Security-Policy",
        "default-src 'self'; img-src 'self' blob:; media-src 'self'; frame-ancestors 'none'");
    return response;
}

}  // namespace

HttpResponse PhonePage::asset(const std::string& path) {
    if (path == "/app.js") {
        return file("text/javascript; charset=utf-8", script);
    }
    if (path == "/app.css") {
        return file("text/css; charset=utf-8", style);
    }
    return file("text/html; charset=utf-8", html);
}

}  // namespace trovix
