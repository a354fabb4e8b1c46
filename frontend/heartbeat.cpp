#include "frontend/heartbeat.hpp"

#include <string>

#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "platform/threads.hpp"

namespace {

void beat(const QrFoders& folders, int64_t& counter) {
  std::string digits = std::to_string(counter);
  // A failed beat is not reported: the next one, 2 s later, tries again.
  (void)WriteWholeFile(folders.StatusFilePath, digits.data(), digits.size(), 0755);
  ++counter;
}

}  // namespace

Error StartHeartbeat(const QrFoders& folders, int64_t& counter) {
  // The first cycle's write happens here, so that even a run that ends
  // before the background thread is first scheduled leaves the file behind.
  beat(folders, counter);
  return StartBackground([&folders, &counter] {
    for (;;) {
      SleepNs(HEARTBEAT_PERIOD_NS);
      beat(folders, counter);
    }
  });
}
