// The control step: modes, setpoints, both PIDs, throttle, mixer, motor
// output, and the sequencer that reverses the motors through a dead time.
#pragma once

#include <stdint.h>

extern int currentdir;        // 1 while the motors run the inverted-flight way (pwmdir at the step's start)
extern float rxcopy[4];       // roll, pitch, yaw sticks, rotated in headless mode
extern float yawangle;        // headless reference: yaw turned since it was reset, radians
extern float error[3];        // rate error per axis, rad/s
extern float angleerror[3];   // level-mode angle error, degrees

extern int onground;          // 1 while the motors idle (or during the dead time)
extern int throttlesafe_3d;   // 1 once the throttle has been above centre
extern float thrsum;          // mean motor command 0..1 of the last step
extern float hann_lastsample[4];
extern float hann_lastsample2[4];

extern int stage;                   // sequencer: 0 direction 1, 1 dead time, 5 direction 0
extern unsigned long bridgetime;    // microseconds, start of the current dead time

void control(void);
float motorfilter(float motorin, int number);
float motormap(float input);
void bridge_sequencer(int dir);
