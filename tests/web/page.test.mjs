// The file server's search page in a real browser: headless Chromium, driven by playwright-core,
// against the real vantle-app with its file server on, in a throw-away home. The browser trusts
// the server's self-signed certificate by its public key's pin and by nothing else.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { chromium } from 'playwright-core';

// Bounds a broken build's hang (the sanitizer build on two shared cores); every wait is for a
// condition.
const kWaitMs = 30_000;

function program(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set; run this test through ctest`);
  return value;
}

// Polls `condition` until it is true; one that throws (a page between two documents) is not yet.
async function waitFor(what, condition) {
  const until = Date.now() + kWaitMs;
  for (;;) {
    const value = await Promise.resolve().then(condition).catch(() => false);
    if (value) return value;
    if (Date.now() >= until) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

// A port nobody listens on now.
function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Chromium's pin of a certificate: the SHA-256 of its SubjectPublicKeyInfo (DER), in base64.
function publicKeyPin(certificatePem) {
  const spki = new crypto.X509Certificate(certificatePem).publicKey.export({ type: 'spki',
    format: 'der' });
  return crypto.createHash('sha256').update(spki).digest('base64');
}

const root = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'vantle-web-')));
const home = path.join(root, 'home');
const shared = path.join(home, 'shared');
const environment = {
  PATH: process.env.PATH ?? '/usr/bin:/bin',
  LANG: 'C.UTF-8',
  HOME: home,
  XDG_RUNTIME_DIR: path.join(root, 'runtime'),
  XDG_CONFIG_HOME: path.join(root, 'config'),
  XDG_DATA_HOME: path.join(root, 'data'),
  XDG_CACHE_HOME: path.join(root, 'cache'),
  XDG_STATE_HOME: path.join(root, 'state'),
};
for (const name of ['ASAN_OPTIONS', 'UBSAN_OPTIONS', 'LSAN_OPTIONS']) {
  if (process.env[name] !== undefined) environment[name] = process.env[name];
}
const serverFolder = path.join(environment.XDG_DATA_HOME, 'com.quietforge.Vantle', 'file-server');

// The files the page finds, by the folder it should show for each. The hostile name is markup
// that would set a flag if it ever became an element.
const kHostile = '<img src=x onerror="window.vantleInjected=1">report.txt';
const files = {
  [path.join(shared, 'work', 'report-2024.txt')]: crypto.randomBytes(100_000),
  [path.join(shared, 'work', 'drafts', 'report-draft.md')]: Buffer.from('draft\n'),
  [path.join(shared, 'odd', kHostile)]: Buffer.from('odd\n'),
  // Found while the first letters are typed, never by the whole word.
  [path.join(shared, 'pictures', 'rainbow.png')]: Buffer.from('png\n'),
};

let app;
let appErrors = '';
let site;
let browser;

before(async () => {
  for (const folder of Object.values(environment).filter((v) => v.startsWith(root))) {
    fs.mkdirSync(folder, { recursive: true });
  }
  fs.chmodSync(environment.XDG_RUNTIME_DIR, 0o700);
  for (const [file, bytes] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, bytes);
  }
  const port = await freePort();
  site = `https://127.0.0.1:${port}`;
  fs.mkdirSync(path.join(environment.XDG_CONFIG_HOME, 'com.quietforge.Vantle'));
  fs.writeFileSync(path.join(environment.XDG_CONFIG_HOME, 'com.quietforge.Vantle',
    'preferences.json'), JSON.stringify({ fileServerEnabled: true, fileServerPort: port }));
  fs.writeFileSync(path.join(root, 'mountinfo'), '');
  app = spawn(program('VANTLE_APP'), ['--no-tcp', '--host-name', '127.0.0.1', '--mount-table',
    path.join(root, 'mountinfo'), '--folder', shared], { env: environment, cwd: home,
    stdio: ['ignore', 'ignore', 'pipe'] });
  app.stderr.setEncoding('utf8').on('data', (text) => { appErrors += text; });
  await waitFor('the file server to start',
    () => app.exitCode !== null || appErrors.includes('vantle-app: file server on port'));
  assert.equal(app.exitCode, null, `vantle-app ended: ${appErrors}`);
  const pin = publicKeyPin(fs.readFileSync(path.join(serverFolder, 'certificate.pem')));
  // playwright-core starts the browser with a fresh --user-data-dir of its own (and
  // --no-sandbox); the pin list is honoured only with one.
  browser = await chromium.launch({
    executablePath: process.env.CHROMIUM ?? 'chromium',
    headless: true,
    args: ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      `--ignore-certificate-errors-spki-list=${pin}`],
  });
});

// An app that stops uncleanly (a crash, or what the sanitizer build reports) fails the test.
after(async () => {
  await browser?.close();
  let status = app?.exitCode;
  if (app && status === null) {
    const ended = new Promise((resolve) => app.on('close', resolve));
    app.kill('SIGTERM');
    status = await ended;
  }
  fs.rmSync(root, { recursive: true, force: true });
  assert.equal(status, 0, appErrors);
  assert.doesNotMatch(appErrors, /ERROR: (Address|Leak)Sanitizer|runtime error:/);
});

function pairingLink() {
  return new Promise((resolve, reject) => {
    execFile(program('VANTLE_APP'), ['--pairing-link'], { env: environment, encoding: 'utf8' },
      (error, stdout, stderr) => (error ? reject(new Error(stderr)) : resolve(stdout.trim())));
  });
}

