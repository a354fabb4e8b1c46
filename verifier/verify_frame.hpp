#pragma once

#include <optional>
#include <string>
#include <vector>

#include "verifier/report.hpp"
#include "verifier/task_lock.hpp"
#include "verifier/unit_check.hpp"

// What every verification does around its checks (verify_run.cpp holds the
// checks themselves).

// Before the checks: the options parsed and checked, the number of checking
// threads (a -threadCount above MAX_THREADS is said on a line), the report
// opened (-report), the task lock taken shared, the first line printed and
// the output folder found. Returns the exit status when the verification
// ends here: an option error or a help request, a report that cannot be
// created, a run holding the task (its line; the report says "not
// checked"), no output folder (a problem; "not checked").
std::optional<int> StartVerify(const std::vector<std::string>& args, VerifyRun& run, ReportWriter& report,
                               VerifyLock& lock);

// After them, and after any check that ends early: the report's closing
// members (the verdict from run.problems unless end says "not checked"; the
// counts, the problems and the exit status), then for a verification that
// got to its summary its lines (summary.hpp), and but for a task held by a
// run the closing lines. A report that cannot be written is said on a line
// "[error] : 写入校验报告失败，..." before all of them and counted as a problem.
// Returns the exit status.
int EndVerify(VerifyRun& run, ReportEnd end, bool summary);
