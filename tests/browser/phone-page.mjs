// The phone page in a real browser (Debian's Chromium, driven by playwright-core) at a phone's
// size, against the real recorder: pairing, the live picture, the list with its pictures,
// playing and seeking, a byte-identical download, Save and Delete on disk and in the list, a
// segment ending with no row moved or made again, every control a finger's size, the incident's
// clip and its titled player, Stop then Start from the page with the recorder still running,
// and refusals without a session.
//   node phone-page.mjs RECORDER ARTEFACTS_FOLDER SIMULATED_DRIVE
import assert from 'node:assert/strict';
import {execFileSync, spawn} from 'node:child_process';
import {mkdtempSync, readFileSync, existsSync, mkdirSync, rmSync, readdirSync, writeFileSync}
  from 'node:fs';
import {tmpdir} from 'node:os';
import path from 'node:path';
import {chromium} from 'playwright-core';

const [recorderPath, artefacts, drive] = process.argv.slice(2);
mkdirSync(artefacts, {recursive: true});
const home = mkdtempSync(path.join(tmpdir(), 'trovix-phone-'));
const loop = path.join(home, 'Documents', '.dc_tmp');
const saved = path.join(home, 'Documents', '.dc');

let output = '';
function startRecorder() {
  const recorder = spawn(recorderPath, ['--home', home, '--camera', 'test', '--audio', 'test',
    '--gps', 'replay:' + drive, '--renderer', 'software', '--segment-seconds', '3',
    '--web', '127.0.0.1:0'], {stdio: ['ignore', 'pipe', 'inherit']});
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('no phone page in:\n' + output)), 30000);
    recorder.stdout.on('data', (chunk) => {
      output += chunk;
      const port = /phone page: http:\/\/127\.0\.0\.1:(\d+)\//.exec(output);
      if (port && output.includes('pairing a phone: ')) {
        clearTimeout(timer);
        resolve({recorder, base: 'http://127.0.0.1:' + port[1]});
      }
    });
  });
}

// The driver opens pairing on the running recorder (trovix-record --pair): its command prints
// the code and the QR code, and ends once a phone paired.
function openPairing() {
  const command = spawn(recorderPath, ['--home', home, '--pair'],
    {stdio: ['ignore', 'pipe', 'inherit']});
  let output = '';
  const ended = new Promise((resolve) => command.on('exit', (status) => resolve(status)));
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('pairing did not open:\n' + output)), 20000);
    command.stdout.on('data', (chunk) => {
      output += chunk;
      const code = /pairing code: (\d{6})/.exec(output);
      if (code && output.includes('pairing is open')) {
        clearTimeout(timer);
        resolve({code: code[1], output, ended, command});
      }
    });
  });
}

// The QR code trovix-record --pair drew on its terminal (after "scan to pair:"; a character is
// two modules, a block's ink a light one), drawn 8 pixels a module into a picture and read by
// zbarimg.
function decodeTerminalQrCode(output) {
  const lines = output.split('\n');
  const rows = [];
  for (let i = lines.indexOf('scan to pair:') + 1; i > 0 && i < lines.length; i++) {
    if (!lines[i] || lines[i].startsWith('pairing')) break;
    const glyphs = [...lines[i]];
    rows.push(glyphs.map((glyph) => glyph === '█' || glyph === '▀'));
    rows.push(glyphs.map((glyph) => glyph === '█' || glyph === '▄'));
  }
  const scale = 8;
  const width = rows[0].length * scale;
  const pixels = Buffer.alloc(width * rows.length * scale);
  rows.forEach((row, y) => row.forEach((light, x) => {
    for (let dy = 0; dy < scale; dy++) {
      pixels.fill(light ? 255 : 0, ((y * scale + dy) * width) + x * scale,
        ((y * scale + dy) * width) + (x + 1) * scale);
    }
  }));
  const picture = path.join(artefacts, 'pair-terminal-qr.pgm');
  writeFileSync(picture, Buffer.concat([
    Buffer.from(`P5\n${width} ${rows.length * scale}\n255\n`), pixels]));
  return execFileSync('zbarimg', ['--raw', '-q', picture], {stdio: ['ignore', 'pipe', 'ignore']})
    .toString().trim();
}

