// What the browser checks of the replay page share: headless Chromium
// through playwright-core, a page whose script errors are collected, and a
// wait for what the page reports it rendered.
// Chromium: $CHROMIUM, or `chromium` on the PATH.
import { accessSync, constants } from 'node:fs';
import { createRequire } from 'node:module';
import { delimiter, dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const require = createRequire(join(here, '../../../sim/report/replay_page/package.json'));
const { chromium } = require('playwright-core');

// Generous: a first WebGL start in a software renderer on a busy machine.
export const WAIT_MS = 60000;

function findChromium(tool) {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const folder of (process.env.PATH || '').split(delimiter)) {
    const candidate = join(folder, 'chromium');
    try {
      accessSync(candidate, constants.X_OK);
      return candidate;
    } catch {
      // not in this folder
    }
  }
  console.error(`${tool}: chromium not found on the PATH (set CHROMIUM, or run scripts/setup)`);
  process.exit(2);
}

// A browser and one page in it; `errors` gathers the page's script errors
// and the errors it logs.
export async function openPage(tool) {
  const browser = await chromium.launch({
    executablePath: findChromium(tool),
    args: ['--enable-unsafe-swiftshader'],
  });
  const page = await browser.newPage({ viewport: { width: 1280, height: 760 } });
  const errors = [];
  page.on('pageerror', (e) => errors.push(`page error: ${e.message}`));
  page.on('console', (m) => {
    if (m.type() === 'error') errors.push(`console error: ${m.text()}`);
  });
  return { browser, page, errors };
}

// What the page reports it rendered (its <pre id="rendered">), once
// `accept`, an expression of `shown`, holds for it.
export async function rendered(page, accept) {
  const handle = await page.waitForFunction(
    (acceptText) => {
      const text = document.getElementById('rendered').textContent;
      if (!text) return null;
      const shown = JSON.parse(text);
      // eslint-disable-next-line no-new-func
      return new Function('shown', `return ${acceptText}`)(shown) ? shown : null;
    },
    accept,
    { timeout: WAIT_MS },
  );
  return handle.jsonValue();
}
