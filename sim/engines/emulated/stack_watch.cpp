#include "engines/emulated/stack_watch.h"

#include <vector>

#include "engines/emulated/unicorn_core.h"

namespace sim {

void StackWatch::paint(UnicornCore& core) const {
  std::vector<uint32_t> words(use_.size() / 4, kPaint);
  core.write(use_.bottom, words.data(), words.size() * 4);
}

StackUse StackWatch::use(const UnicornCore& core) const {
  StackUse u = use_;
  std::vector<uint32_t> words(u.size() / 4);
  core.read(u.bottom, words.data(), words.size() * 4);
  size_t untouched = 0;
  while (untouched < words.size() && words[untouched] == kPaint) ++untouched;
  u.high_water = u.size() - static_cast<uint32_t>(untouched * 4);
  return u;
}

}  // namespace sim
