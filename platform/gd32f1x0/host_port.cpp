#include "host_port.h"

#include <cstdio>
#include <cstdlib>

namespace {
HostPort* attached_port = nullptr;

HostPort& port() {
  if (attached_port == nullptr) {
    std::fprintf(stderr, "register access with no board attached\n");
    std::abort();
  }
  return *attached_port;
}
}  // namespace

void host_port_attach(HostPort* p) { attached_port = p; }
HostPort* host_port_attached() { return attached_port; }

uint32_t host_port_read(uint32_t address) { return port().read(address); }
void host_port_write(uint32_t address, uint32_t value) { port().write(address, value); }
bool host_port_busy_wait(uint32_t units) { return attached_port != nullptr && attached_port->busy_wait(units); }
uint32_t host_port_ram_address(volatile void* p, uint32_t size) { return port().ram_address(p, size); }
