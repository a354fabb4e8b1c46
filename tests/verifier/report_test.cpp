/*
 * Takes ReportWriter through its order of calls, Open, then Add for each problem, then Finish, and
 * parses the file it wrote to check the fields. Until Finish the text is in a file named like the
 * report with .tmp added; after a successful Finish the report stands at its own path and the .tmp
 * file is gone. Open and Finish return an Error that is true on failure, hence ASSERT_FALSE around
 * them. A writer destroyed before Finish leaves neither file.
 */
#include "verifier/report.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

#include "tests/support/scratch.hpp"

namespace {

using test_support::Exists;
using test_support::GetFile;
using test_support::PutFile;
using test_support::ScratchDir;

// Leaves outputsOnly unset, so the false expected in the report comes from the default in
// VerifyOptions.
VerifyOptions someOptions() {
  VerifyOptions o;
  o.taskId = 7;
  o.inputFile = "in";
  o.prefix = "P-";
  o.qrAmount = 10;
  return o;
}

// Gives a discarded value instead of throwing when the text is not valid JSON, so callers assert
// is_discarded() before they read fields.
nlohmann::json readReport(const std::string& path) {
  return nlohmann::json::parse(GetFile(path), nullptr, /*allow_exceptions=*/false);
}

TEST(ReportWriter, WritesTheProblemsInOrderWithTheFieldsThatApply) {
  const std::string dir = ScratchDir("report_writer_fields");
  const std::string path = dir + "/r.json";
  // A file already at the path must not make Open or Finish fail; its old text is not JSON, so the
  // parse below succeeds only if the report has replaced it.
  PutFile(path, "an older report");
  {
    ReportWriter w;
    ASSERT_FALSE(w.Open(path, someOptions()));
    w.Add(Problem{.kind = ProblemKind::ImageMissing, .row = 3, .code = "A3", .file = "qr/1/A3.png", .message = "m1"});
    w.Add(Problem{.kind = ProblemKind::SourceLinesUnlisted,
                  .sourceFile = "codes.txt",
                  .sourceLine = 4,
                  .count = 2,
                  .message = "m2"});
    // The byte FF occurs in no UTF-8 sequence, and JSON text has to be UTF-8, so this name cannot
    // go into the report unchanged.
    w.Add(Problem{.kind = ProblemKind::ArchiveEntryDiffers,
                  .file = "qr/1/bad\xff.png",
                  .archive = "zip/1qr7.zip",
                  .entry = "qr/1/bad\xff.png",
                  .message = "m3"});
    ReportEnd end;
    end.verdict = Verdict::Failed;
    end.counts.rows = 10;
    end.counts.problems = 3;
    end.sourceCompared = true;
    end.exitStatus = 1;
    ASSERT_FALSE(w.Finish(end));
  }
  EXPECT_FALSE(Exists(path + ".tmp"));
  const nlohmann::json r = readReport(path);
  ASSERT_FALSE(r.is_discarded()) << GetFile(path);
  EXPECT_EQ(r["program"], "qrbatch-verify");
  EXPECT_EQ(r["options"]["prefix"], "P-");
  EXPECT_EQ(r["options"]["outputsOnly"], false);
  ASSERT_EQ(r["problems"].size(), 3u);
  // The whole object is compared, so a field not set in the Problem must be absent, not null or
  // empty. The message gains "[error] : " in front of the text given to Add.
  EXPECT_EQ(r["problems"][0], nlohmann::json::parse(R"({"kind": "image-missing", "row": 3, "code": "A3",
                                                       "file": "qr/1/A3.png", "message": "[error] : m1"})"));
  EXPECT_EQ(r["problems"][1], nlohmann::json::parse(R"({"kind": "source-lines-unlisted",
                                                       "source": {"file": "codes.txt", "line": 4}, "count": 2,
                                                       "message": "[error] : m2"})"));
  // A byte that is not UTF-8 is written as U+FFFD.
  EXPECT_EQ(r["problems"][2]["file"], "qr/1/bad\xEF\xBF\xBD.png");
  EXPECT_EQ(r["problems"][2]["entry"],
            nlohmann::json::parse(R"({"archive": "zip/1qr7.zip", "name": "qr/1/bad\ufffd.png"})"));
  EXPECT_EQ(r["verdict"], "failed");
  EXPECT_FALSE(r.contains("why"));
  EXPECT_EQ(r["counts"]["rows"], 10);
  EXPECT_EQ(r["counts"]["problems"], 3);
  EXPECT_EQ(r["sourceCompared"], true);
  EXPECT_EQ(r["runRecordCompared"], false);
  EXPECT_EQ(r["exitStatus"], 1);
}

TEST(ReportWriter, NotCheckedSaysWhyAndAnEmptyListIsAList) {
  const std::string path = ScratchDir("report_writer_why") + "/r.json";
  ReportWriter w;
  ASSERT_FALSE(w.Open(path, someOptions()));
  ReportEnd end;
  end.verdict = Verdict::NotChecked;
  end.whyKind = "task-running";
  end.whyMessage = "busy";
  end.exitStatus = 3;
  ASSERT_FALSE(w.Finish(end));
  const nlohmann::json r = readReport(path);
  ASSERT_FALSE(r.is_discarded()) << GetFile(path);
  EXPECT_EQ(r["problems"], nlohmann::json::array());
  EXPECT_EQ(r["verdict"], "not checked");
  EXPECT_EQ(r["why"], nlohmann::json::parse(R"({"kind": "task-running", "message": "busy"})"));
}

TEST(ReportWriter, ManyProblemsAreWrittenAsTheyCome) {
  // More than the writer holds before it writes: the file grows while the
  // problems come, and the report is still one whole object.
  const std::string path = ScratchDir("report_writer_many") + "/r.json";
  ReportWriter w;
  ASSERT_FALSE(w.Open(path, someOptions()));
  const int n = 5000;
  for (int i = 0; i < n; ++i)
    w.Add(Problem{.kind = ProblemKind::ExtraFile, .file = "qr/9/x" + std::to_string(i), .message = "extra"});
  // Read before Finish, so it sees only what has been written so far. The bound comes to 20 bytes
  // for each of the 5000 problems, less than the file name and message of one problem take.
  EXPECT_GT(GetFile(path + ".tmp").size(), 100000u);
  ASSERT_FALSE(w.Finish(ReportEnd{}));
  const nlohmann::json r = readReport(path);
  ASSERT_FALSE(r.is_discarded());
  ASSERT_EQ(r["problems"].size(), static_cast<size_t>(n));
  EXPECT_EQ(r["problems"][n - 1]["file"], "qr/9/x" + std::to_string(n - 1));
}

TEST(ReportWriter, AReportNotFinishedLeavesNothing) {
  const std::string dir = ScratchDir("report_writer_unfinished");
  {
    ReportWriter w;
    ASSERT_FALSE(w.Open(dir + "/r.json", someOptions()));
    w.Add(Problem{.kind = ProblemKind::ExtraFile, .file = "x", .message = "m"});
  }
  // The block above has ended without Finish, so the writer's destructor has already run and must
  // have removed the temporary file.
  EXPECT_FALSE(Exists(dir + "/r.json"));
  EXPECT_FALSE(Exists(dir + "/r.json.tmp"));
}

TEST(ReportWriter, AFolderThatIsNotThereFailsAtOnce) {
  const std::string dir = ScratchDir("report_writer_nofolder");
  ReportWriter w;
  const Error e = w.Open(dir + "/none/r.json", someOptions());
  EXPECT_TRUE(e);
  // The error names the temporary file, since that is what Open fails to create; a bad path thus
  // shows before any problem is added.
  EXPECT_NE(e.Text().find("r.json.tmp"), std::string::npos) << e.Text();
}

}  // namespace
