#include "drv_pwm.h"

// The motor timers are not driven yet; setting a duty does nothing.
void pwm_set(uint8_t number, float pwm) {
  (void)number;
  (void)pwm;
}
