/*
 * Holds the names of ProblemKind equal to the enum in the report's JSON schema, position by
 * position, so a kind added, renamed or moved on one side alone fails the test.
 */
#include "verifier/problem.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>
#include <string>

#include "tests/support/scratch.hpp"

namespace {

// The identifiers the report's schema allows, in its order.
std::vector<std::string> schemaKinds() {
  const std::string text = test_support::GetFile(QRBATCH_REPORT_SCHEMA);
  const nlohmann::json schema = nlohmann::json::parse(text, nullptr, false);
  // With exceptions off, bad JSON gives a discarded value; the empty list returned for it then
  // fails the comparison with the names.
  if (schema.is_discarded()) return {};
  return schema["$defs"]["problem"]["properties"]["kind"]["enum"].get<std::vector<std::string>>();
}

TEST(ProblemKindName, IsTheReportSchemasListInOrder) {
  std::vector<std::string> names;
  for (int k = 0; k < PROBLEM_KIND_COUNT; ++k) names.emplace_back(ProblemKindName(static_cast<ProblemKind>(k)));
  EXPECT_EQ(names, schemaKinds()) << QRBATCH_REPORT_SCHEMA;
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size()) << "an identifier used twice";
  for (const std::string& n : names)
    EXPECT_EQ(n.find_first_not_of("abcdefghijklmnopqrstuvwxyz-"), std::string::npos) << n;
}

}  // namespace
