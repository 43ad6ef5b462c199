// The replay page in a real browser (headless Chromium through
// playwright-core), one browser for every check:
//  - a recorded flight's page, opened from disk at several ?t= times: no
//    page or console error, and the pose it reports reading back from its
//    scene is the log's row at the frame's time (position, roll, pitch,
//    yaw), the motor shafts lie as those angles put them (right side down
//    when rolled right, nose down when pitched down, nose toward the yaw),
//    the LEDs are lit as logged, and each propeller turns its way from one
//    frame to the next. A screenshot of the last is kept.
//  - the live page (no flight in it), served over http, fed the flight's
//    heading, frames and an event over a WebSocket at /state: it shows the
//    newest frame and marks the event.
//
// Usage: node replay_page_test.mjs PAGE.html LOG.csv TEMPLATE.html SCREENSHOT.png
// Chromium: $CHROMIUM, or `chromium` on the PATH (browser.mjs).
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

import { openPage, rendered, WAIT_MS } from './browser.mjs';

const [pagePath, csvPath, templatePath, screenshotPath] = process.argv.slice(2);
if (!screenshotPath) {
  console.error('usage: node replay_page_test.mjs PAGE.html LOG.csv TEMPLATE.html SCREENSHOT.png');
  process.exit(2);
}
// The times to look at: on the ground while binding, and in the turn,
// rolled, pitched and yawed at once; the next frame after the first of
// those shows which way each propeller turns.
const TIMES = [1.5, 7.0, 7.01, 7.8];
// Seen from above, motors 1 and 2 turn counter-clockwise in the upright
// direction, 0 and 3 clockwise; the reversed direction turns each the other
// way.
const COUNTER_CLOCKWISE_UPRIGHT = [false, true, true, false];
// The page embeds positions to 0.1 mm and angles to 0.001 deg.
const POSITION_TOLERANCE_M = 0.0002;
const ANGLE_TOLERANCE_DEG = 0.002;

const failures = [];
const check = (ok, what) => {
  if (!ok) failures.push(what);
};

function readLog(path) {
  const lines = readFileSync(path, 'utf8').trim().split('\n');
  const names = lines[0].split(',');
  return lines.slice(1).map((line) => {
    const values = line.split(',').map(Number);
    return Object.fromEntries(names.map((n, i) => [n, values[i]]));
  });
}

const wrapDeg = (a) => ((((a + 180) % 360) + 360) % 360) - 180;
const DEG = Math.PI / 180;
const sub = (a, b) => ({ x: a.x - b.x, y: a.y - b.y, alt: a.alt - b.alt });
const mid = (a, b) => ({ x: (a.x + b.x) / 2, y: (a.y + b.y) / 2, alt: (a.alt + b.alt) / 2 });
const length = (v) => Math.hypot(v.x, v.y, v.alt);

function checkPose(label, shown, row) {
  const near = (a, b, tolerance, what, difference = a - b) =>
    check(Math.abs(difference) <= tolerance, `${label}: ${what} shown ${a}, logged ${b}`);
  const nearAngle = (a, b, tolerance, what) => near(a, b, tolerance, what, wrapDeg(a - b));
  near(shown.x, row.x_m, POSITION_TOLERANCE_M, 'x');
  near(shown.y, row.y_m, POSITION_TOLERANCE_M, 'y');
  near(shown.alt, row.altitude_m, POSITION_TOLERANCE_M, 'altitude');
  near(shown.roll, row.roll_deg, ANGLE_TOLERANCE_DEG, 'roll');
  near(shown.pitch, row.pitch_deg, ANGLE_TOLERANCE_DEG, 'pitch');
  nearAngle(shown.yaw, row.yaw_deg, ANGLE_TOLERANCE_DEG, 'yaw');

  // Motors 0 left-front, 1 left-back, 2 right-front, 3 right-back, in the
  // log's frame (x left, y back, alt up). Left to right across the craft
  // drops by sin(roll) cos(pitch) of its length; back to front drops by
  // sin(pitch); the nose points at yaw clockwise from forward (-y), seen
  // from above: toward -x for a yaw right.
  const [lf, lb, rf, rb] = shown.motors;
  const across = sub(mid(rf, rb), mid(lf, lb));
  const nose = sub(mid(lf, rf), mid(lb, rb));
  const roll = row.roll_deg * DEG;
  const pitch = row.pitch_deg * DEG;
  const slope = 1e-4;
  near(-across.alt / length(across), Math.sin(roll) * Math.cos(pitch), slope, 'the right side\'s drop across the craft');
  near(-nose.alt / length(nose), Math.sin(pitch), slope, 'the nose\'s drop along the craft');
  const heading = Math.atan2(-nose.x, -nose.y) / DEG;
  nearAngle(heading, row.yaw_deg, 0.01, 'the nose\'s heading');
  check(
    JSON.stringify(shown.leds) === JSON.stringify([row.led1, row.led2]),
    `${label}: LEDs shown ${shown.leds}, logged ${row.led1},${row.led2}`,
  );
}

