/*
 * Looks after the figure folder and the program that draws from it: it makes or refuses the
 * folder, writes files into it, and at the end starts the plot program as a child process and
 * waits for it. Problems with the folder or a file come back as text, empty on success, while the
 * drawing reports on the stream and returns 0 or 1.
 */
#include "experiment/figure_files.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "experiment/output_file.h"

extern char** environ;

namespace srcpsp {
namespace {

const char* const plotProgramName = "srcpsp-plot";

// The plot program beside the running one.
std::string plotProgram() {
  std::error_code error;
  // On Linux this link leads to the running executable. If it cannot be read, the plot program is
  // looked for in the current folder.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return (error ? std::filesystem::path(".") : self.parent_path()) / plotProgramName;
}

// Runs program with arguments and waits: its exit status, or -1 with why it
// could not start.
int runAndWait(const std::string& program, std::vector<std::string> arguments,
               std::string& problem) {
  // The argument list starts with the program itself and must end with a null pointer. It points
  // into strings that live until this function returns, which covers the spawn.
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  const int spawned =
      ::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ);
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (spawned != 0) {
    problem = std::strerror(spawned);
    return -1;
  }
  int status = 0;
  // A signal can interrupt the wait without the child having ended, so EINTR waits again; other
  // errors give up.
  while (::waitpid(child, &status, 0) < 0)
    if (errno != EINTR) return problem = std::strerror(errno), -1;
  // A child killed by a signal gets 128 plus its number, so signal 9 gives 137. Negative results
  // are thus left for a program that could not be started or waited for.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A file of the folder that a run of --figures writes (projects.csv, row
// data, figures), or empty.
std::string earlierFigureFile(const std::string& folder) {
  std::error_code error;
  // A folder that does not exist sets the error and ends the loop at once, which counts as holding
  // no earlier figures.
  for (std::filesystem::directory_iterator at(folder, error), end; !error && at != end;
       at.increment(error)) {
    const std::filesystem::path& file = at->path();
    const std::string extension = file.extension().string();
    if (file.filename() == "projects.csv" || extension == ".json" || extension == ".png" ||
        extension == ".svg" || extension == ".pdf")
      return file.filename().string();
  }
  return {};
}

}  // namespace

std::string prepareFigureFolder(const std::string& folder, const std::string& projectsText,
                                bool replace) {
  std::error_code error;
  if (std::filesystem::exists(folder, error) && !std::filesystem::is_directory(folder, error))
    return folder + ": is a file, not a folder (--figures needs a folder)";
  // Tested before anything is created or written, so a refused folder is left as it was.
  if (const std::string earlier = earlierFigureFile(folder); !replace && !earlier.empty())
    return folder + ": holds the figures of an earlier run (" + earlier +
           "); --force replaces them, --resume adds to them";
  // A folder that already exists is no error here.
  std::filesystem::create_directories(folder, error);
  if (error) return folder + ": the figure folder cannot be made: " + error.message();
  return writeFigureFile(folder, "projects.csv", projectsText);
}

std::string writeFigureFile(const std::string& folder, const std::string& name,
                            const std::string& text) {
  return writeFileWhole(folder + "/" + name,
                        [&](const OutputFile& file) { return appendWhole(file, text); });
}

int drawFigures(const std::string& folder, int threads, bool quiet, std::ostream& err) {
  const std::string program = plotProgram();
  std::vector<std::string> arguments{folder, "--jobs", std::to_string(threads)};
  if (quiet) arguments.push_back("--quiet");
  std::string problem;
  const int status = runAndWait(program, arguments, problem);
  if (status == 0) return 0;
  // Below zero the program never gave an exit status and problem says why; above zero it ran, and
  // its status is reported.
  if (status < 0)
    err << "srcpsp-batch: cannot run " << program << " (" << problem
        << "; it needs /usr/bin/python3 with matplotlib); the rows are written and " << folder
        << " holds their figure data\n";
  else
    err << "srcpsp-batch: " << plotProgramName << " did not draw every figure (exit status "
        << status << "); the rows are written and " << folder << " holds their figure data\n";
  return 1;
}

}  // namespace srcpsp
