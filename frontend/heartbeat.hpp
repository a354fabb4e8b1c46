#pragma once

#include <cstdint>

#include "generator/qrfoders.hpp"
#include "platform/error.hpp"

// The pause between two heartbeats: 2 s.
inline constexpr int64_t HEARTBEAT_PERIOD_NS = 2000000000;

// Starts the heartbeat task: every cycle it writes the counter's decimal value
// as the whole content of folders.StatusFilePath (no line break), adds one,
// and pauses HEARTBEAT_PERIOD_NS. Failures are ignored; the next cycle tries
// again. The first cycle's write is done before it returns; the rest run on a
// thread of their own until the process ends, and the caller does not wait
// for them, so folders and counter must live as long as the process. When no
// thread can be started for them, the error is returned (the first write has
// still been made).
[[nodiscard]] Error StartHeartbeat(const QrFoders& folders, int64_t& counter);
