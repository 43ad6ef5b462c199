// Motor PWM on the three timers and the H-bridge direction outputs.
#pragma once

#include <stdint.h>

#include "timer.h"

// Full duty in timer counts: the period of the centre-aligned counters.
#define PWMTOP 3072

extern int pwmdir;  // direction in force: 1 forward channel set, 0 reverse set
extern TIMER_OCInitPara TIM_OCInitStructure;

void pwm_init(void);
void pwm_set(uint8_t number, float pwm);
void pwm_set_forward(uint8_t number, float pwm);
void pwm_set_reverse(uint8_t number, float pwm);
void pwm_dir(int dir);
