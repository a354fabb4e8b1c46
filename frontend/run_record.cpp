/*
 * Turns a run record into JSON text and back, and puts that text on disk. Writing goes from
 * RunRecordJson through a temporary file to the final name; reading goes through small typed field
 * readers that ParseRunRecord chains. The key strings appear once on each side, so a renamed or
 * added field has to change in both.
 */
#include "frontend/run_record.hpp"

#include <nlohmann/json.hpp>

#include <limits>

#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace {

using Json = nlohmann::ordered_json;

// Keys come out in the order they are assigned, since ordered_json keeps insertion order.
Json optionsJson(const RunRecordOptions& o) {
  Json j = Json::object();
  j["taskId"] = o.taskId;
  j["input"] = o.input;
  j["prefix"] = o.prefix;
  j["qrAmount"] = o.qrAmount;
  j["threadCount"] = o.threadCount;
  j["count"] = o.count;
  return j;
}

// Field readers: each sets why (the field's name) and returns false when the
// field is missing or of another type.
bool readInt(const Json& obj, const char* name, int64_t& out, std::string& why) {
  auto it = obj.find(name);
  if (it != obj.end() && it->is_number_integer()) {
    // The parser stores non-negative integers as unsigned, so 9223372036854775808 passes the
    // integer test, yet get<int64_t> would turn it negative. It is refused instead; 1.0 is a float
    // and never gets this far.
    if (it->is_number_unsigned() && it->get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      why = name;
      return false;
    }
    out = it->get<int64_t>();
    return true;
  }
  why = name;
  return false;
}

bool readText(const Json& obj, const char* name, std::string& out, std::string& why) {
  auto it = obj.find(name);
  if (it != obj.end() && it->is_string()) {
    out = it->get<std::string>();
    return true;
  }
  why = name;
  return false;
}

bool readOptions(const Json& obj, RunRecordOptions& o, std::string& why) {
  auto it = obj.find("options");
  if (it == obj.end() || !it->is_object()) {
    why = "options";
    return false;
  }
  const Json& j = *it;
  if (!readInt(j, "taskId", o.taskId, why) || !readText(j, "input", o.input, why) ||
      !readText(j, "prefix", o.prefix, why) || !readInt(j, "qrAmount", o.qrAmount, why) ||
      !readInt(j, "threadCount", o.threadCount, why) || !readInt(j, "count", o.count, why)) {
    // Prefixes the name the inner reader left, so a bad taskId is reported as "options.taskId".
    why = "options." + why;
    return false;
  }
  return true;
}

bool readLines(const Json& obj, const char* name, std::vector<std::string>& out, std::string& why) {
  auto it = obj.find(name);
  // Set up front because two returns below need it; after a success it means nothing. A failure
  // midway leaves out partly filled.
  why = name;
  if (it == obj.end() || !it->is_array()) return false;
  out.clear();
  for (const Json& line : *it) {
    if (!line.is_string()) return false;
    out.push_back(line.get<std::string>());
  }
  return true;
}

}  // namespace

std::string RunRecordJson(const RunRecord& r) {
  Json j = Json::object();
  j["program"] = r.program;
  j["version"] = r.version;
  j["commit"] = r.commit;
  j["options"] = optionsJson(r.options);
  j["linesTaken"] = r.linesTaken;
  j["imagesWritten"] = r.imagesWritten;
  j["workbooks"] = r.workbooks;
  j["shortfalls"] = r.shortfalls;
  j["firstShortfalls"] = r.firstShortfalls;
  j["exitStatus"] = r.exitStatus;
  j["stopError"] = r.stopError;
  // The replacing handler writes U+FFFD for invalid UTF-8 and never throws.
  return j.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

Error WriteRunRecord(const std::string& outputFolder, const RunRecord& record) {
  const std::string temp = JoinPath({outputFolder, RUN_RECORD_TEMP_NAME});
  const std::string json = RunRecordJson(record);
  Error e = WriteWholeFile(temp, json.data(), json.size());
  // The rename comes only after a complete write, so a failed write leaves an earlier record as it
  // was.
  if (!e) e = RenameReplacing(temp, JoinPath({outputFolder, RUN_RECORD_NAME}));
  // The removal's own result is dropped so that e still tells the first failure.
  if (e) (void)RemoveAll(temp);
  return e;
}

Error ParseRunRecord(std::string_view text, RunRecord& out) {
  try {
    const Json j = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (j.is_discarded()) return Error("不是有效的JSON");
    if (!j.is_object()) return Error("不是JSON对象");
    RunRecord r;
    std::string why;
    // Checked first, so foreign JSON is named as such instead of by some missing field. The
    // default "qrbatch" in r cannot pass for a missing key: readText has then already returned
    // false.
    if (!readText(j, "program", r.program, why) || r.program != "qrbatch") return Error("不是qrbatch的运行记录");
    // The chain stops at the first failure, so why names that field. An absent stopError keeps its
    // empty default, but one of another type fails.
    if (!readText(j, "version", r.version, why) || !readText(j, "commit", r.commit, why) ||
        !readOptions(j, r.options, why) || !readInt(j, "linesTaken", r.linesTaken, why) ||
        !readInt(j, "imagesWritten", r.imagesWritten, why) || !readInt(j, "workbooks", r.workbooks, why) ||
        !readInt(j, "shortfalls", r.shortfalls, why) || !readLines(j, "firstShortfalls", r.firstShortfalls, why) ||
        !readInt(j, "exitStatus", r.exitStatus, why) ||
        (j.contains("stopError") && !readText(j, "stopError", r.stopError, why)))
      return Error("字段 " + why + " 缺失或类型不对");
    // Filled only here, so out is unchanged on every error.
    out = std::move(r);
    return {};
  } catch (const std::exception& e) {  // not expected: parse and reads above do not throw
    return Error(std::string("无法解读：") + e.what());
  }
}
