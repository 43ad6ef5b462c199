// The live view in a real browser: headless Chromium opens the page a live
// flight's server serves, and waits until the page shows the craft in the
// air. It prints what the page reports it rendered then (one line of JSON:
// the frame's time and the pose read back from its scene), for the test
// that flew the flight to hold against the flight's log, and keeps a
// screenshot. Exits 1 on a script error of the page.
//
// Usage: node live_view_test.mjs URL SCREENSHOT.png
import { openPage, rendered } from './browser.mjs';

const [url, screenshotPath] = process.argv.slice(2);
if (!screenshotPath) {
  console.error('usage: node live_view_test.mjs URL SCREENSHOT.png');
  process.exit(2);
}

const { browser, page, errors } = await openPage('live view test');
let shown;
try {
  await page.goto(url);
  shown = await rendered(page, 'shown.alt > 0.3');
  await page.screenshot({ path: screenshotPath });
} finally {
  await browser.close();
}
console.log(JSON.stringify(shown));
for (const e of errors) console.error(`live view test: ${e}`);
process.exit(errors.length ? 1 : 0);
