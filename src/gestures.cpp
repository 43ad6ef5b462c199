#include "gestures.h"

#include <math.h>

#include "control.h"
#include "drv_time.h"
#include "rx_bayang_protocol.h"

#define GMACRO_LEFT (rx[0] < -STICKMAX)
#define GMACRO_RIGHT (rx[0] > STICKMAX)
#define GMACRO_XCENTER (fabsf(rx[0]) < STICKCENTER)
#define GMACRO_DOWN (rx[1] < -STICKMAX)
#define GMACRO_UP (rx[1] > STICKMAX)
#define GMACRO_PITCHCENTER (fabsf(rx[1]) < STICKCENTER)

int gesture_start;
int lastgesture;
int setgesture;
uint32_t gesturetime;
uint8_t gbuffer[GSIZE];

// Oldest entry first, as the pilot makes them.
const uint8_t command1[GSIZE] = {GESTURE_CENTER_IDLE, GESTURE_LEFT, GESTURE_CENTER, GESTURE_LEFT,
                                 GESTURE_CENTER,      GESTURE_DOWN, GESTURE_CENTER};
const uint8_t command2[GSIZE] = {GESTURE_CENTER_IDLE, GESTURE_RIGHT, GESTURE_CENTER, GESTURE_RIGHT,
                                 GESTURE_CENTER,      GESTURE_DOWN,  GESTURE_CENTER};
const uint8_t command3[GSIZE] = {GESTURE_CENTER_IDLE, GESTURE_DOWN, GESTURE_CENTER, GESTURE_DOWN,
                                 GESTURE_CENTER,      GESTURE_DOWN, GESTURE_CENTER};
const uint8_t command4[GSIZE] = {GESTURE_CENTER_IDLE, GESTURE_UP, GESTURE_CENTER, GESTURE_UP,
                                 GESTURE_CENTER,      GESTURE_UP, GESTURE_CENTER};

int gestures2(void) {
  // In flight the sticks fly the craft; a sequence begun before take-off is spoiled.
  if (onground == 0) {
    setgesture = GESTURE_OTHER;
    lastgesture = GESTURE_OTHER;
    return 0;
  }

  // A stick between centre and full deflection, or both deflected, fits no
  // class: the last clear position keeps its time running.
  if (GMACRO_XCENTER && GMACRO_PITCHCENTER) {
    gesture_start = GESTURE_CENTER;
  } else if (GMACRO_LEFT && GMACRO_PITCHCENTER) {
    gesture_start = GESTURE_LEFT;
  } else if (GMACRO_RIGHT && GMACRO_PITCHCENTER) {
    gesture_start = GESTURE_RIGHT;
  } else if (GMACRO_DOWN && GMACRO_XCENTER) {
    gesture_start = GESTURE_DOWN;
  } else if (GMACRO_UP && GMACRO_XCENTER) {
    gesture_start = GESTURE_UP;
  }

  uint32_t time = gettime();
  if (gesture_start != lastgesture) gesturetime = time;

  uint32_t held = time - gesturetime;
  if (held > GESTURETIME_MIN) {
    if ((gesture_start == GESTURE_CENTER) && (held > GESTURETIME_IDLE)) {
      setgesture = GESTURE_CENTER_IDLE;
    } else if (held > GESTURETIME_MAX) {
      setgesture = GESTURE_LONG;
    } else {
      setgesture = gesture_start;
    }
  }

  lastgesture = gesture_start;

  return gesture_sequence(setgesture);
}

// The newest history entry against the table's last entry.
static int gesture_matches(const uint8_t command[GSIZE]) {
  for (int i = 0; i < GSIZE; i++) {
    if (gbuffer[i] != command[GSIZE - 1 - i]) return 0;
  }
  return 1;
}

int gesture_sequence(int currentgesture) {
  // A code held over many calls is recorded once.
  if (currentgesture == gbuffer[0]) return 0;

  for (int i = GSIZE - 1; i >= 1; i--) gbuffer[i] = gbuffer[i - 1];
  gbuffer[0] = currentgesture;

  const uint8_t* const commands[4] = {command1, command2, command3, command4};
  for (int c = 0; c < 4; c++) {
    if (gesture_matches(commands[c])) {
      // Spoil the completed sequence so it is reported in this call only.
      gbuffer[1] = GESTURE_OTHER;
      return c + 1;
    }
  }
  return 0;
}
