/*
 * Keeps a status line on the terminal up to date from a background thread while a run generates
 * and then packs. StartProgress creates the state and the thread, SetProgressPhase changes which
 * text is drawn, and StopProgress ends both. The mutex guards the phase, its start time and the
 * stop flag.
 */
#include "frontend/progress.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "generator/generation_counts.hpp"
#include "platform/clock.hpp"
#include "platform/console.hpp"
#include "platform/threads.hpp"

struct ProgressState {
  std::mutex mu;
  std::condition_variable wake;
  bool stop = false;
  ProgressPhase phase = ProgressPhase::Generating;
  int64_t start_ns = 0;
  int64_t phaseStart_ns = 0;
  std::shared_ptr<const GenerationCounts> counts;
  std::thread thread;
};

namespace {

constexpr auto REFRESH_PERIOD = std::chrono::milliseconds(250);

// Reads phase and phaseStart_ns, so the drawing thread calls it with mu held.
std::string describe(const ProgressState& st, int64_t now_ns) {
  char buf[200];
  double elapsed = static_cast<double>(now_ns - st.start_ns) / 1e9;
  if (st.phase == ProgressPhase::Generating) {
    long long taken = static_cast<long long>(st.counts->linesTaken.load(std::memory_order_relaxed));
    unsigned long long images =
        static_cast<unsigned long long>(st.counts->imagesWritten.load(std::memory_order_relaxed));
    // Average since the start, not the current speed: 500 images after 2 s give 250.
    double rate = elapsed > 0 ? static_cast<double>(images) / elapsed : 0;
    std::snprintf(buf, sizeof buf, "生成中：已读取 %lld 条编码，已写入 %llu 张图片，%.0f 张/秒，已用 %.1f 秒", taken,
                  images, rate, elapsed);
  } else {
    double phase = static_cast<double>(now_ns - st.phaseStart_ns) / 1e9;
    std::snprintf(buf, sizeof buf, "压缩中：已写入 %llu 张图片，打包已用 %.1f 秒，共用 %.1f 秒",
                  static_cast<unsigned long long>(st.counts->imagesWritten.load(std::memory_order_relaxed)), phase,
                  elapsed);
  }
  return buf;
}

}  // namespace

ProgressDisplay StartProgress(std::shared_ptr<const GenerationCounts> counts) {
  ProgressDisplay p;
  // The null state returned here turns the other two calls into no-ops.
  if (!StderrIsTerminal()) return p;
  p.state = std::make_shared<ProgressState>();
  p.state->counts = std::move(counts);
  p.state->start_ns = p.state->phaseStart_ns = NowNs();
  // A raw pointer is enough because StopProgress joins the thread before it releases the state.
  ProgressState* st = p.state.get();
  const Error refused = StartThread(
      [st] {
        std::unique_lock lock(st->mu);
        while (!st->stop) {
          SetStatusLine(describe(*st, NowNs()));
          // Waiting releases mu, which lets a phase change in; a stop ends the wait early.
          st->wake.wait_for(lock, REFRESH_PERIOD, [st] { return st->stop; });
        }
      },
      st->thread);
  // The system refused a thread: the run goes on without the progress line,
  // which is only there for people watching.
  if (refused) p.state.reset();
  return p;
}

void SetProgressPhase(ProgressDisplay& p, ProgressPhase phase) {
  if (!p.state) return;
  std::lock_guard lock(p.state->mu);
  p.state->phase = phase;
  p.state->phaseStart_ns = NowNs();
}

void StopProgress(ProgressDisplay& p) {
  if (!p.state) return;
  {
    std::lock_guard lock(p.state->mu);
    p.state->stop = true;
  }
  p.state->wake.notify_all();
  if (p.state->thread.joinable()) p.state->thread.join();
  // Cleared only after the join, or the thread could draw the line again.
  ClearStatusLine();
  p.state.reset();
}
