#include "layout/run_record.hpp"

#include <nlohmann/json.hpp>

#include <limits>

#include "layout/task_layout.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace {

using Json = nlohmann::ordered_json;

// The JSON value of each kind of field.
Json valueJson(const std::string& v) { return v; }
Json valueJson(int64_t v) { return v; }
Json valueJson(const std::vector<std::string>& v) { return v; }
Json valueJson(const RunRecordOptions& o) {
  Json j = Json::object();
  ForEachRunRecordOption(o, [&](RunRecordField f, const auto& v) { j[f.name] = valueJson(v); });
  return j;
}

// Readers of each kind of field: false when the value is of another type
// (why then names the part of a nested value that is wrong, else stays empty).
bool readValue(const Json& v, int64_t& out, std::string& /*why*/) {
  if (!v.is_number_integer()) return false;
  if (v.is_number_unsigned() && v.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
    return false;
  out = v.get<int64_t>();
  return true;
}

bool readValue(const Json& v, std::string& out, std::string& /*why*/) {
  if (!v.is_string()) return false;
  out = v.get<std::string>();
  return true;
}

bool readValue(const Json& v, std::vector<std::string>& out, std::string& /*why*/) {
  if (!v.is_array()) return false;
  out.clear();
  for (const Json& line : v) {
    if (!line.is_string()) return false;
    out.push_back(line.get<std::string>());
  }
  return true;
}

bool readValue(const Json& v, RunRecordOptions& out, std::string& why);  // below: its fields are read by readFields

// Reads the fields that forEach lists (ForEachRunRecordField or
// ForEachRunRecordOption) from obj into r; false at the first that is
// missing (and required) or of another type, named in why.
template <typename Record, typename ForEach>
bool readFields(const Json& obj, Record& r, ForEach forEach, std::string& why) {
  bool ok = true;
  forEach(r, [&](RunRecordField f, auto& member) {
    if (!ok) return;
    const auto it = obj.find(f.name);
    if (it == obj.end()) {
      ok = !f.required;
      if (!ok) why = f.name;
      return;
    }
    std::string inner;
    if (!readValue(*it, member, inner)) {
      ok = false;
      why = inner.empty() ? std::string(f.name) : std::string(f.name) + "." + inner;
    }
  });
  return ok;
}

bool readValue(const Json& v, RunRecordOptions& out, std::string& why) {
  if (!v.is_object()) return false;
  return readFields(
      v, out, [](auto& o, auto&& fn) { ForEachRunRecordOption(o, fn); }, why);
}

}  // namespace

std::string RunRecordJson(const RunRecord& r) {
  Json j = Json::object();
  ForEachRunRecordField(r, [&](RunRecordField f, const auto& v) { j[f.name] = valueJson(v); });
  // The replacing handler writes U+FFFD for invalid UTF-8 and never throws.
  return j.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

Error WriteRunRecord(const std::string& outputFolder, const RunRecord& record) {
  const std::string temp = JoinPath({outputFolder, RUN_RECORD_TEMP_FILE});
  const std::string json = RunRecordJson(record);
  Error e = WriteWholeFile(temp, json.data(), json.size());
  if (!e) e = RenameReplacing(temp, JoinPath({outputFolder, RUN_RECORD_FILE}));
  if (e) (void)RemoveAll(temp);
  return e;
}

Error ParseRunRecord(std::string_view text, RunRecord& out) {
  try {
    const Json j = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (j.is_discarded()) return Error("不是有效的JSON");
    if (!j.is_object()) return Error("不是JSON对象");
    const auto program = j.find("program");
    if (program == j.end() || !program->is_string() || program->get<std::string>() != "qrbatch")
      return Error("不是qrbatch的运行记录");
    RunRecord r;
    std::string why;
    if (!readFields(
            j, r, [](auto& rec, auto&& fn) { ForEachRunRecordField(rec, fn); }, why))
      return Error("字段 " + why + " 缺失或类型不对");
    out = std::move(r);
    return {};
  } catch (const std::exception& e) {  // not expected: parse and reads above do not throw
    return Error(std::string("无法解读：") + e.what());
  }
}
