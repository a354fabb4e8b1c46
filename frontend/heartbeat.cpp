#include "frontend/heartbeat.hpp"

#include <string>

#include "platform/background.hpp"
#include "platform/clock.hpp"
#include "platform/files.hpp"

void StartHeartbeat(const QrFoders& folders, int64_t& counter) {
  StartBackground([&folders, &counter] {
    for (;;) {
      std::string digits = std::to_string(counter);
      (void)WriteWholeFile(folders.StatusFilePath, digits.data(), digits.size(), 0755);
      ++counter;
      SleepNs(HEARTBEAT_PERIOD_NS);
    }
  });
}
