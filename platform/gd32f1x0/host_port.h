// The host side of the register layer: where register proxies send their
// accesses. The native engine attaches the board's bus here; with nothing
// attached every access is reported as an error.
#pragma once

#include <stdint.h>

class HostPort {
 public:
  virtual ~HostPort() = default;
  virtual uint32_t read(uint32_t address) = 0;
  virtual void write(uint32_t address, uint32_t value) = 0;
  // `units` delay units of busy waiting are to be spent; true when the port
  // has charged them and the count-down itself may be left out.
  virtual bool busy_wait(uint32_t units) = 0;
  // Gives a RAM buffer of the host a bus address in the chip's RAM range.
  virtual uint32_t ram_address(volatile void* p, uint32_t size) = 0;
};

// Attaches (or, with nullptr, detaches) the port all register accesses go to.
void host_port_attach(HostPort* port);
HostPort* host_port_attached();

uint32_t host_port_read(uint32_t address);
void host_port_write(uint32_t address, uint32_t value);
bool host_port_busy_wait(uint32_t units);
uint32_t host_port_ram_address(volatile void* p, uint32_t size);
