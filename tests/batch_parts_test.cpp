/*
 * Tests the pieces around a batch's evaluation one at a time: parsing lists of answers, ordering
 * names, writing and reading rows, merging result files, splitting rows into shards, the critical
 * path, data file names and the policy fingerprint. ResultFiles writes small files into a
 * temporary folder and reads them through readResultFile, whose results mergeRows takes; the other
 * tests work on values in memory.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "experiment/answer_list.h"
#include "experiment/figure_data.h"
#include "experiment/fingerprint.h"
#include "experiment/merge.h"
#include "experiment/natural_order.h"
#include "experiment/record_format.h"
#include "experiment/result_file.h"
#include "experiment/shard.h"
#include "project/critical_path.h"
#include "tests/policy_fixture.h"
#include "tests/test_support.h"

namespace srcpsp {
namespace {

TEST(AnswerList, ValuesAndRanges) {
  struct Case {
    const char* text;
    std::vector<double> values;
  };
  // A list mixes single values and FROM:TO:STEP ranges and keeps the order given, as 0.7 before
  // 0.05. A range includes TO where a step lands on it: 0:1:0.25 gives five values.
  const Case cases[] = {
      {"0.5", {0.5}},
      {"0,1,.25,5e-1", {0.0, 1.0, 0.25, 0.5}},
      {"0.1:0.5:0.1", {0.1, 0.2, 0.3, 0.4, 0.5}},
      {"0.1:0.35:0.1", {0.1, 0.2, 0.3}},  // TO not reached
      {"0:1:0.25", {0.0, 0.25, 0.5, 0.75, 1.0}},
      {"0.7:0.7:0.1,0.05", {0.7, 0.05}},
      {"0.001:0.003:0.001", {0.001, 0.002, 0.003}},
  };
  for (const Case& c : cases) {
    std::vector<double> values;
    EXPECT_EQ(parseAnswerList(c.text, values), "") << c.text;
    // Adding 0.1 up three times in doubles gives 0.30000000000000004, not 0.3, so exact equality
    // rules out ranges built by repeated addition.
    EXPECT_EQ(values, c.values) << c.text;  // the very doubles of the decimals
  }
}

TEST(AnswerList, RefusedLists) {
  struct Case {
    const char* text;
    const char* named;  // in the message
  };
  // Repeats are found by value, so 0.50 repeats 0.5, and also between a range and a single value.
  // An exponent is refused in a range, though 5e-1 is taken alone above. The step 0.000001 would
  // make 1,000,001 values.
  const Case cases[] = {
      {"", "found nothing"},
      {"0.1,x", "\"x\""},
      {"1.5", "\"1.5\""},
      {"-0.1", "\"-0.1\""},
      {"0.1,,0.2", "found nothing"},
      {"0.1,", "found nothing"},
      {"nan", "\"nan\""},
      {"0.5:0.1:0.1", "ends below its start"},
      {"0:1:0", "step of the range"},
      {"1e-1:1:0.1", "\"1e-1\""},
      {"0:1.5:0.5", "\"1.5\""},
      {"0:1", "FROM:TO:STEP"},
      {"0:1:0.1:2", "FROM:TO:STEP"},
      {"0:1:0.000001", "more than"},
      {"0.5,0.50", "0.5 appears twice"},
      {"0.1:0.3:0.1,0.2", "0.2 appears twice"},
  };
  for (const Case& c : cases) {
    std::vector<double> values;
    const std::string message = parseAnswerList(c.text, values);
    EXPECT_NE(message.find(c.named), std::string::npos) << c.text << ": " << message;
  }
}

TEST(NaturalOrder, NumbersCompareAsNumbers) {
  // Strictly ascending, so the loops check each pair both ways and each name against itself. Runs
  // of digits compare by value, x9 before x10; on equal values the run without leading zeros comes
  // first, J30_2 before J30_02. Upper case sorts before lower.
  const std::vector<std::string> ordered = {"J30_1.RCP",   "J30_2.RCP", "J30_02.RCP", "J30_10.RCP",
                                            "J30_100.RCP", "J30_a.RCP", "J120_1.RCP", "j30_1.RCP",
                                            "x",           "x1",        "x1y",        "x9y2",
                                            "x9y10",       "x10"};
  for (std::size_t a = 0; a < ordered.size(); ++a)
    for (std::size_t b = 0; b < ordered.size(); ++b)
      EXPECT_EQ(compareNaturally(ordered[a], ordered[b]) < 0, a < b)
          << ordered[a] << " against " << ordered[b];
  // Both numbers exceed 64 bits; the nines have fewer digits and so are the smaller.
  EXPECT_EQ(compareNaturally("a99999999999999999999999b", "a100000000000000000000000b"), -1);
}

// The values of fields as a row read back shows them.
RecordValues valuesOf(const std::vector<Field>& fields, Format format) {
  // JSON has no spelling for not-a-number or infinity, so such a number comes back absent from
  // jsonl, while csv keeps its text. Missing fields and empty texts are absent in both.
  RecordValues values;
  for (const Field& f : fields) {
    const bool nonFinite = f.text == "nan" || f.text == "inf" || f.text == "-inf";
    const bool absent = f.kind == FieldKind::missing || f.text.empty() ||
                        (format == Format::jsonl && f.kind == FieldKind::number && nonFinite);
    values.push_back(absent ? std::nullopt : std::optional<std::string>(f.text));
  }
  return values;
}

TEST(RecordFormat, RowsReadBackAsWritten) {
  const std::vector<std::string> columns = {"file", "switching", "pairs",  "policy",
                                            "x",    "status",    "message"};
  // The texts hold what a format has to quote or escape, such as commas, quotes, a backslash and a
  // line break, besides a leading blank and bytes beyond ASCII that must survive.
  const std::vector<Field> fields = {
      textField("dir, with \"quotes\"/J30_1.RCP"),
      numberField(0.1),
      numberField(std::numeric_limits<double>::quiet_NaN()),
      Field{FieldKind::number, "3"},
      numberField(-std::numeric_limits<double>::infinity()),
      textField("ok"),
      textField(" leading blank, caf\xc3\xa9 \\ back\nslash"),
  };
  for (const Format format : {Format::csv, Format::jsonl}) {
    const std::string header = headerLine(format, columns);
    ASSERT_EQ(header.back(), '\n');
    Format read = Format::csv;
    std::vector<std::string> readColumns;
    ASSERT_TRUE(
        parseHeaderLine(std::string_view(header).substr(0, header.size() - 1), read, readColumns));
    EXPECT_EQ(read, format);
    EXPECT_EQ(readColumns, columns);
    const std::string line = recordLine(format, columns, fields);
    // The last text holds a line break of its own; the end found must be the record's, at size -
    // 1, not that one.
    ASSERT_EQ(recordEnd(format, line, 0), line.size() - 1) << line;
    RecordValues values;
    EXPECT_EQ(
        parseRecordLine(format, std::string_view(line).substr(0, line.size() - 1), columns, values),
        "");
    EXPECT_EQ(values, valuesOf(fields, format)) << line;
  }
}

TEST(RecordFormat, DamagedRowsAreRefused) {
  const std::vector<std::string> columns = {"a", "b"};
  // For csv: too few or too many fields, a quote never closed, a quote inside a bare field, text
  // after a closing quote. For jsonl: a missing key, an unclosed object, an unknown key, a
  // repeated key, a malformed number, an unknown escape, text after the object, and an array in
  // its place.
  const struct {
    Format format;
    const char* line;
  } cases[] = {
      {Format::csv, "1"},
      {Format::csv, "1,2,3"},
      {Format::csv, "\"1,2"},
      {Format::csv, "1\"x,2"},
      {Format::csv, "\"1\"x,2"},
      {Format::jsonl, "{\"a\":1}"},
      {Format::jsonl, "{\"a\":1,\"b\":2"},
      {Format::jsonl, "{\"a\":1,\"b\":2,\"c\":3}"},
      {Format::jsonl, "{\"a\":1,\"a\":2}"},
      {Format::jsonl, "{\"a\":1-2,\"b\":2}"},
      {Format::jsonl, "{\"a\":\"x\\q\",\"b\":2}"},
      {Format::jsonl, "{\"a\":1,\"b\":2} x"},
      {Format::jsonl, "[1,2]"},
  };
  for (const auto& c : cases) {
    RecordValues values;
    EXPECT_NE(parseRecordLine(c.format, c.line, columns, values), "") << c.line;
  }
}

class ResultFiles : public ::testing::Test {
 protected:
  void SetUp() override { folder = temp.path(); }
  std::string write(const std::string& name, const std::string& text) {
    const std::string path = folder + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  testing::TempFolder temp;
  std::string folder;
};

const char* const header = "file,switching,pairs,policy,merged_seconds,status\n";

TEST_F(ResultFiles, TornLastLineIsLeftOutAndDamageNamed) {
  ResultFile file;
  const std::string whole = std::string(header) + "a,0.5,0.5,0,1,ok\nb,0.5,0.5,0,2,error\n";
  // Row c is cut off before its newline, so wholeBytes ends after row b. The failed flags follow
  // the status column: 0 for a, 1 for b.
  EXPECT_EQ(readResultFile(write("torn.csv", whole + "c,0.5,0."), file), "");
  EXPECT_TRUE(file.hasHeader);
  EXPECT_TRUE(file.tornTail);
  EXPECT_EQ(file.wholeBytes, whole.size());
  ASSERT_EQ(file.lines.size(), 2u);
  EXPECT_EQ(file.keys[1], (RowKey{"b", "0.5", "0.5", "0"}));
  EXPECT_EQ(file.failed, (std::vector<char>{0, 1}));

  EXPECT_NE(readResultFile(write("header.csv", "file,swi"), file).find("no whole header line"),
            std::string::npos);

  const std::string damaged = std::string(header) + "a,0.5,0.5,0,1,ok\nb,0.5\nc,0.5,0.5,0,1,ok\n";
  EXPECT_NE(
      readResultFile(write("damaged.csv", damaged), file).find("damaged.csv:3: a damaged row"),
      std::string::npos);
  EXPECT_NE(readResultFile(write("other.csv", "a,b\n"), file).find("other.csv:1: not the header"),
            std::string::npos);
}

TEST_F(ResultFiles, MergeSortsAndDropsRepeats) {
  // The row of J30_10 is in both files and differs in merged_seconds alone, so it counts as a
  // repeat and the first file's row is kept.
  std::vector<ResultFile> files(2);
  ASSERT_EQ(readResultFile(write("0.csv", std::string(header) + "J30_10,0.5,0.5,0,1,ok\n"
                                                                "J30_2,0.5,0.5,1,1,ok\n"
                                                                "bad,,,,,error\n"),
                           files[0]),
            "");
  ASSERT_EQ(readResultFile(
                write("1.csv", std::string(header) + "J30_2,0.5,0.5,0,1,ok\n"
                                                     "J30_2,0.25,0.5,0,1,ok\n"
                                                     "J30_10,0.5,0.5,0,9,ok\n"),  // seconds differ
                files[1]),
            "");
  std::vector<std::string> lines;
  ASSERT_EQ(mergeRows(files, lines), "");
  EXPECT_EQ(lines, (std::vector<std::string>{"J30_2,0.25,0.5,0,1,ok\n", "J30_2,0.5,0.5,0,1,ok\n",
                                             "J30_2,0.5,0.5,1,1,ok\n", "J30_10,0.5,0.5,0,1,ok\n",
                                             "bad,,,,,error\n"}));
  // This row has the key of one in files[0] but the status error against ok. A difference beyond
  // the seconds makes the merge fail instead of choosing a row.
  ASSERT_EQ(
      readResultFile(write("2.csv", std::string(header) + "J30_2,0.5,0.5,1,1,error\n"), files[1]),
      "");
  EXPECT_NE(mergeRows(files, lines).find("two different rows of J30_2"), std::string::npos);
}

TEST(Shards, DisjointCompleteAndBalanced) {
  // With a fixed seed mt19937_64 yields the same sequence on every platform, so the costs, from 1
  // to 1000, are the same in each run.
  std::mt19937_64 random(7);
  std::vector<std::uint64_t> costs(1000);
  for (std::uint64_t& cost : costs) cost = 1 + random() % 1000;
  for (const int count : {1, 2, 3, 7, 64}) {
    const std::vector<int> shard = shardOfRows(costs, count);
    std::vector<std::uint64_t> load(count, 0);
    for (std::size_t r = 0; r < costs.size(); ++r) {
      ASSERT_TRUE(shard[r] >= 0 && shard[r] < count);
      load[shard[r]] += costs[r];
    }
    const auto [low, high] = std::minmax_element(load.begin(), load.end());
    EXPECT_LE(*high - *low, 1000u) << count << " parts";  // within the largest cost
    // The same costs and count must give the same split; otherwise parts worked out by separate
    // runs could overlap or leave rows out.
    EXPECT_EQ(shardOfRows(costs, count), shard);
  }
  // Equal costs: round robin in row order.
  EXPECT_EQ(shardOfRows({5, 5, 5, 5, 5}, 2), (std::vector<int>{0, 1, 0, 1, 0}));
}

TEST(CriticalPath, LongestChainOfMeanDurations) {
  using testing::projectOf;
  // 0 -> 1 (3) -> 3 (2) -> 4; 0 -> 2 (4, negative duration counts 0 elsewhere) -> 4
  const Project chain =
      projectOf({1}, {{0, {0}, {1, 2}}, {3, {0}, {3}}, {4, {0}, {4}}, {2, {0}, {4}}, {0, {0}, {}}});
  // 3 + 2 through activities 1 and 3 beats 4 through activity 2.
  EXPECT_EQ(criticalPathLength(chain), 5.0);
  const Project negative =
      projectOf({1}, {{0, {0}, {1}}, {-7, {0}, {2}}, {std::nan(""), {0}, {3}}, {1, {0}, {}}});
  // -7 and not-a-number count as 0, which leaves the 1 of the last activity.
  EXPECT_EQ(criticalPathLength(negative), 1.0);
  const Project cycle =
      projectOf({1}, {{0, {0}, {1}}, {1, {0}, {2}}, {1, {0}, {1, 3}}, {0, {0}, {}}});
  // Activities 1 and 2 follow each other, so there is no longest chain and the result is empty,
  // even though 2 also leads to the end.
  EXPECT_EQ(criticalPathLength(cycle), std::nullopt);
}

// Data files are named by the file without folders and extension, with the
// input's place where two inputs share that name.
TEST(FigureData, NamesOfTheDataFiles) {
  // The two inputs named J30_1 get -1 and -2 appended. The name .rcp has nothing before its dot,
  // so it stays whole instead of being cut as an extension.
  EXPECT_EQ(figureStems({"a/J30_1.RCP", "b/J30_1.RCP", "c/j301_1.sm", "plain", ".rcp"}),
            (std::vector<std::string>{"J30_1-1", "J30_1-2", "j301_1", "plain", ".rcp"}));
  const ProjectFacts facts{"J30_1", 1.5, {}};
  EXPECT_EQ(figureDataName(facts, Row{0, 0.1, 0.25, 3}), "J30_1_s0.1_p0.25_r3.json");
}

// The fingerprint is part of the result files: it must not change. The value
// is FNV-1a 64 over the little-endian words 4 0 2 1 3 1 1 2, worked out apart.
TEST(Fingerprint, StableValue) {
  // The words are the length 4 of the list, its entries, the count 1 of pairs, then the pair. The
  // two checks below show that the pairs and the order of the list both change the value.
  EXPECT_EQ(fingerprintText(policyFingerprint({0, 2, 1, 3}, {{1, 2}})), "7cf061245dc5c1e3");
  EXPECT_NE(policyFingerprint({0, 2, 1, 3}, {{1, 2}}), policyFingerprint({0, 2, 1, 3}, {}));
  EXPECT_NE(policyFingerprint({0, 1, 2, 3}, {}), policyFingerprint({0, 2, 1, 3}, {}));
}

}  // namespace
}  // namespace srcpsp
