// The calibration page of the on-chip flash: erase, program and read by word index.
#pragma once

// Return 1 when the controller reported a write-protection error, else 0.
int fmc_erasepage(void);
int fmc_write(unsigned int address, int data);
// The word at index `address` of the page.
int fmc_read(unsigned int address);
