/*
 * Holds the record a run left behind against the verification's options and against what was found
 * on disk. LoadRunRecord reads and parses it, or keeps the reason for failing as a Problem in
 * LoadedRecord. CheckRunRecord returns that Problem alone if nothing was read, and otherwise tests
 * the task, how the run ended and its counts. CompareRecordOptions needs the options of a record
 * that was read. The functions return their problems and print nothing.
 */
#include "verifier/run_record_check.hpp"

#include "layout/run_record.hpp"
#include "layout/task_layout.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "text/quote.hpp"

namespace {

const std::string NAME = std::string("运行记录 ") + RUN_RECORD_FILE;

// Reads the record into text, at most RUN_RECORD_MAX_BYTES + 1 bytes (one
// more than a record may have, so that a larger file is seen as such).
Error readCapped(const std::string& path, std::string& text) {
  FileHandle f;
  if (Error e = OpenRegularForRead(path, f)) return e;
  // Sized to the cap first and trimmed to the bytes read below, so a file that grows meanwhile
  // cannot take more memory.
  text.assign(RUN_RECORD_MAX_BYTES + 1, '\0');
  size_t have = 0;
  Error err;
  // One read may give fewer bytes than asked for, so the loop goes on until the buffer is full, a
  // read gives 0 bytes (the end) or one fails.
  while (have < text.size()) {
    size_t got = 0;
    if ((err = ReadSome(f, text.data() + have, text.size() - have, got, path))) break;
    if (got == 0) break;
    have += got;
  }
  (void)Close(f, path);  // read only: nothing to lose
  text.resize(have);
  return err;
}

std::string n(int64_t v) { return std::to_string(v); }

// "，前2个：{line}；{line}" of the record's first shortfall lines, or nothing.
std::string firstLines(const RunRecord& r) {
  if (r.firstShortfalls.empty()) return {};
  // The number is that of the lines held in firstShortfalls; the record's total stands earlier in
  // the callers' messages.
  std::string p = "，前" + std::to_string(r.firstShortfalls.size()) + "个：";
  for (size_t i = 0; i < r.firstShortfalls.size(); ++i) p += (i > 0 ? "；" : "") + r.firstShortfalls[i];
  return p;
}

Problem recordProblem(ProblemKind kind, std::string message, int64_t count = 0) {
  return Problem{.kind = kind, .file = RUN_RECORD_FILE, .count = count, .message = std::move(message)};
}

// read stays false here, which tells callers to use problem and not record.
LoadedRecord notRead(ProblemKind kind, std::string message) {
  LoadedRecord r;
  r.problem = recordProblem(kind, std::move(message));
  return r;
}

}  // namespace

LoadedRecord LoadRunRecord(const std::string& outputDir) {
  const std::string path = JoinPath({outputDir, RUN_RECORD_FILE});
  if (!PathExists(path))
    return notRead(ProblemKind::RunRecordMissing, "没有" + NAME + "：运行没有完成，或由旧版qrbatch生成");
  std::string text;
  if (Error e = readCapped(path, text))
    return notRead(ProblemKind::RunRecordUnreadable, "无法读取" + NAME + "：" + e.Text());
  // readCapped stops one byte past the limit, so a longer text means a larger file, of which only
  // the beginning is here. It is refused before parsing for that reason.
  if (text.size() > RUN_RECORD_MAX_BYTES)
    return notRead(ProblemKind::RunRecordUnreadable,
                   NAME + " 过大（超过" + std::to_string(RUN_RECORD_MAX_BYTES) + "字节），未解读");
  LoadedRecord r;
  // A failed parse returns a new LoadedRecord, so a half-filled record does not reach the caller.
  if (Error e = ParseRunRecord(text, r.record))
    return notRead(ProblemKind::RunRecordUnreadable, NAME + " 无法解读：" + e.Text());
  r.read = true;
  return r;
}

