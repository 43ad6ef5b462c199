// The replay page: a recorded flight embedded in the page (opened from
// disk), or, with none embedded and the page served over http, a live
// flight taken from the server's WebSocket at /state.
//
// Address: ?t=SECONDS opens paused at that time; &play starts playing.
//
// After each frame it draws, the page writes what it rendered into
// <pre id="rendered">: the frame's time and the craft's pose read back from
// the scene (its world position and rotation in the log's frame), the motor
// shafts' positions, the propellers' angles and the LEDs as lit in the
// scene.
import { Vector3 } from 'three';

import { FlightFrames } from './flight_frames.js';
import { FlightHud } from './flight_hud.js';
import { FlightScene } from './flight_scene.js';
import { logAttitudeFromMatrix, logFromScene, sceneFromLog, sceneRotationFromLog } from './log_frame.js';

const $ = (id) => document.getElementById(id);
const DEG = Math.PI / 180;

let view = null;
let frames = new FlightFrames();
const state = { t: 0, playing: false, speed: 1, live: false, liveEdge: true, shown: -1, dirty: true };
const hud = new FlightHud((t) => seek(t));

function addTrail(frame) {
  view.addTrailPoint(sceneFromLog(frame.x, frame.y, frame.alt));
}

function seek(t) {
  state.t = Math.min(Math.max(t, frames.start), frames.end);
  state.liveEdge = false;
  state.dirty = true;
}

function clockText() {
  if (state.live && state.liveEdge) return `${state.t.toFixed(3)} s · live`;
  return `${state.t.toFixed(3)} / ${frames.end.toFixed(3)} s`;
}

// The craft's pose as the scene holds it, in the log's frame.
function readBack(index) {
  const model = view.model;
  model.craft.updateMatrixWorld(true);
  const where = logFromScene(model.craft.getWorldPosition(new Vector3()));
  const attitude = logAttitudeFromMatrix(model.craft.matrixWorld);
  return {
    t: frames.frames[index].t,
    x: where.x,
    y: where.y,
    alt: where.alt,
    roll: attitude.roll,
    pitch: attitude.pitch,
    yaw: attitude.yaw,
    motors: model.motors.map((m) => logFromScene(m.getWorldPosition(new Vector3()))),
    leds: model.leds.map((led) => (led.material.emissiveIntensity > 0 ? 1 : 0)),
    // Each propeller's angle on its shaft (deg), counter-clockwise seen from
    // above the craft.
    props: model.props.map((prop) => (2 * Math.atan2(prop.quaternion.y, prop.quaternion.w)) / DEG),
  };
}

// Draws when something changed: the frame to show, the camera (the mouse,
// the window's size) or the follow setting; a paused page costs nothing.
function draw() {
  if (frames.length === 0) {
    if (view.changed) view.render();
    return;
  }
  if (state.live && state.liveEdge) state.t = frames.end;
  const index = frames.indexAt(state.t);
  const frame = frames.frames[index];
  const newFrame = index !== state.shown || state.dirty;
  if (newFrame) {
    view.placeCraft(sceneFromLog(frame.x, frame.y, frame.alt), sceneRotationFromLog(frame.roll, frame.pitch, frame.yaw));
    view.showDrives(frame, frames.phases[index]);
    view.showTrail(index + 1);
    hud.show(frame, state.t, clockText());
  }
  if (newFrame || view.changed) view.render();
  if (newFrame) {
    $('rendered').textContent = JSON.stringify(readBack(index));
    state.shown = index;
    state.dirty = false;
  }
}

let last = null;
function tick(now) {
  if (state.playing && last !== null && frames.length) {
    state.t += ((now - last) / 1000) * state.speed;
    if (state.t >= frames.end) {
      state.t = frames.end;
      state.playing = false;
      $('play').textContent = '▶';
    }
    state.dirty = true;
  }
  last = now;
  draw();
  requestAnimationFrame(tick);
}

function togglePlay() {
  if (state.live) {
    state.liveEdge = true;
    state.dirty = true;
    return;
  }
  if (!state.playing && state.t >= frames.end) state.t = frames.start;
  state.playing = !state.playing;
  $('play').textContent = state.playing ? '❚❚' : '▶';
}

function wireControls() {
  $('play').addEventListener('click', togglePlay);
  $('scrub').addEventListener('input', (e) => seek(Number(e.target.value)));
  $('speed').addEventListener('change', (e) => {
    state.speed = Number(e.target.value);
  });
  $('follow').addEventListener('change', (e) => {
    view.follow = e.target.checked;
    state.dirty = true;
  });
  window.addEventListener('keydown', (e) => {
    if (e.target instanceof HTMLInputElement || e.target instanceof HTMLSelectElement) return;
    if (e.code === 'Space') {
      e.preventDefault();
      togglePlay();
    } else if (e.code === 'ArrowRight') seek(state.t + (e.shiftKey ? 1 : 0.1));
    else if (e.code === 'ArrowLeft') seek(state.t - (e.shiftKey ? 1 : 0.1));
  });
}

function openRecorded(recording) {
  hud.setFlight(recording.flight);
  frames = FlightFrames.fromColumns(recording.frames);
  for (const frame of frames.frames) addTrail(frame);
  hud.setSpan(frames.start, frames.end);
  hud.setEvents(recording.events);
  const params = new URLSearchParams(location.search);
  const t = params.has('t') ? Number(params.get('t')) : NaN;
  state.t = Number.isFinite(t) ? Math.min(Math.max(t, frames.start), frames.end) : frames.start;
  if (params.has('play')) togglePlay();
}

function openLive() {
  state.live = true;
  $('play').textContent = '●';
  $('play').title = 'back to the live frame';
  hud.notice('connecting…');
  const socket = new WebSocket(`${location.protocol === 'https:' ? 'wss' : 'ws'}://${location.host}/state`);
  socket.addEventListener('open', () => hud.notice(''));
  socket.addEventListener('close', () => hud.notice('the live flight has ended (connection closed)'));
  socket.addEventListener('message', (message) => {
    const data = JSON.parse(message.data);
    if (data.flight) hud.setFlight(data.flight);
    if (data.frame && frames.append(data.frame)) {
      addTrail(data.frame);
      hud.setSpan(frames.start, frames.end);
      state.dirty = true;
    }
    if (data.event) hud.addEvent(data.event);
  });
}

function start() {
  try {
    view = new FlightScene($('scene'));
  } catch (error) {
    hud.notice('This browser cannot draw the scene (WebGL is off or missing).');
    console.error(`replay page: no WebGL: ${error.message}`);
    return;
  }
  wireControls();
  const embedded = $('flight-data').textContent.trim();
  if (embedded) openRecorded(JSON.parse(embedded));
  else if (location.protocol === 'http:' || location.protocol === 'https:') openLive();
  else hud.notice('This page holds no flight: write one with fly --view FILE.html.');
  requestAnimationFrame(tick);
}

start();
