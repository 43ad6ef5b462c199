#include "flash.h"

// No flash driver yet: saving keeps nothing.
void savecal(void) {}