std::optional<Problem> CompareRecordOptions(const RunRecordOptions& recorded, const TaskOptions& own) {
  std::string differ;
  // Appends one option with both values, as in "-count 500（本次校验为 1000）", and a "，" before each but
  // the first.
  const auto say = [&differ](const std::string& option, const std::string& theirs, const std::string& ours) {
    differ += (differ.empty() ? "" : "，") + option + " " + theirs + "（本次校验为 " + ours + "）";
  };
  if (recorded.prefix != own.prefix) say("-prefix", QuoteText(recorded.prefix), QuoteText(own.prefix));
  if (!own.prefix.empty() && recorded.count != own.fileCount) say("-count", n(recorded.count), n(own.fileCount));
  if (own.qrAmount != 0 && recorded.qrAmount != own.qrAmount) say("-qrAmount", n(recorded.qrAmount), n(own.qrAmount));
  if (differ.empty()) return std::nullopt;
  return recordProblem(ProblemKind::RunRecordOptions,
                       NAME + " 记载的选项与本次校验不一致：" + differ + "；校验按本次的选项进行");
}

std::vector<Problem> CheckRunRecord(const LoadedRecord& loaded, const RecordFacts& facts) {
  if (!loaded.read) return {loaded.problem};
  const RunRecord& r = loaded.record;
  std::vector<Problem> problems;
  // A record of another task does not end the check: the tests below still run and may add their
  // own problems.
  if (r.options.taskId != facts.taskId)
    problems.push_back(recordProblem(ProblemKind::RunRecordOtherTask,
                                     NAME + " 属于任务" + n(r.options.taskId) + "，不是任务" + n(facts.taskId)));
  // One problem at most says how the run ended. The error that stopped it comes first and takes
  // the shortfalls into its message; the exit status alone is reported only when neither explains
  // it. A stop error with 3 shortfalls and status 1 gives one RunRecordStopped problem with count
  // 3.
  if (!r.stopError.empty()) {
    std::string p = NAME + " 记载运行因错误停止（退出状态" + n(r.exitStatus) + "）：" + r.stopError;
    if (r.shortfalls > 0) p += "；此外记载了" + n(r.shortfalls) + "个问题" + firstLines(r);
    problems.push_back(recordProblem(ProblemKind::RunRecordStopped, std::move(p), r.shortfalls));
  } else if (r.shortfalls > 0) {
    problems.push_back(recordProblem(
        ProblemKind::RunRecordShortfalls,
        NAME + " 记载运行有" + n(r.shortfalls) + "个问题（退出状态" + n(r.exitStatus) + "）" + firstLines(r),
        r.shortfalls));
  } else if (r.exitStatus != 0) {
    problems.push_back(recordProblem(ProblemKind::RunRecordNotFinished,
                                     NAME + " 记载运行以退出状态" + n(r.exitStatus) + "结束，运行没有完成"));
  }
  // The counts against what was found: the field, whether the comparison
  // applies, the value it must have, and what is said when it has another.
  struct Comparison {
    // A pointer to member lets the one loop below read a different count of the record for each
    // entry.
    int64_t RunRecord::*field;
    bool applies;
    int64_t want;
    std::string (*says)(int64_t recorded, int64_t want);
  };
  // The two entries for imagesWritten exclude each other through facts.images. The first compares
  // two counts of the record itself: 100 lines taken and 98 images written is a problem if no
  // shortfall is recorded, but with 2 shortfalls the pair is not compared, as the record already
  // admits that something is missing.
  const Comparison comparisons[] = {
      {&RunRecord::linesTaken, facts.rowsKnown, facts.rows,
       [](int64_t got, int64_t want) { return "记载取了" + n(got) + "行，表格中有" + n(want) + "行"; }},
      {&RunRecord::workbooks, true, facts.workbooks,
       [](int64_t got, int64_t want) { return "记载保存了" + n(got) + "个表格，找到" + n(want) + "个"; }},
      {&RunRecord::imagesWritten, facts.images && r.shortfalls == 0, r.linesTaken,
       [](int64_t got, int64_t want) { return "记载写入了" + n(got) + "张图片，取了" + n(want) + "行，应当一样多"; }},
      {&RunRecord::imagesWritten, !facts.images, 0,
       [](int64_t got, int64_t) { return "记载写入了" + n(got) + "张图片，没有前缀的任务不应有图片"; }},
  };
  for (const Comparison& c : comparisons)
    if (c.applies && r.*c.field != c.want)
      problems.push_back(recordProblem(ProblemKind::RunRecordCounts, NAME + " " + c.says(r.*c.field, c.want)));
  return problems;
}
