#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace srcpsp::testing {

// A row of a result file by column name.
using NamedRow = std::map<std::string, std::string>;

// The rows of a result text by column name, in file order (missing values
// as empty strings).
std::vector<NamedRow> namedRows(const std::string& text);
// The rows sorted, without the columns of times (*seconds).
std::vector<NamedRow> timelessRows(std::vector<NamedRow> rows);
inline std::vector<NamedRow> timelessRows(const std::string& text) {
  return timelessRows(namedRows(text));
}

// A test's own folder, filled by fillProgramFolder, and the programs run in
// it; `quiet` (the default) puts --quiet before the arguments.
class ProgramFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = temp.path();
    fillProgramFolder(folder);
  }
  Finished batch(std::vector<std::string> arguments) const {
    return run(SRCPSP_BATCH_BINARY, std::move(arguments));
  }
  Finished search(std::vector<std::string> arguments) const {
    return run(SRCPSP_SEARCH_BINARY, std::move(arguments));
  }
  std::string path(const std::string& name) const { return folder + "/" + name; }
  void write(const std::string& name, const std::string& text) const {
    std::ofstream(path(name), std::ios::binary) << text;
  }
  std::string read(const std::string& name) const { return readFile(path(name)); }

  TempFolder temp;
  std::string folder;
  bool quiet = true;

 private:
  Finished run(const std::string& binary, std::vector<std::string> arguments) const {
    if (quiet) arguments.insert(arguments.begin(), "--quiet");
    return runCommand(binary, arguments, folder);
  }
};

}  // namespace srcpsp::testing
