// System clock bring-up: 48 MHz from the internal oscillator through the PLL.
#pragma once

void clk_init(void);
