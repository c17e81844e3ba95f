/*
 * Runs the dialogue on prepared input and checks its exit status and the end of its output. The
 * four answers come in a fixed order, dataset, project number, switching parameter and pair
 * parameter, by which goodAnswers and answerNames are indexed. The tests cut the input short at
 * each question, put a wrong answer before the good one, and try values at the ends of the ranges.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/session_runner.h"

// Whole runs fed with answers that are wrong, extreme or missing: every run
// ends, either normally or with a one-line message and the final prompt.

namespace srcpsp {
namespace {

using testing::endsWith;
using testing::SessionEnding;

const std::string prompt = "\nPress any key to quit...";
const char* const goodAnswers[] = {"0", "1", "0.5", "0.5"};
const char* const answerNames[] = {"the dataset", "the project number", "the switching parameter",
                                   "the pair parameter"};

// The example project as project 1 of both datasets.
class BadAnswers : public ::testing::Test {
 protected:
  SessionEnding run(const std::string& input) const { return root.run(input); }

  testing::ScratchDataRoot root{testing::sourceDir() + "/examples/PROJECTS_J30/J30_1.RCP"};
};

// The good answers with answer q replaced by a wrong one followed by the good one.
std::string withWrongAnswer(int q, const std::string& wrong) {
  // For q = 1 and the wrong answer x the input is 0, x, 1, 0.5, 0.5, one to a line, so a run that
  // refuses x still gets its four answers.
  std::string input;
  for (int a = 0; a < 4; ++a)
    input += (a == q ? wrong + "\n" : std::string()) + goodAnswers[a] + "\n";
  return input;
}

void expectNormalEnd(const SessionEnding& e, const std::string& input) {
  EXPECT_EQ(e.status, 0) << input;
  EXPECT_NE(e.output.find("\nMAKESPAN (SIM)   : "), std::string::npos) << input;
  EXPECT_TRUE(endsWith(e.output, prompt)) << input;
}

TEST_F(BadAnswers, InputEndingAtAnyQuestionEndsWithItsMessage) {
  std::string answered;
  for (int q = 0; q < 4; ++q) {
    const std::string ending =
        "\nThe input ended where " + std::string(answerNames[q]) + " was expected." + prompt;
    // The input stops right after the earlier answers, after a refused answer, or after lines of
    // blanks alone. All three must end with the message of question q, so a blank line is neither
    // an answer nor a way past the question.
    for (const std::string& input : {answered, answered + "wrong\n", answered + "\n \t\r\n"}) {
      const SessionEnding e = run(input);
      EXPECT_EQ(e.status, 1) << input;
      EXPECT_TRUE(endsWith(e.output, ending)) << input << "\n" << e.output;
    }
    answered += std::string(goodAnswers[q]) + "\n";
  }
  expectNormalEnd(run(answered), answered);
}

// Each wrong answer gets one line saying what was expected, then the question
// again, and the run goes on with the next answer.
TEST_F(BadAnswers, WrongAnswersAreRefusedAndAskedAgain) {
  const std::string huge(100000, '9');
  // -2147483649 lies one below the least 32-bit int. The length given to std::string keeps the
  // zero byte after the 1, which a plain literal would lose, leaving a valid answer.
  const std::vector<std::string> wholeNumberWrongs = {"x",
                                                      "1.5",
                                                      "0x10",
                                                      "1e3",
                                                      "+-1",
                                                      "7abc",
                                                      "99999999999999999999",
                                                      "-2147483649",
                                                      huge,
                                                      std::string("1\0", 2),
                                                      "\x01\x7f\xff"};
  // 1e400 is beyond the range of doubles, and 0,5 has a comma for its point. Even 0. followed by
  // 100,000 nines, whose value lies below 1, must be refused.
  const std::vector<std::string> parameterWrongs = {"x",         "1.5",
                                                    "-0.1",      "1.0000001",
                                                    "nan",       "inf",
                                                    "-inf",      "1e400",
                                                    "-1e400",    "0,5",
                                                    "0.5.5",     "99999999999999999999",
                                                    "0." + huge, std::string("0.5\0", 4)};
  for (int q = 0; q < 4; ++q) {
    const bool whole = q < 2;
    const std::string expected =
        std::string("Expected a ") + (whole ? "whole number" : "number from 0 to 1");
    for (const std::string& wrong : whole ? wholeNumberWrongs : parameterWrongs) {
      const std::string input = withWrongAnswer(q, wrong);
      const SessionEnding e = run(input);
      expectNormalEnd(e, input);
      const std::size_t refusal = e.output.find(expected);
      ASSERT_NE(refusal, std::string::npos) << input;
      // The refusal is cut out up to its newline, so that the answer's name and the quoted text
      // are looked for in one line, whose length can then be bounded.
      const std::string line = e.output.substr(refusal, e.output.find('\n', refusal) - refusal);
      EXPECT_NE(line.find(std::string("for ") + answerNames[q] + ", found \""), std::string::npos)
          << line;
      EXPECT_LT(line.size(), 200u) << "a long answer is quoted short";
    }
  }
}

// Answers at the ends of their ranges are taken as they are.
TEST_F(BadAnswers, ExtremeAnswersEndCleanly) {
  struct Case {
    const char* input;
    int status;
    const char* ending;
  };
  // Here the answers are parted by blanks instead of newlines. Both ends of the int range pass as
  // the dataset, while a project number without a file ends the run with status 1, so those cases
  // need only two answers. -0 is read as a number and reported as 0.
  const Case cases[] = {
      {"0 1 0 0", 0, "MAKESPAN (SIM)"},
      {"0 1 1 1", 0, "MAKESPAN (SIM)"},
      {"0 1 -0 1e-300", 0, "MAKESPAN (SIM)"},
      {"0 1 0.999999999999 0.999999999999", 0, "MAKESPAN (SIM)"},
      {"-2147483648 1 0.5 0.5", 0, "MAKESPAN (SIM)"},
      {"2147483647 1 0.5 0.5", 0, "MAKESPAN (SIM)"},
      {"0 2147483647", 1, "\nUnable to open project file number:2147483647."},
      {"0 -2147483648", 1, "\nUnable to open project file number:-2147483648."},
      {"0 -0", 1, "\nUnable to open project file number:0."},
  };
  for (const Case& c : cases) {
    const SessionEnding e = run(c.input);
    EXPECT_EQ(e.status, c.status) << c.input;
    EXPECT_NE(e.output.find(c.ending), std::string::npos) << c.input << "\n" << e.output;
    EXPECT_TRUE(endsWith(e.output, prompt)) << c.input;
  }
}

}  // namespace
}  // namespace srcpsp
