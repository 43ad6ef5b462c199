// The frames of a flight in time order, from the page's embedded columns or
// one at a time from a live server, with each propeller's turned angle up
// to each frame (so that a replay scrubbed to any moment shows the
// propellers where playing up to it would have left them).

// Seen from above, motors 1 and 2 turn counter-clockwise in the upright
// direction, 0 and 3 clockwise; direction -1 reverses each.
const UPRIGHT_SENSE = [-1, 1, 1, -1];
// Turns per second drawn at full duty: slow enough to be seen turning.
const DRAWN_TURNS_AT_FULL_DUTY = 6;

export class FlightFrames {
  constructor() {
    this.frames = [];
    // phases[i][m]: motor m's angle (rad, counter-clockwise from above) at frame i.
    this.phases = [];
  }

  // columns: {"t": [...], "x": [...], ...}, one array per frame field.
  static fromColumns(columns) {
    const flight = new FlightFrames();
    const names = Object.keys(columns);
    const count = columns.t ? columns.t.length : 0;
    for (let i = 0; i < count; i++) {
      const frame = {};
      for (const name of names) frame[name] = columns[name][i];
      flight.append(frame);
    }
    return flight;
  }

  get length() {
    return this.frames.length;
  }

  get start() {
    return this.frames.length ? this.frames[0].t : 0;
  }

  get end() {
    return this.frames.length ? this.frames[this.frames.length - 1].t : 0;
  }

  // Adds a frame after the newest. Frames come in time order (a recording's
  // columns, or a live flight's messages, which its server never reorders);
  // one no newer than the newest is not kept. Returns whether it was.
  append(frame) {
    if (this.frames.length && frame.t <= this.end) return false;
    this.frames.push(frame);
    this.phases.push(this.phaseAfter(this.frames.length - 1));
    return true;
  }

  phaseAfter(i) {
    if (i === 0) return [0, 0, 0, 0];
    const before = this.frames[i - 1];
    const dt = this.frames[i].t - before.t;
    return this.phases[i - 1].map((p, m) => {
      const turns = DRAWN_TURNS_AT_FULL_DUTY * before[`duty${m}`] * before[`dir${m}`] * UPRIGHT_SENSE[m];
      return (p + 2 * Math.PI * turns * dt) % (2 * Math.PI);
    });
  }

  // The index of the last frame at or before `t` (the first if none is).
  indexAt(t) {
    let lo = 0;
    let hi = this.frames.length - 1;
    if (hi < 0) return -1;
    if (t < this.frames[0].t) return 0;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (this.frames[mid].t <= t + 1e-9) lo = mid;
      else hi = mid - 1;
    }
    return lo;
  }
}
