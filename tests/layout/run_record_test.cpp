#include "layout/run_record.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "layout/task_layout.hpp"
#include "platform/paths.hpp"
#include "tests/support/scratch.hpp"
#include "text/utf8.hpp"

namespace {

using test_support::GetFile;
using test_support::PutFile;

bool isUtf8(const std::string& s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  for (size_t at = 0; at < s.size();) {
    uint32_t cp = 0;
    const size_t n = Utf8SequenceLength(p + at, s.size() - at, &cp);
    if (n == 0) return false;
    at += n;
  }
  return true;
}

RunRecord sample() {
  RunRecord r;
  r.version = "1.2.3";
  r.commit = "0123456789ab";
  r.options = {-12, "D:\\data \"x\"", "https://example.com/c/中", 1000000, 500, 10000};
  r.linesTaken = 999999;
  r.imagesWritten = 999998;
  r.workbooks = 1;
  r.shortfalls = 2;
  r.firstShortfalls = {"[error] : 无法打开源文件，扫描结束：open /a/b.txt: No such file or directory",
                       "text too long to encode as QR\n\t\x01"};
  r.exitStatus = 1;
  r.stopError = "生成二维码错误，error :  open D:\\data\\Client\\task12\\excel\\execl12-1.xlsx: Access is denied.";
  return r;
}

// Each field of r by its name in the table ("options.taskId" for an
// option), with its value printed, in the table's order.
std::vector<std::pair<std::string, std::string>> fieldsOf(const RunRecord& r) {
  std::vector<std::pair<std::string, std::string>> out;
  ForEachRunRecordField(r, [&](RunRecordField f, const auto& v) {
    if constexpr (std::is_same_v<std::decay_t<decltype(v)>, RunRecordOptions>) {
      ForEachRunRecordOption(v, [&](RunRecordField o, const auto& ov) {
        out.emplace_back(std::string(f.name) + "." + o.name, testing::PrintToString(ov));
      });
    } else {
      out.emplace_back(f.name, testing::PrintToString(v));
    }
  });
  return out;
}

void expectSame(const RunRecord& a, const RunRecord& b) { EXPECT_EQ(fieldsOf(a), fieldsOf(b)); }

// Written to a folder (over an older record) and read back: the same
// record, and no temporary file left.
TEST(RunRecord, WrittenRecordReadsBackTheSame) {
  const std::string folder = test_support::ScratchDir("run_record_round_trip");
  PutFile(JoinPath({folder, RUN_RECORD_FILE}), "an older record");
  const RunRecord r = sample();
  ASSERT_FALSE(WriteRunRecord(folder, r));
  const std::string text = GetFile(JoinPath({folder, RUN_RECORD_FILE}));
  EXPECT_EQ(text, RunRecordJson(r));
  EXPECT_FALSE(test_support::Exists(JoinPath({folder, RUN_RECORD_TEMP_FILE})));
  RunRecord back;
  Error e = ParseRunRecord(text, back);
  ASSERT_FALSE(e) << e.Text();
  expectSame(back, r);
}

// The fields appear in the table's order, each once, integers as integers.
TEST(RunRecord, FieldsInTheTablesOrder) {
  const RunRecord r = sample();
  const std::string text = RunRecordJson(r);
  size_t at = 0;
  for (const auto& [name, value] : fieldsOf(r)) {
    std::string key = "\"";  // the name within its object: "taskId" for "options.taskId"
    key.append(name, name.find('.') + 1);
    key += "\": ";
    const size_t found = text.find(key, at);
    ASSERT_NE(found, std::string::npos) << key << "\n" << text;
    EXPECT_EQ(text.find(key, found + 1), std::string::npos) << key << " twice";
    at = found;
  }
  for (const char* number :
       {"\"taskId\": -12,", "\"qrAmount\": 1000000,", "\"linesTaken\": 999999,", "\"exitStatus\": 1,"})
    EXPECT_NE(text.find(number), std::string::npos) << number;
  EXPECT_EQ(text.back(), '\n');
}

// sample() exercises every field of the table: each differs from a default
// record's (but "program", which is always "qrbatch").
TEST(RunRecord, SampleSetsEveryField) {
  const auto set = fieldsOf(sample());
  const auto unset = fieldsOf(RunRecord{});
  ASSERT_EQ(set.size(), unset.size());
  for (size_t i = 1; i < set.size(); ++i) EXPECT_NE(set[i].second, unset[i].second) << set[i].first;
  EXPECT_EQ(set[0].first, "program");
}

// Bytes of a path or prefix that are not UTF-8 are written as U+FFFD: the
// record stays valid UTF-8 JSON and reads back with them replaced.
TEST(RunRecord, InvalidUtf8IsWrittenAsReplacementCharacters) {
  RunRecord r = sample();
  r.options.input = "/in\xff/x";
  r.options.prefix = "P\xc3-";  // a cut sequence
  r.firstShortfalls = {"[error] : bad\xfe"};
  const std::string text = RunRecordJson(r);
  EXPECT_TRUE(isUtf8(text)) << text;
  RunRecord back;
  ASSERT_FALSE(ParseRunRecord(text, back));
  EXPECT_EQ(back.options.input, "/in\xEF\xBF\xBD/x");
  EXPECT_EQ(back.options.prefix, "P\xEF\xBF\xBD-");
  EXPECT_EQ(back.firstShortfalls, std::vector<std::string>{"[error] : bad\xEF\xBF\xBD"});
}

// A record that cannot be written (its folder is gone) is an error and
// leaves nothing behind.
TEST(RunRecord, UnwritableFolderIsAnError) {
  const std::string root = test_support::ScratchDir("run_record_unwritable");
  const std::string folder = JoinPath({root, "gone"});
  EXPECT_TRUE(WriteRunRecord(folder, sample()));
  EXPECT_TRUE(std::filesystem::is_empty(test_support::U8(root)));
}

// Whatever the text, parsing returns an error value and never throws: a
// verifier reads records that may have been damaged or made by hand.
TEST(RunRecord, DamagedRecordsAreErrors) {
  const std::string good = RunRecordJson(sample());
  auto without = [&](const std::string& field) {
    std::string t = good;
    const size_t at = t.find("\"" + field + "\"");
    const size_t end = t.find('\n', at);
    t.erase(at, end - at + 1);
    return t;
  };
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string t = good;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  struct Case {
    std::string text;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"", "不是有效的JSON"},
      {"{\"program\": \"qrbatch\",", "不是有效的JSON"},
      {std::string(1 << 20, '['), "不是有效的JSON"},
      {good + "x", "不是有效的JSON"},
      {"[1, 2]", "不是JSON对象"},
      {replaced("\"qrbatch\"", "\"other\""), "不是qrbatch的运行记录"},
      {without("workbooks"), "字段 workbooks 缺失或类型不对"},
      {replaced("\"linesTaken\": 999999", "\"linesTaken\": 1.5"), "字段 linesTaken 缺失或类型不对"},
      {replaced("\"linesTaken\": 999999", "\"linesTaken\": \"999999\""), "字段 linesTaken 缺失或类型不对"},
      {replaced("\"linesTaken\": 999999", "\"linesTaken\": 18446744073709551615"), "字段 linesTaken 缺失或类型不对"},
      {replaced("\"qrAmount\": 1000000", "\"qrAmount\": null"), "字段 options.qrAmount 缺失或类型不对"},
      {replaced("\"firstShortfalls\": [", "\"firstShortfalls\": [3, "), "字段 firstShortfalls 缺失或类型不对"},
      {replaced("\"stopError\": \"", "\"stopError\": 5, \"x\": \""), "字段 stopError 缺失或类型不对"},
  };
  for (const Case& c : cases) {
    RunRecord r;
    Error e = ParseRunRecord(c.text, r);
    ASSERT_TRUE(e) << c.text.substr(0, 200);
    EXPECT_EQ(e.Text(), c.error) << c.text.substr(0, 200);
  }
  // Fields this version does not know are left alone.
  RunRecord r;
  EXPECT_FALSE(ParseRunRecord(replaced("\"commit\"", "\"later\": {\"a\": [1]}, \"commit\""), r));
}

// A record of a version before stopError (the field is the last one) reads
// as a record of a run that no failure stopped.
TEST(RunRecord, RecordWithoutStopErrorReadsAsNotStopped) {
  RunRecord r = sample();
  std::string text = RunRecordJson(r);
  const size_t at = text.find(",\n  \"stopError\"");
  ASSERT_NE(at, std::string::npos) << text;
  text.erase(at, text.find('\n', at + 2) - at);
  RunRecord back;
  back.stopError = "not read";
  ASSERT_FALSE(ParseRunRecord(text, back)) << text;
  EXPECT_EQ(back.stopError, "");
  r.stopError.clear();
  expectSame(back, r);
}

}  // namespace
