// Port clocks and the plain output pins: LEDs, H-bridge direction, PWM pins.
#pragma once

void gpio_init(void);
