// Small value types shared by the peripheral operations.
#pragma once

#include <stdint.h>

enum TypeState { DISABLE = 0, ENABLE = 1 };
enum BitState { Bit_RESET = 0, Bit_SET = 1 };
enum ErrorStatus { ERROR = 0, SUCCESS = 1 };