async function eventually(what, check, seconds = 20) {
  const deadline = Date.now() + seconds * 1000;
  for (;;) {
    if (await check()) return;
    if (Date.now() > deadline) throw new Error('never: ' + what);
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
}

// The controls showing that a finger can miss: under 48 CSS px either way, with their sizes.
function smallControls(page) {
  return page.evaluate(() => [...document.querySelectorAll('button, a[href], input')]
    .filter((control) => control.getClientRects().length > 0)
    .map((control) => [control.getAttribute('aria-label') || control.textContent.trim() || control.id,
      control.getBoundingClientRect()])
    .filter(([, box]) => box.width < 48 || box.height < 48)
    .map(([name, box]) => name + ' ' + box.width + 'x' + box.height));
}

async function assertControlsTakeAFinger(page, where) {
  assert.deepEqual(await smallControls(page), [], 'controls under 48x48 CSS px on ' + where);
}

// Each row of the videos list by its name, with its place on the screen.
const rowPlaces = (page) => page.locator('#list > li[data-name]').evaluateAll((items) =>
  Object.fromEntries(items.map((item) => [item.dataset.name, item.getBoundingClientRect().top])));

const {recorder, base} = await startRecorder();
const browser = await chromium.launch({executablePath: '/usr/bin/chromium',
  args: ['--no-sandbox', '--autoplay-policy=no-user-gesture-required']});
let failed = false;
try {
  const phone = await browser.newContext({viewport: {width: 360, height: 740},
    deviceScaleFactor: 2, isMobile: true, hasTouch: true, acceptDownloads: true});
  const page = await phone.newPage();
  page.on('dialog', (dialog) => dialog.accept());

  // Pairing: a wrong code is refused, the right one opens the live page.
  await page.goto(base + '/');
  const {code} = await openPairing();
  await page.getByLabel('Pairing code').waitFor();
  await assertControlsTakeAFinger(page, 'the pairing form');
  const codeField = page.getByLabel('Pairing code');
  await codeField.fill(code === '000000' ? '111111' : '000000');
  await page.getByRole('button', {name: 'Pair'}).click();
  await page.getByText('Wrong code.').waitFor();
  await codeField.fill(code);
  await page.getByRole('button', {name: 'Pair'}).click();
  const picture = page.getByAltText("Live picture from the car's camera");
  await picture.waitFor();
  await eventually('the live picture shows', () =>
    picture.evaluate((image) => image.naturalWidth > 0));
  assert.equal(await picture.evaluate((image) => image.naturalWidth), 640);
  const first = await picture.screenshot();
  await page.waitForTimeout(1500);
  const second = await picture.screenshot();
  assert.notDeepEqual(first, second, 'the live picture changes');
  await page.getByRole('status').filter({hasText: 'Recording'}).waitFor();
  // The card the videos are on: its wear and the date to replace it by, once a segment is
  // written; the read-back of a segment from it comes every tenth segment.
  await page.waitForFunction(() => /^Card wear [0-9.]+ % of 500 rated full writes, [0-9.]+ [kMG]B written · replace it by .+ · Read-back check (not done yet|passed)/
    .test(document.getElementById('card').textContent), null, {timeout: 20000});
  assert.ok(await page.getByLabel('Memory card').isVisible(), 'the card line has a name');
  await page.screenshot({path: path.join(artefacts, 'phone-live.png')});
  await assertControlsTakeAFinger(page, 'the live page');

  // A request without the session is refused.
  const stranger = await browser.newContext();
  const refused = await stranger.request.get(base + '/api/records');
  assert.equal(refused.status(), 401);
  await stranger.close();

  // A second phone scans the QR code the driver's command drew: the page's address, with the
  // secret in the fragment; opening it pairs with no typing, and the secret leaves the
  // address bar. Opened again, it pairs no more.
  const opening = await openPairing();
  const link = decodeTerminalQrCode(opening.output);
  assert.match(link, new RegExp('^' + base.replace(/\./g, '\\.') + '/#pair=[0-9a-f]{32}$'),
    'the QR code reads ' + link);
  const scanner = await browser.newContext({viewport: {width: 360, height: 740},
    deviceScaleFactor: 2, isMobile: true, hasTouch: true});
  const scanned = await scanner.newPage();
  await scanned.goto(link);
  const scannedPicture = scanned.getByAltText("Live picture from the car's camera");
  await scannedPicture.waitFor();
  await eventually('the scanning phone shows the live picture', () =>
    scannedPicture.evaluate((image) => image.naturalWidth > 0));
  assert.ok(!scanned.url().includes('pair='), 'the secret left the address: ' + scanned.url());
  assert.equal(await opening.ended, 0, 'the driver\'s command ends: a phone paired');
  await scanned.screenshot({path: path.join(artefacts, 'phone-paired-by-qr.png')});
  const again = await (await browser.newContext()).newPage();
  await again.goto(link);
  await again.getByText('Pairing is closed').waitFor();

  // Log out on the scanning phone: its cookie opens nothing any more, the first phone stays.
  const [cookie] = await scanner.cookies();
  const withCookie = () => fetch(base + '/api/state',
    {headers: {Cookie: cookie.name + '=' + cookie.value}});
  assert.equal((await withCookie()).status, 200, 'the cookie before logging out');
  await scanned.getByRole('button', {name: 'Log out'}).click();
  await scanned.getByLabel('Pairing code').waitFor();
  assert.equal((await withCookie()).status, 401, 'the logged-out cookie');
  assert.equal((await page.request.get(base + '/api/state')).status(), 200, 'the first phone');
  await scanner.close();

  // The list: the finished segments, newest first, each with its picture.
  const movies = () => readdirSync(loop).filter((name) => name.endsWith('.mov'));
  await eventually('two segments are finished', () => movies().length >= 3, 30);
  await page.getByRole('link', {name: 'Videos'}).click();
  const rows = page.getByRole('list', {name: 'Videos'}).getByRole('listitem');
  await eventually('the list shows the segments', async () => (await rows.count()) >= 2);
  const listed = await rows.evaluateAll((items) => items.map((item) => item.dataset.name));
  for (const name of listed) {
    assert.ok(existsSync(path.join(loop, name)), name + ' is on disk');
  }
  await eventually('the pictures show', () => rows.locator('img').evaluateAll(
    (images) => images.every((image) => image.complete && image.naturalWidth === 320)));
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.screenshot({path: path.join(artefacts, 'phone-videos.png')});

  // Playing and seeking in the browser's own player.
  const [newest, older] = listed;
  await rows.first().getByRole('button', {name: /^Play/}).click();
  const player = page.getByLabel('Player');
  await eventually('the video plays', () => player.evaluate((video) => video.currentTime > 0.5));
  await player.evaluate((video) => new Promise((resolve) => {
    video.addEventListener('seeked', resolve, {once: true});
    video.currentTime = 0.25;
  }));
  const afterSeek = await player.evaluate((video) => video.currentTime);
  assert.ok(afterSeek >= 0.25 && afterSeek < 0.8, 'seeked to ' + afterSeek);
  // The player says what it plays: the row's time.
  const rowTime = await rows.first().locator('.title').textContent();
  assert.equal(await page.locator('#player-title').textContent(), rowTime);
  await page.getByRole('heading', {name: rowTime}).waitFor();
  await assertControlsTakeAFinger(page, 'the videos page with its player');

  // A download is the file, byte for byte.
  const [download] = await Promise.all([page.waitForEvent('download'),
    rows.first().getByRole('link', {name: /^Download/}).click()]);
  const copy = path.join(home, 'downloaded.mov');
  await download.saveAs(copy);
  assert.ok(readFileSync(copy).equals(readFileSync(path.join(loop, newest))),
    'the download is byte-identical');

  // Save moves the segment to the saved ones; Delete removes it; both show in the list.
  await rows.first().getByRole('button', {name: /^Save/}).click();
  await eventually('the saved segment is on disk', () => existsSync(path.join(saved, newest)));
  assert.ok(!existsSync(path.join(loop, newest)));
  await eventually('the list marks it saved', async () =>
    (await page.locator(`li[data-name="${newest}"]`).textContent()).includes('saved'));
  await page.locator(`li[data-name="${older}"]`).getByRole('button', {name: /^Delete/}).click();
  await eventually('the deleted segment is gone from disk', () => !existsSync(path.join(loop, older)));
  await eventually('and from the list', async () =>
    (await page.locator(`li[data-name="${older}"]`).count()) === 0);

  // A segment ending while the list shows: its row comes in, and every row there stays the
  // node it was, where it was on the screen.
  const watched = page.locator(`li[data-name="${newest}"]`);
  await watched.evaluate((row) => { row.markedBefore = true; });
  await watched.getByRole('button', {name: /^Delete/}).focus();
  const placesBefore = await rowPlaces(page);
  const scrolledBefore = await page.evaluate(() => scrollY);
  await eventually('a new segment is listed', async () =>
    Object.keys(await rowPlaces(page)).some((name) => !(name in placesBefore)), 30);
  const placesAfter = await rowPlaces(page);
  const moved = Object.keys(placesBefore).filter((name) => name in placesAfter &&
    placesAfter[name] !== placesBefore[name]);
  assert.deepEqual(moved, [], 'rows moved: ' + JSON.stringify({placesBefore, placesAfter}));
  assert.equal(placesAfter[newest], placesBefore[newest], 'the watched row stays put');
  assert.ok(await watched.evaluate((row) => row.markedBefore === true),
    'the watched row is the node it was');
  assert.ok(await watched.evaluate((row) => row.contains(document.activeElement) &&
    document.activeElement.textContent === 'Delete'), 'the focus stays on its Delete');
  assert.ok(await page.evaluate(() => scrollY) > scrolledBefore, 'the page scrolled by the row put above');

  // A finger held on a row while the row above it goes (deleted from another phone): the row
  // under the finger stays where it is, the ones above it giving way.
  await page.locator('#list > li').first().evaluate((row) => row.scrollIntoView());
  const [, above, touched] = await page.locator('#list > li[data-name]').evaluateAll(
    (items) => items.map((item) => item.dataset.name));
  const touchedRow = page.locator(`li[data-name="${touched}"]`);
  const touchedBox = await touchedRow.boundingBox();
  assert.ok(touchedBox.y + touchedBox.height / 2 < 740, 'the touched row shows: ' + JSON.stringify(touchedBox));
  const touchScreen = await phone.newCDPSession(page);
  const point = {x: touchedBox.x + 200, y: touchedBox.y + 30};
  await touchScreen.send('Input.dispatchTouchEvent', {type: 'touchStart', touchPoints: [point]});
  assert.equal(await page.evaluate((name) => api('/api/records/' + encodeURIComponent(name),
    {method: 'DELETE'}).then((response) => response.status), above), 200);
  await eventually('the row above is gone', async () =>
    (await page.locator(`li[data-name="${above}"]`).count()) === 0);
  assert.equal((await touchedRow.boundingBox()).y, touchedBox.y, 'the row under the finger stays put');
  await touchScreen.send('Input.dispatchTouchEvent', {type: 'touchEnd', touchPoints: []});

  // Protect from the live page.
  await page.getByRole('link', {name: 'Live'}).click();
  await page.getByRole('button', {name: 'Protect now'}).click();
  await page.getByRole('status').filter({hasText: 'Kept in saved segments'}).waitFor();
  // The moment just kept is the card on top of the page at 360 px, its first segment a tap away.
  const card = page.getByRole('region', {name: /^Last incident/});
  await card.waitFor({timeout: 15000});
  const cardBox = await card.boundingBox();
  assert.ok(cardBox.y < 120 && cardBox.width <= 360, 'the card is on top: ' + JSON.stringify(cardBox));
  assert.ok((await card.textContent()).includes('Protected'), await card.textContent());
  const clip = card.getByRole('link', {name: /^Download clip/});
  await eventually('the card links a kept segment', async () =>
    /^\/records\/.+\.(mov|mp4)$/.test(await clip.getAttribute('href')));
  // Its row among the incidents stays the node it was as what is kept and its clip come.
  const incidentRow = page.locator('#incidents > li').first();
  await incidentRow.evaluate((row) => { row.markedBefore = true; });
  // Once the after-part is kept the incident's one clip is made: the card then downloads that
  // MP4, byte for byte, under a name a person reads.
  await eventually('the card links the incident\'s clip', async () =>
    /^\/records\/[0-9.]+\.mp4$/.test(await clip.getAttribute('href')), 30);
  assert.ok(await incidentRow.evaluate((row) => row.markedBefore === true),
    'the incident\'s row is the node it was once its clip came');
  const clipFile = decodeURIComponent((await clip.getAttribute('href')).slice('/records/'.length));
  const [clipDownload] = await Promise.all([page.waitForEvent('download'), clip.click()]);
  assert.match(clipDownload.suggestedFilename(),
    /^Trovix \d{4}-\d{2}-\d{2} \d{2}-\d{2}-\d{2} protected\.mp4$/);
  const clipCopy = path.join(home, 'downloaded-clip.mp4');
  await clipDownload.saveAs(clipCopy);
  assert.ok(readFileSync(clipCopy).equals(readFileSync(path.join(saved, 'incidents', 'clips', clipFile))),
    'the clip downloaded is the one on disk');
  // What the server gives is the MP4 itself, under that name.
  const clipResponse = await page.request.get(base + (await clip.getAttribute('href')));
  assert.equal(clipResponse.headers()['content-type'], 'video/mp4');
  assert.match(clipResponse.headers()['content-disposition'],
    /^attachment; filename="Trovix [0-9 -]+ protected\.mp4"$/);
  assert.ok((await clipResponse.body()).equals(readFileSync(clipCopy)));
  await page.screenshot({path: path.join(artefacts, 'phone-incident.png')});
  await assertControlsTakeAFinger(page, 'the live page with the incident card');

  // Play on the card: the player titled with the incident's time and reason, the card on top.
  const [latest] = (await (await page.request.get(base + '/api/incidents')).json()).incidents;
  const cardTime = await page.locator('#incident-time').textContent();
  await card.getByRole('button', {name: /^Play/}).click();
  await eventually('the incident plays', () => player.evaluate((video) => video.currentTime > 0.3));
  assert.equal(await page.locator('#player-title').textContent(), cardTime + ' · ' + latest.reason);
  assert.match(await player.getAttribute('aria-label'), /^Player: .+ · Protected$/);
  await page.evaluate(() => window.scrollTo(0, 0));
  assert.ok((await card.boundingBox()).y < 120, 'the card is on top of the videos');
  await assertControlsTakeAFinger(page, 'the videos page playing the incident');
  await page.screenshot({path: path.join(artefacts, 'phone-player.png')});
  await page.getByRole('link', {name: 'Live'}).click();

  // Stop then Start from the live page: the recorder stays through its status lines and the
  // new start records a new segment.
  await page.getByRole('button', {name: 'Stop'}).click();
  await page.getByRole('status').filter({hasText: 'Recording stopped'}).waitFor();
  const count = (text) => output.split(text).length - 1;
  await eventually('the recorder goes on after the stop', () =>
    count('| stopped from the phone\n') >= 2 || recorder.exitCode !== null);
  assert.equal(recorder.exitCode, null, 'trovix-record still runs after the stop:\n' + output);
  assert.ok(!output.includes('recording cannot go on'), output);
  const beforeStart = new Set(movies());
  await page.getByRole('button', {name: 'Start'}).click();
  await page.getByRole('button', {name: 'Stop'}).waitFor();
  await eventually('a new segment is recorded after the start', () =>
    movies().some((name) => !beforeStart.has(name)), 30);
  assert.equal(recorder.exitCode, null, 'trovix-record still runs');
  console.log('phone page: paired by code and by the QR code, logged out, live picture changing, ' + listed.length +
    ' segments listed with pictures, played and seeked, download identical, saved, deleted, a new row with none moved, a row held by a finger kept in place,' +
    ' every control 48x48 or more, protected, the clip downloaded identical, the incident played under its title, stopped and started again');
} catch (error) {
  failed = true;
  console.error(error);
} finally {
  await browser.close();
  recorder.kill('SIGINT');
  await new Promise((resolve) => recorder.on('exit', resolve));
  rmSync(home, {recursive: true, force: true});
}
process.exit(failed ? 1 : 0);
