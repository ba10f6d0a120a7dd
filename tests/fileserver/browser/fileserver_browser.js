// Drives Debian's Chromium (headless, through playwright-core) against the
// Wi-Fi file server: opens the index, follows links, uploads with FormData and
// seeks in a served video. Prints one JSON object with what it saw.
'use strict';
const fs = require('fs');
const crypto = require('crypto');
const { chromium } = require(process.env.PLAYWRIGHT_CORE);

const base = process.env.BASE_URL;  // e.g. http://127.0.0.1:12345/
const clickNames = JSON.parse(process.env.CLICK_NAMES || '[]');
const uploadName = process.env.UPLOAD_NAME;
const uploadSize = Number(process.env.UPLOAD_SIZE || 0);

const sha256 = (buf) => crypto.createHash('sha256').update(buf).digest('hex');

async function main() {
  const out = { links: [], fetched: {}, clicks: {}, dialogs: [], download: null, upload: null, video: null,
                mediaStatuses: [], outside: [] };
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync', '--disable-default-apps', '--no-proxy-server',
           '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1'],
  });
  try {
    const context = await browser.newContext({ acceptDownloads: true });
    const page = await context.newPage();
    page.on('dialog', async (d) => { out.dialogs.push(d.message()); await d.dismiss(); });
    page.on('request', (r) => { if (!r.url().startsWith(base) && !r.url().startsWith('data:')) out.outside.push(r.url()); });
    page.on('response', (r) => { if (r.url().endsWith('.mp4')) out.mediaStatuses.push(r.status()); });

    console.error('step: index');
    // The index and every link's bytes, fetched as the browser resolves the link.
    await page.goto(base);
    out.links = await page.$$eval('a', (as) => as.map((a) => ({ href: a.href, label: a.textContent.trim() })));
    out.fetched = await page.evaluate(async () => {
      const hex = (b) => [...new Uint8Array(b)].map((x) => x.toString(16).padStart(2, '0')).join('');
      const result = {};
      for (const a of document.querySelectorAll('a')) {
        const r = await fetch(a.href);
        result[a.textContent.trim()] = { status: r.status, sha256: hex(await crypto.subtle.digest('SHA-256', await r.arrayBuffer())) };
      }
      return result;
    });

    console.error('step: clicks');
    // Clicking a link goes to exactly that file and runs nothing.
    // A click's own navigation may still be under way: go back to the index once it settles.
    const gotoIndex = async () => {
      for (let i = 0; ; i++) {
        try { await page.goto(base); return; } catch (e) { if (i >= 5) throw e; await page.waitForTimeout(300); }
      }
    };
    for (const name of clickNames) {
      console.error('click ' + name);
      await gotoIndex();
      const link = page.getByText(name, { exact: true });
      const [req] = await Promise.all([page.waitForRequest((r) => r.url() !== base, { timeout: 10000 }),
                                       link.first().click({ noWaitAfter: true })]);
      out.clicks[name] = { url: req.url() };
    }

    // Following a link to a file that the browser saves: the bytes are the file's.
    await gotoIndex();
    const [download] = await Promise.all([page.waitForEvent('download', { timeout: 20000 }),
                                          page.getByText('plain.bin', { exact: true }).click()]);
    out.download = { url: download.url(), sha256: sha256(fs.readFileSync(await download.path())) };

    console.error('step: upload');
    // An upload from the page, as a site's script would send it.
    await gotoIndex();
    out.upload = await page.evaluate(async ({ name, size }) => {
      const bytes = new Uint8Array(size);
      let x = (Math.imul(5, 2654435761) + 1) >>> 0;
      for (let i = 0; i < size; i++) { x = (Math.imul(x, 1103515245) + 12345) >>> 0; bytes[i] = x >>> 24; }
      const form = new FormData();
      form.append('file', new Blob([bytes]), name);
      form.append('submit', 'Upload');
      const r = await fetch('./', { method: 'POST', body: form });
      const text = await r.text();
      return { status: r.status, listsIt: text.includes('TarskDL Documents') };
    }, { name: uploadName, size: uploadSize });

    console.error('step: video');
    // Seeking in a served video makes the browser ask for ranges.
    await page.goto(base + 'player.html');
    out.video = await page.evaluate(async () => {
      const v = document.getElementById('v');
      const wait = (ev) => new Promise((res, rej) => {
        v.addEventListener(ev, res, { once: true });
        v.addEventListener('error', () => rej(new Error('video error ' + (v.error && v.error.code))), { once: true });
      });
      if (v.readyState < 1) await wait('loadedmetadata');
      const seeked = wait('seeked');
      v.currentTime = 2.5;
      await seeked;
      return { duration: v.duration, currentTime: v.currentTime, readyState: v.readyState };
    }).catch((e) => ({ error: String(e) }));
  } finally {
    await browser.close();
  }
  process.stdout.write(JSON.stringify(out));
}

const watchdog = setTimeout(() => { console.error('browser test timed out'); process.exit(2); }, 120000);
main().then(() => { clearTimeout(watchdog); }, (e) => { console.error(e && e.stack || e); process.exit(1); });