const log = readLog(csvPath);
const rowAt = (t) => log.reduce((best, r) => (Math.abs(r.t_s - t) < Math.abs(best.t_s - t) ? r : best));

const { browser, page, errors } = await openPage('replay page test');
try {
  const url = pathToFileURL(resolve(pagePath)).href;
  const shownAt = {};
  for (const t of TIMES) {
    await page.goto(`${url}?t=${t}`);
    const shown = await rendered(page, 'true');
    shownAt[t] = shown;
    check(shown.t <= t + 1e-9 && t - shown.t < 0.0105, `?t=${t}: the page shows the frame at ${shown.t} s`);
    const row = rowAt(shown.t);
    check(Math.abs(row.t_s - shown.t) < 0.0005, `?t=${t}: no log row at ${shown.t} s`);
    checkPose(`?t=${t}`, shown, row);
  }
  const [before, after] = [shownAt[7.0], shownAt[7.01]];
  const driven = rowAt(before.t);
  for (let m = 0; m < 4; m++) {
    const turned = wrapDeg(after.props[m] - before.props[m]);
    const sense = (COUNTER_CLOCKWISE_UPRIGHT[m] ? 1 : -1) * driven[`dir${m}`];
    check(
      driven[`duty${m}`] > 0.05 && Math.sign(turned) === sense && Math.abs(turned) > 0.5,
      `motor ${m} (duty ${driven[`duty${m}`]}, direction ${driven[`dir${m}`]}) turned ${turned} deg counter-clockwise from ${before.t} to ${after.t} s`,
    );
  }
  const turning = rowAt(TIMES[TIMES.length - 1]);
  check(turning.roll_deg > 5 && turning.pitch_deg > 5 && turning.yaw_deg > 30, 'the flight was not rolled, pitched and yawed at the last time');
  await page.screenshot({ path: screenshotPath });

  // The live page, fed three frames out of the recorded page's own data.
  const recording = await page.evaluate(() => JSON.parse(document.getElementById('flight-data').textContent));
  const frameAt = (i) => Object.fromEntries(Object.entries(recording.frames).map(([k, v]) => [k, v[i]]));
  const count = recording.frames.t.length;
  const sent = [frameAt(0), frameAt(Math.floor(count / 2)), frameAt(count - 1)];
  const live = readFileSync(templatePath, 'utf8').replace('/*FLIGHT_DATA*/', '');
  await page.route('http://replay.test/', (route) => route.fulfill({ contentType: 'text/html', body: live }));
  await page.routeWebSocket('ws://replay.test/state', (socket) => {
    socket.send(JSON.stringify({ flight: { name: 'live-check', engine: 'native' } }));
    for (const frame of sent) socket.send(JSON.stringify({ frame }));
    socket.send(JSON.stringify({ event: { t: sent[1].t, kind: 'airborne', text: 'airborne' } }));
  });
  await page.goto('http://replay.test/');
  const newest = sent[2];
  const shown = await rendered(page, `shown.t === ${newest.t}`);
  checkPose('live page', shown, rowAt(newest.t));
  await page.waitForFunction(() => document.querySelectorAll('#marks .mark').length === 1, null, { timeout: WAIT_MS });
  check((await page.textContent('#title')).startsWith('live-check'), 'live page: the flight\'s name is not shown');
  failures.push(...errors);
} finally {
  await browser.close();
}

for (const f of failures) console.error(`replay page test: ${f}`);
console.log(failures.length ? `replay page test: ${failures.length} check(s) failed` : 'replay page test: all checks passed');
process.exit(failures.length ? 1 : 0);
