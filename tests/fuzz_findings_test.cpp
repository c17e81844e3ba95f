#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "tests/session_runner.h"

// Every input the fuzzers found a fault with, as a project file under
// tests/fixtures run through a whole session: each must end with its message
// or normally.

// ctest label threads: FuzzFindings

namespace srcpsp {
namespace {

using testing::SessionEnding;

// Some findings were hangs: a run that does not end fails the test after a
// generous wait instead of stalling the whole test run.
constexpr std::chrono::seconds hangLimit{120};

// The thread shares the data root, which a run that hangs keeps alive. A run
// that ends lets go of it before it hands over the ending, so that the test's
// reference is the last and removes the folder (the process may end before a
// detached thread is torn down).
bool runEnds(std::shared_ptr<const testing::ScratchDataRoot> root, const std::string& answers,
             SessionEnding& ending) {
  auto result = std::make_shared<std::promise<SessionEnding>>();
  std::future<SessionEnding> done = result->get_future();
  std::thread([root, answers, result]() mutable {
    SessionEnding ended = root->run(answers);
    root.reset();
    result->set_value(std::move(ended));
  }).detach();
  if (done.wait_for(hangLimit) != std::future_status::ready) return false;
  ending = done.get();
  return true;
}

TEST(FuzzFindings, EachFindingEndsWithItsMessageOrNormally) {
  struct Case {
    const char* fixture;
    const char* answers;
    int status;
    const char* ending;
  };
  const Case cases[] = {
      // An activity that is its own successor started again at every completion of itself.
      {"cycle_restarts_activity.rcp", "0 1 0.5 0.5 q", 1,
       "\nPROBABILITY MASS : 0.4\nMAKESPAN         : 1.2\nWEIGHTED MAKESPAN: 3\n"
       "The policy cannot finish the project: in simulated run 1 nothing is in progress and "
       "activity 3 can never start."},
      // The start activity named as its own successor was started.
      {"start_activity_own_successor.rcp", "0 1 0.5 0.5 q", 0,
       "\nPROBABILITY MASS : 1\nMAKESPAN         : 1\n"},
      // Activity 2 follows 0 and 1 but starts at once as a successor of 0; once
      // 1 finished it was started a second time. Now it runs once, and where it
      // finishes before 1 nothing makes the end activity eligible.
      {"start_links_past_predecessor.rcp", "0 1 0.5 0.5 q", 1,
       "The policy cannot finish the project: in simulated run 1 nothing is in progress and "
       "activity 3 can never start."},
  };
  for (const Case& c : cases) {
    const auto root =
        std::make_shared<const testing::ScratchDataRoot>(testing::fixturePath(c.fixture));
    SessionEnding e;
    ASSERT_TRUE(runEnds(root, c.answers, e)) << c.fixture << ": the run does not end";
    EXPECT_EQ(e.status, c.status) << c.fixture;
    EXPECT_NE(e.output.find(c.ending), std::string::npos) << c.fixture << "\n" << e.output;
    EXPECT_TRUE(testing::endsWith(e.output, "\nPress any key to quit...")) << c.fixture;
  }
}

}  // namespace
}  // namespace srcpsp
