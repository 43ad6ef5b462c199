#include "control.h"

#include <math.h>

#include "angle_pid.h"
#include "drv_pwm.h"
#include "drv_time.h"
#include "flash.h"
#include "gestures.h"
#include "imu.h"
#include "main.h"
#include "pid.h"
#include "rx_bayang_protocol.h"
#include "sixaxis.h"
#include "util.h"

#define DEGTORAD 0.0174532924f
// Full-stick rate before the rate multiplier, degrees per second.
#define MAXRATE 180.0f
// Both direction outputs off for longer than this before the motors reverse, microseconds.
#define BRIDGE_DEADTIME 100000u

int currentdir;
float rxcopy[4];
float yawangle;
float error[3];
float angleerror[3];

int onground = 1;
int throttlesafe_3d;
float thrsum;
float hann_lastsample[4];
float hann_lastsample2[4];

int stage;
unsigned long bridgetime;

void control(void) {
  // The direction for the whole step, even if the sequencer switches during it.
  currentdir = pwmdir;

  float ratemulti;
  float ratemultiyaw;
  float maxangle;
  float anglerate;
  if (aux[1]) {
    ratemulti = 2.0f;
    ratemultiyaw = 3.3f;
    maxangle = 55.0f;
    anglerate = 360.0f;
  } else {
    ratemulti = 1.0f;
    ratemultiyaw = 1.0f;
    maxangle = 35.0f;
    anglerate = 360.0f;
  }

  for (int i = 0; i < 3; i++) rxcopy[i] = rx[i];

  // Headless: turn the roll and pitch sticks by the yaw turned since the reference was reset.
  if (auxchange[11]) yawangle = 0;
  if (aux[11] && !aux[0]) {
    yawangle = yawangle + gyro[2] * looptime;
    float temp = rxcopy[0];
    rxcopy[0] = rxcopy[0] * cosf(yawangle) - rxcopy[1] * sinf(yawangle);
    rxcopy[1] = rxcopy[1] * cosf(yawangle) + temp * sinf(yawangle);
  } else {
    yawangle = 0;
  }

  int command = gestures2();
  if (command == 3) {
    gyro_cal();
    acc_cal();
    savecal();
    // The next loop period counts from the end of the calibration.
    lastlooptime = gettime();
  } else if (command == 2) {
    ledcommand = 1;
    aux[4] = 1;
  } else if (command == 1) {
    ledcommand = 1;
    aux[4] = 0;
  } else if (command == 4) {
    ledcommand = 1;
    aux[5] = aux[5] ? 0 : 1;
  }

  imu_calc();

  pid_precalc();

  // Running the inverted-flight way, upside down is the attitude to hold.
  float attitudecopy[2];
  for (int i = 0; i < 2; i++) {
    if (currentdir == 1) {
      attitudecopy[i] = attitude[i] > 0 ? attitude[i] - 180.0f : attitude[i] + 180.0f;
    } else {
      attitudecopy[i] = attitude[i];
    }
  }

  if (aux[0]) {
    // Level mode: the stick commands an angle; the angle PID's +-1 is +-360 deg/s.
    angleerror[0] = rxcopy[0] * maxangle - attitudecopy[0];
    angleerror[1] = rxcopy[1] * maxangle - attitudecopy[1];
    error[0] = apid(0) * anglerate * DEGTORAD - gyro[0];
    error[1] = apid(1) * anglerate * DEGTORAD - gyro[1];
  } else {
    error[0] = rxcopy[0] * MAXRATE * DEGTORAD * ratemulti - gyro[0];
    error[1] = rxcopy[1] * MAXRATE * DEGTORAD * ratemulti - gyro[1];
    // Level mode always starts from empty angle integrators.
    aierror[0] = 0;
    aierror[1] = 0;
  }

  // Yaw is always rate-controlled.
  error[2] = rxcopy[2] * MAXRATE * DEGTORAD * ratemultiyaw - gyro[2];

  pid(0);
  pid(1);
  pid(2);

  // Throttle about the stick centre: the sign picks the motor direction, the distance the thrust.
  float throttle = mapf(rx[3], 0, 1, -1, 1);
  limitf(&throttle, 1.0f);

  if (throttle > 0) {
    bridge_sequencer(0);
  } else {
    bridge_sequencer(1);
  }

  // The motors stay off until the stick has once been above centre.
  if (throttlesafe_3d == 0) {
    if (throttle > 0) {
      throttlesafe_3d = 1;
      ledcommand = 1;
    }
    throttle = 0;
  }

  throttle = fabsf(throttle);

  // Dead band of 0.2 around the centre.
  throttle = mapf(throttle, 0.2f, 1.0f, 0, 1.0f);

  int idle;
  if (failsafe) {
    throttle = 0;
    idle = 1;
  } else {
    idle = throttle < 0.001f;
  }

  if (idle) {
    onground = 1;
    thrsum = 0;
    for (uint8_t i = 0; i < 4; i++) pwm_set(i, 0);
    // Zeros into the smoothing history, so the motors restart from rest.
    for (int i = 0; i < 4; i++) motorfilter(0, i);
  } else {
    onground = 0;
    // The motors are off during the dead time: treat the craft as on the ground.
    if (stage == 1) onground = 1;

    // Reversed motors reverse every thrust and every propeller drag torque,
    // so each correction acts the other way on the craft while they run
    // reversed: all three enter the mix negated.
    if (currentdir == 1) {
      for (int i = 0; i < 3; i++) pidoutput[i] = -pidoutput[i];
    }

    float mix[4];
    mix[0] = throttle + pidoutput[0] - pidoutput[1] - pidoutput[2];
    mix[1] = throttle + pidoutput[0] + pidoutput[1] + pidoutput[2];
    mix[2] = throttle - pidoutput[0] - pidoutput[1] + pidoutput[2];
    mix[3] = throttle - pidoutput[0] + pidoutput[1] - pidoutput[2];

    // The rate PID finds its own outputs on the next step.
    if (currentdir == 1) {
      for (int i = 0; i < 3; i++) pidoutput[i] = -pidoutput[i];
    }

    for (int i = 0; i < 4; i++) mix[i] = motorfilter(mix[i], i);

    for (uint8_t i = 0; i < 4; i++) pwm_set(i, motormap(mix[i]));

    thrsum = 0;
    for (int i = 0; i < 4; i++) {
      if (mix[i] < 0) mix[i] = 0;
      if (mix[i] > 1) mix[i] = 1;
      thrsum += mix[i];
    }
    thrsum = thrsum * 0.25f;
  }
}

