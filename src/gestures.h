// Stick gestures on the ground: timed roll and pitch flicks matched against four command sequences.
#pragma once

#include <stdint.h>

#define STICKMAX 0.7f     // deflected beyond this
#define STICKCENTER 0.2f  // centred within this

// Hold times in microseconds.
#define GESTURETIME_MIN 100000u   // a position counts once held longer than this
#define GESTURETIME_MAX 500000u   // held longer: GESTURE_LONG
#define GESTURETIME_IDLE 1000000u // centre held longer: GESTURE_CENTER_IDLE

#define GSIZE 7

#define GESTURE_CENTER 0
#define GESTURE_LEFT 1
#define GESTURE_RIGHT 2
#define GESTURE_DOWN 3
#define GESTURE_UP 4
#define GESTURE_CENTER_IDLE 12
#define GESTURE_OTHER 127
#define GESTURE_LONG 255

extern int gesture_start;     // position class of the latest call
extern int lastgesture;       // class of the previous call, GESTURE_OTHER after one off the ground
extern int setgesture;        // gesture code currently recognised
extern uint32_t gesturetime;  // when the current class began, microseconds
extern uint8_t gbuffer[GSIZE];  // recognised codes, newest at 0

extern const uint8_t command1[GSIZE];
extern const uint8_t command2[GSIZE];
extern const uint8_t command3[GSIZE];
extern const uint8_t command4[GSIZE];

int gestures2(void);
int gesture_sequence(int currentgesture);
