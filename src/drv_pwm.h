// Motor PWM outputs.
#pragma once

#include <stdint.h>

void pwm_set(uint8_t number, float pwm);