// Weights 0.25, 0.5, 0.25 over this and the two previous commands of the motor.
float motorfilter(float motorin, int number) {
  float result = motorin * 0.25f + hann_lastsample[number] * 0.5f + hann_lastsample2[number] * 0.25f;
  hann_lastsample2[number] = hann_lastsample[number];
  hann_lastsample[number] = motorin;
  return result;
}

// Thrust linearisation; a running motor never gets less than 0.0102 of full duty.
float motormap(float input) {
  if (input > 1.0f) {
    input = 1.0f;
  } else if (input < 0) {
    input = 0;
  }
  return input * input * 0.277f + input * 0.715f + 0.0102f;
}

// Reverses the motors only through a dead time with both directions off,
// counted from its start; whichever direction is asked for in the first call
// after it is the one switched on.
void bridge_sequencer(int dir) {
  if (dir == 1) {
    if (stage == 0) return;
    if (stage == 5) {
      stage = 1;
      bridgetime = gettime();
      pwm_dir(2);
    }
    // Thirty-two-bit difference: the wrap of the microsecond clock is harmless.
    if (stage == 1 && static_cast<uint32_t>(gettime() - bridgetime) > BRIDGE_DEADTIME) {
      stage = 0;
      pwm_dir(1);
    }
  } else if (dir == 0) {
    if (stage == 5) return;
    if (stage == 0) {
      stage = 1;
      bridgetime = gettime();
      pwm_dir(2);
    }
    if (stage == 1 && static_cast<uint32_t>(gettime() - bridgetime) > BRIDGE_DEADTIME) {
      stage = 5;
      pwm_dir(0);
    }
  }
}
