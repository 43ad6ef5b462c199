// Build-time values shared by several modules.
#pragma once

// LED masks: bit 0 is LED 1, bit 1 is LED 2.
#define LEDALL 15
