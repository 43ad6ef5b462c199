// The chip's registers as the virtual board knows them: for every peripheral
// the offsets of its registers and the fields the models act on, named once.
// The models, the tests and the fault injections use these names; the
// firmware keeps its own register layer (platform/gd32f1x0), written from
// the same reference manual. Base addresses are the chip's memory map
// (memory_map.h): a register's address is `I2C1_BASE + regs::i2c::kDtr`.
#pragma once

#include <cstdint>

namespace sim::regs {

namespace rcc {
constexpr uint32_t kGccr = 0x00, kGcfgr = 0x04, kGcir = 0x08, kApb2Rcr = 0x0C, kApb1Rcr = 0x10, kAhbCcr = 0x14,
                   kApb2Ccr = 0x18, kApb1Ccr = 0x1C, kBdcr = 0x20, kGcsr = 0x24, kAhbRcr = 0x28, kGcfgr2 = 0x2C,
                   kGcfgr3 = 0x30, kGccr2 = 0x34;
// GCCR
constexpr uint32_t kHsiEn = 1u << 0, kHsiStb = 1u << 1, kHseStb = 1u << 17, kPllEn = 1u << 24, kPllStb = 1u << 25;
// GCFGR: the system clock asked for, and the one in use
constexpr uint32_t kScs = 3u, kScss = 3u << 2;
// The clock enables of the peripherals the board models: AHBCCR, APB2CCR, APB1CCR.
constexpr uint32_t kAhbDma1 = 1u << 0, kAhbGpioA = 1u << 17, kAhbGpioB = 1u << 18, kAhbGpioF = 1u << 22;
constexpr uint32_t kApb2Adc1 = 1u << 9, kApb2Timer1 = 1u << 11;
constexpr uint32_t kApb1Timer2 = 1u << 0, kApb1Timer3 = 1u << 1, kApb1I2c1 = 1u << 21;
}  // namespace rcc

namespace gpio {
constexpr uint32_t kCtlr = 0x00, kOmode = 0x04, kOspd = 0x08, kPud = 0x0C, kDir = 0x10, kDor = 0x14, kBor = 0x18,
                   kLockr = 0x1C, kAfr0 = 0x20, kAfr1 = 0x24, kBcr = 0x28;
// BOR sets the pins of its low half and clears those of its high half; BCR clears.
constexpr uint32_t pin(int n) { return 1u << n; }
}  // namespace gpio

namespace i2c {
constexpr uint32_t kCtlr1 = 0x00, kCtlr2 = 0x04, kAr1 = 0x08, kAr2 = 0x0C, kDtr = 0x10, kStr1 = 0x14, kStr2 = 0x18,
                   kClkr = 0x1C, kRtr = 0x20;
// CTLR1
constexpr uint32_t kEnable = 1u << 0, kStart = 1u << 8, kStop = 1u << 9, kAck = 1u << 10, kAckPosition = 1u << 11,
                   kSoftReset = 1u << 15;
// STR1
constexpr uint32_t kStartSent = 1u << 0, kAddressSent = 1u << 1, kByteFinished = 1u << 2, kReceiveFull = 1u << 6,
                   kTransmitEmpty = 1u << 7, kAckError = 1u << 10;
constexpr uint32_t kClearedByWritingZero = 0xDF00u;  // BE, LOSTARB, AE, RXORE, PECERR, SMBTO, SMBALT
// STR2
constexpr uint32_t kMaster = 1u << 0, kBusy = 1u << 1, kTransmitter = 1u << 2;
// CLKR
constexpr uint32_t kClockCount = 0x0FFFu, kDuty16To9 = 1u << 14, kFastMode = 1u << 15;
}  // namespace i2c

namespace adc {
constexpr uint32_t kStr = 0x00, kCtlr1 = 0x04, kCtlr2 = 0x08, kSpt1 = 0x0C, kSpt2 = 0x10, kIoff1 = 0x14, kIoff4 = 0x20,
                   kAwht = 0x24, kAwlt = 0x28, kRsq1 = 0x2C, kRsq2 = 0x30, kRsq3 = 0x34, kIsq = 0x38, kIdtr1 = 0x3C,
                   kIdtr4 = 0x48, kRdtr = 0x4C;
// STR
constexpr uint32_t kEndOfConversion = 1u << 1, kRegularStarted = 1u << 4;
// CTLR1
constexpr uint32_t kScan = 1u << 8;
// CTLR2
constexpr uint32_t kOn = 1u << 0, kContinuous = 1u << 1, kCalibrate = 1u << 2, kResetCalibration = 1u << 3,
                   kDma = 1u << 8, kLeftAlign = 1u << 11, kTriggerSource = 7u << 17, kTriggerEnable = 1u << 20,
                   kSoftwareStart = 1u << 22;
}  // namespace adc

namespace dma {
constexpr uint32_t kIfr = 0x00, kIcr = 0x04;
// The registers of channel `ch` (1..7): CTLR, RCNT, PBAR, MBAR.
constexpr uint32_t control(int ch) { return 0x08 + 0x14 * static_cast<uint32_t>(ch - 1); }
constexpr uint32_t count(int ch) { return control(ch) + 0x04; }
constexpr uint32_t peripheral_address(int ch) { return control(ch) + 0x08; }
constexpr uint32_t memory_address(int ch) { return control(ch) + 0x0C; }
// CTLR
constexpr uint32_t kEnable = 1u << 0, kToPeripheral = 1u << 4, kCircular = 1u << 5, kPeripheralIncrement = 1u << 6,
                   kMemoryIncrement = 1u << 7, kMemToMem = 1u << 14;
// Flags of a channel in IFR and ICR, four bits from 4 x (channel - 1).
constexpr uint32_t kGlobal = 1u, kComplete = 2u, kHalf = 4u, kError = 8u;
}  // namespace dma

namespace fmc {
constexpr uint32_t kWcr = 0x00, kUkeyr = 0x04, kObkeyr = 0x08, kCsr = 0x0C, kCmr = 0x10, kAr = 0x14, kOptr = 0x1C,
                   kWpr = 0x20;
constexpr uint32_t kKey1 = 0x45670123, kKey2 = 0xCDEF89AB;
// CSR
constexpr uint32_t kBusy = 1u << 0, kProgramError = 1u << 2, kProtectionError = 1u << 4, kEnd = 1u << 5;
constexpr uint32_t kStatusFlags = kProgramError | kProtectionError | kEnd;
// CMR
constexpr uint32_t kProgram = 1u << 0, kPageErase = 1u << 1, kMassErase = 1u << 2, kStart = 1u << 6, kLock = 1u << 7;
// WPR: one bit per four pages, 0 protects them; the calibration page is page 31.
constexpr uint32_t kCalibrationPageGroup = 1u << 7;
}  // namespace fmc

namespace timer {
constexpr uint32_t kCtlr1 = 0x00, kCtlr2 = 0x04, kSmc = 0x08, kDie = 0x0C, kStr = 0x10, kEvg = 0x14,
                   kChctlr1 = 0x18, kChctlr2 = 0x1C, kChe = 0x20, kCnt = 0x24, kPsc = 0x28, kCarl = 0x2C,
                   kCrep = 0x30, kChcc1 = 0x34, kBkdt = 0x44, kDctlr = 0x48, kDtrsf = 0x4C;
// The compare register of channel `channel` (1..4): CHCC1..CHCC4.
constexpr uint32_t compare(int channel) { return kChcc1 + 4u * static_cast<uint32_t>(channel - 1); }
// CTLR1
constexpr uint32_t kCnte = 1u << 0, kUpdis = 1u << 1, kUps = 1u << 2, kDir = 1u << 4, kCam = 3u << 5,
                   kArse = 1u << 7;
// SMC: slave mode selection and external clock enable
constexpr uint32_t kSlaveMode = 7u << 0, kExternalClock = 1u << 14;
constexpr uint32_t kUpif = 1u << 0;  // STR
constexpr uint32_t kUpg = 1u << 0;   // EVG
// BKDT
constexpr uint32_t kPoe = 1u << 15, kOssi = 1u << 10;
}  // namespace timer

namespace systick {
constexpr uint32_t kCtrl = 0x00, kLoad = 0x04, kVal = 0x08, kCalib = 0x0C;
// CTRL
constexpr uint32_t kEnable = 1u << 0, kCoreClock = 1u << 2;
}  // namespace systick

namespace scb {
constexpr uint32_t kCpuid = 0x00, kIcsr = 0x04, kVtor = 0x08, kAircr = 0x0C, kScr = 0x10, kCcr = 0x14, kShpr1 = 0x18,
                   kShpr2 = 0x1C, kShpr3 = 0x20, kShcsr = 0x24, kCfsr = 0x28, kHfsr = 0x2C;
}  // namespace scb

}  // namespace sim::regs
