// Between the log's frame and the scene's.
//
// The log (world): x the craft's left at power-on, y its back, z (alt) up.
// Attitude: roll > 0 rolled right, pitch > 0 nose down, yaw > 0 yawed right
// (clockwise seen from above), as yaw-pitch-roll angles of the
// forward-right-down body against a world whose forward is the craft's at
// power-on (pitch negated: the aerospace pitch is positive nose up).
//
// The scene (Three.js): X right, Y up, Z back; the craft model's forward
// is -Z, its right +X, its up +Y.
import { Euler, Vector3 } from 'three';

const DEG = Math.PI / 180;

// A log position (m) as a scene point.
export function sceneFromLog(x, y, alt) {
  return new Vector3(-x, alt, y);
}

// A scene point as a log position {x, y, alt}.
export function logFromScene(v) {
  return { x: -v.x, y: v.z, alt: v.y };
}

// The scene rotation of a craft with the log's attitude (deg): yaw about
// down (-Y), then pitch up about right (+X), then roll about forward (-Z).
export function sceneRotationFromLog(rollDeg, pitchDeg, yawDeg) {
  return new Euler(-pitchDeg * DEG, -yawDeg * DEG, -rollDeg * DEG, 'YXZ');
}

// A scene direction in the world's north-east-down terms (north the
// craft's forward at power-on, east its right).
function ned(v) {
  return [-v.z, v.x, -v.y];
}

// The log's attitude (deg) of an object whose world matrix is `matrix`,
// from where its forward, right and down axes point in the scene: the
// yaw-pitch-roll angles of that rotation, read from its matrix as the
// simulator reads them.
export function logAttitudeFromMatrix(matrix) {
  const axis = (x, y, z) => ned(new Vector3(x, y, z).transformDirection(matrix));
  const forward = axis(0, 0, -1);
  const right = axis(1, 0, 0);
  const down = axis(0, -1, 0);
  // r[i][j]: north-east-down component i of body axis j (forward, right, down).
  const r = [0, 1, 2].map((i) => [forward[i], right[i], down[i]]);
  const roll = Math.atan2(r[2][1], r[2][2]);
  const pitchUp = Math.asin(Math.max(-1, Math.min(1, -r[2][0])));
  const yaw = Math.atan2(r[1][0], r[0][0]);
  return { roll: roll / DEG, pitch: -pitchUp / DEG, yaw: yaw / DEG };
}
