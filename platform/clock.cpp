#include "platform/clock.hpp"

#include <chrono>
#include <thread>

int64_t NowNs() {
  using namespace std::chrono;
  return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
}

void SleepNs(int64_t delay_ns) { std::this_thread::sleep_for(std::chrono::nanoseconds(delay_ns)); }