// What the page lists: each result's name, folder and link.
function listed(page) {
  return page.$$eval('#results li', (items) => items.map((item) => ({
    name: item.querySelector('.name').textContent,
    folder: item.querySelector('.folder').textContent,
    href: item.querySelector('a.name')?.getAttribute('href') ?? null,
  })));
}

function byName(entries) {
  return [...entries].sort((a, b) => a.name.localeCompare(b.name));
}

test('a paired browser searches as it types, shows names as text and downloads', async () => {
  const context = await browser.newContext({ acceptDownloads: true });
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(message.text());
  });

  // Opening the link shows the form; pressing Pair pairs and lands on the search page.
  await page.goto(await pairingLink());
  assert.equal(await page.textContent('h1'), 'Pair this browser with 127.0.0.1');
  await page.fill('input[name=name]', 'test-phone');
  await Promise.all([page.waitForURL(`${site}/`), page.click('button[type=submit]')]);
  const [cookie] = await context.cookies();
  assert.equal(cookie.name, '__Host-vantle');
  assert.equal(cookie.httpOnly, true);
  assert.equal(cookie.secure, true);
  assert.equal(cookie.sameSite, 'Strict');
  assert.equal(await page.evaluate(() => document.cookie), '');
  assert.match(fs.readFileSync(path.join(serverFolder, 'paired.json'), 'utf8'), /"test-phone"/);
  await waitFor('the page to name the server',
    async () => (await page.textContent('h1')) === 'Search 127.0.0.1');

  // The answer to the first letter is held back until the whole word's is shown: arriving last,
  // it must not replace it.
  let releaseFirst;
  const firstHeld = new Promise((resolve) => { releaseFirst = resolve; });
  await page.route('**/search', async (route) => {
    if (JSON.parse(route.request().postData()).query === 'r') await firstHeld;
    await route.continue();
  });
  const expected = byName(Object.keys(files).filter((file) => file.includes('report'))
    .map((file) => ({ name: path.basename(file), folder: path.dirname(file),
      href: `/file?path=${encodeURIComponent(file)}` })));
  await page.locator('#query').pressSequentially('report', { delay: 200 });
  await waitFor('the results of "report"',
    async () => JSON.stringify(byName(await listed(page))) === JSON.stringify(expected));
  const lateAnswer = page.waitForResponse((answer) => answer.url().endsWith('/search') &&
    JSON.parse(answer.request().postData()).query === 'r');
  releaseFirst();
  // It holds what the page would show if it let an old answer in.
  assert.match(await (await lateAnswer).text(), /rainbow\.png/);
  await sleep(300);
  assert.deepEqual(byName(await listed(page)), expected);
  assert.doesNotMatch(await page.textContent('#status'), /refused|failed/);
  await page.unroute('**/search');

  // The hostile name is the text of its row, and nothing of it ran or became an element.
  const hostile = page.locator('#results li', { hasText: 'onerror' });
  assert.equal(await hostile.locator('.name').textContent(), kHostile);
  assert.equal(await page.locator('#results img').count(), 0);
  assert.equal(await page.evaluate(() => window.vantleInjected), undefined);

  // A download by its link: the file's own name and bytes.
  const report = path.join(shared, 'work', 'report-2024.txt');
  const [download] = await Promise.all([
    page.waitForEvent('download'),
    page.locator('#results a.name', { hasText: 'report-2024.txt' }).click(),
  ]);
  assert.equal(download.suggestedFilename(), 'report-2024.txt');
  assert.ok(fs.readFileSync(await download.path()).equals(files[report]));

  // A refused search says why, from the server; a limited one says to wait.
  await page.fill('#query', 'size:zzz');
  await waitFor('the refusal', async () =>
    (await page.textContent('#status')).startsWith('The search was refused: Cannot read'));
  assert.equal(await page.locator('#results li').count(), 0);
  await page.route('**/search', (route) => route.fulfill({ status: 429,
    headers: { 'Retry-After': '1' }, contentType: 'application/json',
    body: '{"error": "too many searches; try again in a moment"}' }));
  await page.fill('#query', 'rainbow');
  await waitFor('the limit', async () =>
    (await page.textContent('#status')).startsWith('Too many searches at once'));
  await page.unroute('**/search');

  // A browser that was never paired sees how to pair, and nothing else.
  const stranger = await browser.newContext();
  const strangerPage = await stranger.newPage();
  const answer = await strangerPage.goto(`${site}/`);
  assert.equal(answer.status(), 401);
  assert.equal(await strangerPage.textContent('h1'), 'This browser is not paired with 127.0.0.1');
  assert.match(await strangerPage.textContent('p'), /vantle-app --pairing-link/);
  assert.equal(await strangerPage.locator('#query').count(), 0);
  await stranger.close();

  // Forgetting: the server drops it, the cookie goes, and the page says how to pair again.
  await Promise.all([page.waitForURL(`${site}/`), page.click('#forget')]);
  await waitFor('the how-to-pair page',
    async () => (await page.textContent('h1')) === 'This browser is not paired with 127.0.0.1');
  assert.deepEqual(await context.cookies(), []);
  assert.doesNotMatch(fs.readFileSync(path.join(serverFolder, 'paired.json'), 'utf8'),
    /test-phone/);
  await context.close();

  // The only problems the console saw are the answers it was meant to see: the refusal, the
  // limit and the 401 of the how-to-pair page.
  const unexpected = problems.filter((text) => !/status of (400|401|429)/.test(text));
  assert.deepEqual(unexpected, []);
});
