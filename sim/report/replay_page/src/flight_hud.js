// The panels over the scene: the flight's heading, the firmware's mode
// (binding or bound, level or rate, upright or inverted, failsafe), height,
// position and attitude, battery, LEDs, motor duties, the sticks and
// switches, and the time bar with a mark for each event of the timeline.

const $ = (id) => document.getElementById(id);

const MARK_CLASS = {
  bound: 'good',
  airborne: 'good',
  link_back: 'good',
  link_lost: 'alarm',
  crash: 'alarm',
  blink_code: 'alarm',
  power_off: 'alarm',
  mode_change: 'mode',
  rate_set: 'mode',
  direction_change: 'mode',
  led_pattern: 'leds',
};

const BATTERY_EMPTY_V = 3.0;
const BATTERY_FULL_V = 4.2;

function setBadge(element, text, kind) {
  element.textContent = text;
  element.className = `badge ${kind}`;
}

export class FlightHud {
  constructor(onSeek) {
    this.events = [];
    this.marksDrawn = true;
    this.onSeek = onSeek;
    this.start = 0;
    this.end = 0;
    const motors = $('motors');
    this.motorBars = [];
    this.motorCells = [];
    const names = ['0 LF', '1 LB', '2 RF', '3 RB'];
    for (let m = 0; m < 4; m++) {
      const cell = document.createElement('div');
      cell.className = 'motor';
      cell.innerHTML = '<div class="meter"><div style="height:0"></div></div>';
      cell.append(names[m]);
      cell.title = `motor ${m}`;
      motors.append(cell);
      this.motorCells.push(cell);
      this.motorBars.push(cell.querySelector('.meter > div'));
    }
  }

  setFlight(flight) {
    const name = flight.name || 'flight';
    $('title').textContent = `${name}${flight.engine ? ` · ${flight.engine} engine` : ''}`;
    $('description').textContent = flight.description || '';
    document.title = `${name}: nanoquad flight replay`;
  }

  notice(text) {
    const notice = $('notice');
    notice.textContent = text;
    notice.style.display = text ? 'block' : 'none';
  }

  // The time bar's span and marks.
  setSpan(start, end) {
    this.start = start;
    this.end = end;
    const scrub = $('scrub');
    scrub.min = String(start);
    scrub.max = String(Math.max(end, start + 0.001));
    this.marksDrawn = false;
  }

  setEvents(events) {
    this.events = [...events].sort((a, b) => a.t - b.t);
    this.marksDrawn = false;
  }

  addEvent(event) {
    this.setEvents([...this.events, event]);
  }

  drawMarks() {
    const marks = $('marks');
    marks.replaceChildren();
    const span = Math.max(this.end - this.start, 0.001);
    for (const e of this.events) {
      if (e.t < this.start || e.t > this.end) continue;
      const mark = document.createElement('div');
      mark.className = `mark ${MARK_CLASS[e.kind] || ''}`;
      mark.style.left = `${(100 * (e.t - this.start)) / span}%`;
      mark.title = `${e.t.toFixed(3)} s  ${e.text}`;
      mark.addEventListener('click', () => this.onSeek(e.t));
      marks.append(mark);
    }
  }

  // The marks are drawn anew with the next frame shown after the span or
  // the events changed (a live flight's span grows with every frame).
  show(frame, t, clockText) {
    if (!this.marksDrawn) {
      this.drawMarks();
      this.marksDrawn = true;
    }
    setBadge($('link-mode'), frame.rxmode === 123 ? 'bound' : 'binding', frame.rxmode === 123 ? 'good' : 'warn');
    setBadge($('control-mode'), `${frame.level ? 'level' : 'rate'}${frame.high_rate ? ' · high rate' : ''}`, 'info');
    const dirs = [frame.dir0, frame.dir1, frame.dir2, frame.dir3];
    const inverted = dirs.every((d) => d === -1);
    const upright = dirs.every((d) => d === 1);
    setBadge($('direction'), inverted ? 'inverted' : upright ? 'upright' : 'motors off', inverted ? 'warn' : '');
    $('failsafe').classList.toggle('hidden', !frame.failsafe);

    $('altitude').textContent = `${frame.alt.toFixed(3)} m`;
    $('position').textContent = `x ${frame.x.toFixed(2)}  y ${frame.y.toFixed(2)} m`;
    // Which side is down, while the craft is nearer upright than inverted.
    const side = (angle, positive, negative) =>
      Math.abs(angle) < 0.05 || Math.abs(angle) > 90 ? '' : angle > 0 ? positive : negative;
    $('roll').textContent = `${frame.roll.toFixed(1)}° ${side(frame.roll, '(right down)', '(left down)')}`;
    $('pitch').textContent = `${frame.pitch.toFixed(1)}° ${side(frame.pitch, '(nose down)', '(nose up)')}`;
    $('yaw').textContent = `${frame.yaw.toFixed(1)}°`;
    $('battery').textContent = `${frame.battery_v.toFixed(2)} V`;
    const charge = (frame.battery_v - BATTERY_EMPTY_V) / (BATTERY_FULL_V - BATTERY_EMPTY_V);
    const bar = $('battery-bar');
    bar.style.width = `${100 * Math.min(1, Math.max(0, charge))}%`;
    bar.style.background = charge < 0.25 ? '#f03e3e' : '#40c057';
    $('led1').classList.toggle('lit', !!frame.led1);
    $('led2').classList.toggle('lit', !!frame.led2);
    for (let m = 0; m < 4; m++) {
      this.motorBars[m].style.height = `${100 * Math.min(1, Math.max(0, frame[`duty${m}`]))}%`;
      this.motorCells[m].classList.toggle('reversed', frame[`dir${m}`] === -1);
      this.motorCells[m].title = `motor ${m}: ${(100 * frame[`duty${m}`]).toFixed(0)} %`;
    }

    // Left stick: yaw across, throttle up (0..1, centre 0.5 idle); right
    // stick: roll across, pitch forward up.
    const place = (dot, across, up) => {
      dot.style.left = `${50 + 42 * Math.max(-1, Math.min(1, across))}%`;
      dot.style.top = `${50 - 42 * Math.max(-1, Math.min(1, up))}%`;
    };
    place($('stick-left'), frame.stick_yaw, 2 * frame.stick_throttle - 1);
    place($('stick-right'), frame.stick_roll, frame.stick_pitch);
    for (const item of document.querySelectorAll('#switches li')) item.classList.toggle('on', !!frame[item.dataset.field]);

    $('clock').textContent = clockText;
    const scrub = $('scrub');
    if (document.activeElement !== scrub) scrub.value = String(t);
    let latest = null;
    for (const e of this.events) if (e.t <= t + 1e-9) latest = e;
    $('event-now').textContent = latest ? `${latest.t.toFixed(3)} s  ${latest.text}` : '';
  }
}
