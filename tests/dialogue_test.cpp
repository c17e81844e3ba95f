/*
 * Runs the built program as a user would, feeding it typed input and comparing everything it
 * prints, and its exit status, with the expected text. The fixture makes a fresh working folder
 * for each test, with project files whose names and contents lead the dialogue down its different
 * paths. Expected outputs are put together from the questions and message helpers at the top, in
 * the order in which the program should print them.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/test_support.h"

// ctest label threads: Dialogue

namespace srcpsp {
namespace {

namespace fs = std::filesystem;

// The questions are spelled out here, not taken from the program, so a changed character on the
// console fails the test. Typed input is not echoed and so does not appear in the expected text.
const std::string datasetQ = "Use J30 dataset (0) or J120 dataset (1):\n";
// The range is only part of the question: the cases below expect -3 and 0 to be accepted when a
// file of that number exists.
const std::string j30Q = "Choose a project of the J30 dataset (1-480):\n";
const std::string j120Q = "Choose a project of the J120 dataset (1-600):\n";
const std::string switchingQ =
    "Choose a number in (0;1) in order to determine how many random switches take place in order "
    "to construct the random priority list (smaller = less switching):\n";
const std::string pairQ =
    "Choose a number in (0;1) in order to determine how many SS pairs are generated (smaller = "
    "less pairs):\n";
const std::string prompt = "\nPress any key to quit...";

std::string openFailure(const std::string& number) {
  return "\nUnable to open project file number:" + number + "." + prompt;
}

std::string inputEnded(const std::string& answer) {
  return "\nThe input ended where " + answer + " was expected." + prompt;
}

// Ends with a line break because the same question follows at once; the cases therefore repeat the
// question after each refusal.
std::string refused(const std::string& expected, const std::string& answer,
                    const std::string& token) {
  return "Expected " + expected + " for " + answer + ", found \"" + token +
         "\"; please answer again.\n";
}

// A working folder with project files under names the dialogue can build,
// a folder and a FIFO where files are expected.
class Dialogue : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(folder + "/PROJECTS_J30");
    fs::create_directories(folder + "/PROJECTS_J120");
    const std::string example = testing::fixturePath("trailing_garbage_ignored.rcp");
    // J30_7 is left out on purpose while J120_7 exists, so the answer 7 shows which dataset was
    // chosen.
    for (const char* name : {"J30_-3", "J30_0", "J30_12", "J30_1234567890"})
      fs::copy_file(example, folder + "/PROJECTS_J30/" + name + ".RCP");
    fs::copy_file(example, folder + "/PROJECTS_J120/J120_7.RCP");
    fs::copy_file(testing::fixturePath("successor_out_of_range.rcp"),
                  folder + "/PROJECTS_J30/J30_8.RCP");
    fs::copy_file(sourceExample(), folder + "/PROJECTS_J30/J30_1.RCP");
    // A folder and, next, a FIFO under project names: both exist but must be reported as files
    // that cannot be opened. Opening a FIFO for reading normally blocks until a writer comes, so a
    // program that simply opened it would hang.
    fs::create_directories(folder + "/PROJECTS_J30/J30_5.RCP");
    ::mkfifo((folder + "/PROJECTS_J30/J30_6.RCP").c_str(), 0600);
  }
  static std::string sourceExample() {
    return testing::sourceDir() + "/examples/PROJECTS_J30/J30_1.RCP";
  }

  // temp has to stay declared before folder, since members are initialized in that order and
  // folder takes its path from temp.
  const testing::TempFolder temp;
  const std::string folder = temp.path();
};

TEST_F(Dialogue, ConsoleTextAndExitStatus) {
  struct Case {
    const char* input;
    std::string output;
    int status;
  };
  // Answers are read as tokens, so blanks and line breaks separate them alike. 0 picks J30 and
  // other whole numbers, such as 2 and -1, pick J120. "012" is read as the number 12 and finds
  // J30_12. 1234567890 must fail to open although SetUp puts a file of that name there.
  // 99999999999 is a whole number but too large for an int, so its refusal names the range.
  const Case cases[] = {
      {"0\n481\n0\n", datasetQ + j30Q + openFailure("481"), 1},
      {"0 481\n0\n", datasetQ + j30Q + openFailure("481"), 1},
      {"0\n7\n", datasetQ + j30Q + openFailure("7"), 1},
      {"1\n481\n", datasetQ + j120Q + openFailure("481"), 1},
      {"2\n7\n", datasetQ + j120Q + switchingQ + inputEnded("the switching parameter"), 1},
      {"-1\n7\n", datasetQ + j120Q + switchingQ + inputEnded("the switching parameter"), 1},
      {"0\n-3\n", datasetQ + j30Q + switchingQ + inputEnded("the switching parameter"), 1},
      {"0\n0\n", datasetQ + j30Q + switchingQ + inputEnded("the switching parameter"), 1},
      {"0\n012\n", datasetQ + j30Q + switchingQ + inputEnded("the switching parameter"), 1},
      {"0\n1234567890\n", datasetQ + j30Q + openFailure("1234567890"), 1},
      {"0\n-123456789\n", datasetQ + j30Q + openFailure("-123456789"), 1},
      {"0\n5\n", datasetQ + j30Q + openFailure("5"), 1},
      {"0\n6\n", datasetQ + j30Q + openFailure("6"), 1},
      {"", datasetQ + inputEnded("the dataset"), 1},
      {"\n\n  \n", datasetQ + inputEnded("the dataset"), 1},
      {"0\n", datasetQ + j30Q + inputEnded("the project number"), 1},
      {"x\n0\n481\n",
       datasetQ + refused("a whole number", "the dataset", "x") + datasetQ + j30Q +
           openFailure("481"),
       1},
      {"0\n7abc 2.5 481\n",
       datasetQ + j30Q + refused("a whole number", "the project number", "7abc") + j30Q +
           refused("a whole number", "the project number", "2.5") + j30Q + openFailure("481"),
       1},
      {"99999999999 0 481\n",
       datasetQ +
           refused("a whole number from -2147483648 to 2147483647", "the dataset", "99999999999") +
           datasetQ + j30Q + openFailure("481"),
       1},
      {"0 12 abc 1.5 -0.1 1e999\n",
       datasetQ + j30Q + switchingQ +
           refused("a number from 0 to 1", "the switching parameter", "abc") + switchingQ +
           refused("a number from 0 to 1", "the switching parameter", "1.5") + switchingQ +
           refused("a number from 0 to 1", "the switching parameter", "-0.1") + switchingQ +
           refused("a number from 0 to 1", "the switching parameter", "1e999") + switchingQ +
           inputEnded("the switching parameter"),
       1},
      {"0 12 0.5\n", datasetQ + j30Q + switchingQ + pairQ + inputEnded("the pair parameter"), 1},
      {"0\n8\n",
       datasetQ + j30Q +
           "\nProject file PROJECTS_J30/J30_8.RCP, line 5: expected successor 1 of activity 1 "
           "(a whole number from 1 to 4), found \"5\"." +
           prompt,
       1},
  };
  for (const Case& c : cases) {
    std::string output;
    // The program works inside folder, which is why messages show the relative path
    // PROJECTS_J30/J30_8.RCP and no temporary name.
    const int status = testing::runProgram(SRCPSP_BINARY, folder, c.input, output);
    EXPECT_EQ(output, c.output) << "input: " << c.input;
    EXPECT_EQ(status, c.status) << "input: " << c.input;
  }
}

// A whole session on the bundled example; the final prompt ends on any token
// or on the end of input, never on blank lines alone.
TEST_F(Dialogue, WholeSessionOnTheExample) {
  const std::string expected = testing::readFile(testing::fixturePath("example_session.txt"));
  // Keeps an empty expected text from passing as a match for a program that prints nothing.
  ASSERT_FALSE(expected.empty());
  // The three inputs spell the same answers differently (0.5, .5, 5e-1) and end on q, on the end
  // of input after blank lines, and on 7. All must give the same output, so the results printed
  // may not vary from run to run.
  for (const char* input : {"0\n1\n0.5\n0.5\nq\n", "0 1 0.5 0.5\n\n\n", "0 1\n.5 5e-1 7\n"}) {
    std::string output;
    EXPECT_EQ(testing::runProgram(SRCPSP_BINARY, folder, input, output), 0) << input;
    EXPECT_EQ(output, expected) << input;
  }
}

}  // namespace
}  // namespace srcpsp
