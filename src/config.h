// Build-time settings of the craft.
#pragma once

// Main loop period in microseconds.
#define LOOPTIME 1000
