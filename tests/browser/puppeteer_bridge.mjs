// puppeteer_bridge.mjs - one browser driven by puppeteer-core, for the browser tests' Python side.
//
//     node puppeteer_bridge.mjs DEPS ENGINE PROXY_PORT WIDTH HEIGHT HANG PROFILES
//
// DEPS is the folder npm ci installed the tests' packages into (build/browser-deps); ENGINE is
// "firefox" (Debian's firefox-esr, over WebDriver BiDi) or "chromium" (Debian's chromium, over
// its DevTools protocol). The browser sends every http request through the tests' proxy on
// 127.0.0.1:PROXY_PORT. Firefox starts from a copy of PROFILES/firefox, a profile it made once
// on a start of its own that opened no page (made there when missing), since making a profile
// is half the time of its start. An operation that takes more than HANG seconds fails. It reads a request per line on standard input, a JSON object
// {"op": NAME, ...}, and answers each with a line {"value": ...} or {"error": TEXT}; it ends,
// closing the browser, at the end of its input or on {"op": "quit"}. The operations are those of
// browser.py's Browser, which states them.
import { createRequire } from 'node:module';
import { cpSync, existsSync, mkdirSync, mkdtempSync, renameSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

const [deps, engine, proxyPort, width, height, hang, profiles] = process.argv.slice(2);
const puppeteer = createRequire(join(deps, 'package.json'))('puppeteer-core');
const profile = mkdtempSync(join(tmpdir(), engine + '-'));
const proxy = `127.0.0.1:${proxyPort}`;

const launchers = {
  firefox: {
    browser: 'firefox',
    executablePath: '/usr/bin/firefox-esr',
    extraPrefsFirefox: {
      'network.proxy.type': 1,
      'network.proxy.http': '127.0.0.1',
      'network.proxy.http_port': Number(proxyPort),
      'network.proxy.no_proxies_on': '',
      'network.proxy.allow_hijacking_localhost': true,
      // No page's icon asked for at a moment of its own choosing, as headless Chromium asks
      // for none: after a sign-out it would meet the password prompt, which holds the page.
      'browser.chrome.site_icons': false,
    },
  },
  chromium: {
    browser: 'chrome',
    executablePath: '/usr/bin/chromium',
    args: [`--proxy-server=http://${proxy}`, '--proxy-bypass-list=<-loopback>',
           '--disable-dev-shm-usage', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync', '--disable-gpu',
           ...(process.getuid() === 0 ? ['--no-sandbox'] : [])],
  },
};

const launch = userDataDir => puppeteer.launch({
  ...launchers[engine], headless: true, userDataDir, timeout: hang * 1000, protocolTimeout: hang * 1000,
  defaultViewport: { width: Number(width), height: Number(height) },
});

if (engine === 'firefox') {
  const template = join(profiles, engine);
  if (!existsSync(template)) {
    mkdirSync(profiles, { recursive: true });
    const made = mkdtempSync(template + '.new-');
    await (await launch(made)).close();
    // Another case may have made it meanwhile: the first one kept is everyone's.
    try { renameSync(made, template); } catch { rmSync(made, { recursive: true, force: true }); }
  }
  cpSync(template, profile, { recursive: true });
}
const browser = await launch(profile);
const [page] = await browser.pages();
await page.setViewport({ width: Number(width), height: Number(height) });
// A dialog (a prompt, a confirmation) is dismissed, as a person who cancels it.
page.on('dialog', dialog => { dialog.dismiss().catch(() => {}); });

// Runs BODY, a function's body that may return a value or a promise, with ARGS in the frame.
const run = (frame, body, args) =>
  frame.evaluate(`(function () { ${body}\n}).apply(null, ${JSON.stringify(args || [])})`);

const operations = {
  async goto({ url }) {
    // The answer's status, or null where the browser showed a page of its own in its place:
    // a navigation the page replaced (a form it sends at once), an answer it would not show
    // (Chromium's for a sign-in it refused).
    const reply = await page.goto(url, { waitUntil: 'load', timeout: hang * 1000 }).catch(error => {
      if (/net::ERR_ABORTED|NS_BINDING_ABORTED|net::ERR_INVALID_AUTH_CREDENTIALS/.test(String(error))) return null;
      throw error;
    });
    return reply ? reply.status() : null;
  },
  // Starts to open URL, and answers at once.
  start({ url }) { page.goto(url, { timeout: 0 }).catch(() => {}); },
  url: () => page.url(),
  js: ({ body, args }) => run(page, body, args),
  async frameJs({ selector, body, args }) {
    const frame = await (await page.$(selector)).contentFrame();
    return run(frame, body, args);
  },
  async click({ selector }) { await page.click(selector); },
  async type({ selector, text }) { await page.type(selector, text); },
  async press({ selector, name }) { await page.focus(selector); await page.keyboard.press(name); },
  async key({ name }) { await page.keyboard.press(name); },
  async size({ width, height }) { await page.setViewport({ width, height }); },
  async shot({ path }) { await page.screenshot({ path }); },
};

const finish = async () => {
  await browser.close().catch(() => {});
  rmSync(profile, { recursive: true, force: true });
  process.exit(0);
};
const answer = line => process.stdout.write(JSON.stringify(line) + '\n');
answer({ value: 'ready' });
for await (const line of createInterface({ input: process.stdin })) {
  const request = JSON.parse(line);
  if (request.op === 'quit') break;
  try {
    const value = await operations[request.op](request);
    answer({ value: value === undefined ? null : value });
  } catch (error) {
    answer({ error: String(error && error.message || error) });
  }
}
await finish();
