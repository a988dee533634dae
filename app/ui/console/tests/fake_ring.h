// Test support: a ring that keeps its last 20,000 lines and a running total,
// read as the log's ring is, and a log line in the writer's format.
#pragma once

#include <deque>
#include <string>
#include <string_view>

#include "app/ui/console/console_store.h"

namespace velk::app::test {

class FakeRing final : public ConsoleLineSource {
 public:
  std::deque<std::string> lines;
  uint64_t total = 0;
  bool broken = false;
  size_t reads = 0;

  void push(std::string line) {
    if (lines.size() == kConsoleRingLines) lines.pop_front();
    lines.push_back(std::move(line));
    ++total;
  }
  ConsoleRingRead read_since(uint64_t last_total) override {
    ++reads;
    if (broken) return {.broken = true};
    const uint64_t fresh = std::min<uint64_t>(lines.size(), total - std::min(total, last_total));
    ConsoleRingRead out{.total = total};
    out.lines.assign(lines.end() - static_cast<std::ptrdiff_t>(fresh), lines.end());
    return out;
  }
};

inline std::string log_line(std::string_view level, std::string_view category, std::string_view text,
                            std::string_view time = "2025-03-07 12:00:00.000") {
  std::string out(time);
  out += '\t';
  out += level;
  out += '\t';
  out += category;
  out += '\t';
  out += text;
  return out;
}

}  // namespace velk::app::test
