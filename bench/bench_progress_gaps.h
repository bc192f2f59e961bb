// The longest time between two reports of progress in each step of an
// operation, as its progress window would see them, for the benchmarks that
// give it beside the operation's time.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace benchgaps {

// The steps in the order they came; a step's start and end count as
// reports, so a step that reports nothing shows its whole length.
class TProgressGaps {
 public:
  using Clock = std::chrono::steady_clock;

  void Step(const std::string& name) {
    Report();
    auto at = std::find_if(steps_.begin(), steps_.end(), [&](auto& s) { return s.first == name; });
    if (at == steps_.end()) {
      steps_.push_back({name, 0.0});
      at = steps_.end() - 1;
    }
    current_ = size_t(at - steps_.begin());
  }
  void Report() {
    const Clock::time_point now = Clock::now();
    if (current_ < steps_.size())
      steps_[current_].second =
          std::max(steps_[current_].second, std::chrono::duration<double>(now - last_).count());
    last_ = now;
  }
  // The step under way ends: what follows belongs to none.
  void End() {
    Report();
    current_ = size_t(-1);
  }
  void Print(const char* label = "gaps") const {
    std::printf("%s", label);
    for (const auto& [name, gap] : steps_) std::printf(" %s %.3f", name.c_str(), gap);
    std::printf("\n");
  }

 private:
  std::vector<std::pair<std::string, double>> steps_;
  size_t current_ = size_t(-1);
  Clock::time_point last_ = Clock::now();
};

}  // namespace benchgaps
