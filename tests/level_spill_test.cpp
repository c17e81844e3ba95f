#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include <atomic>
#include <bit>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "evaluation/exact_chain.h"
#include "evaluation/level_spill.h"
#include "evaluation/merged_chain.h"
#include "evaluation/pert_bound.h"
#include "parallel/worker_pool.h"
#include "tests/evaluation_fixture.h"
#include "tests/test_support.h"

// The compact chains with their levels on disk (--spill): the same bits as
// in memory within less memory, a failed write as a status naming the file,
// nothing left in the folder.

// ctest label threads: LevelSpill

namespace srcpsp {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t ampleMemory = 1ull << 32;

std::uint64_t bitsOf(double value) { return std::bit_cast<std::uint64_t>(value); }

// What a chain gives, whichever of the three it is.
struct ChainRun {
  ChainStatus status = ChainStatus::ok;
  std::vector<std::uint64_t> figures;  // bits
  long long states = 0;
  std::uint64_t peakBytes = 0;
  std::string message;
};

ChainRun fromExact(const ExactChainResult& r) {
  return {r.status,
          {bitsOf(r.finishProbability), bitsOf(r.meanMakespan), bitsOf(r.standardDeviation),
           bitsOf(r.stallProbability), static_cast<std::uint64_t>(r.levels)},
          r.totalStates,
          r.peakBytes,
          r.message};
}

ChainRun fromMerged(const MergedChainResult& r) {
  return {r.status,
          {bitsOf(r.probability), bitsOf(r.time), bitsOf(r.stallProbability),
           static_cast<std::uint64_t>(r.levels)},
          r.totalStates,
          r.peakBytes,
          r.message};
}

using ChainOf = std::function<ChainRun(const ChainLimits&, WorkerPool*)>;

struct SpillCase {
  std::string name;
  ChainOf run;
};

std::vector<SpillCase> spillCases(const std::vector<const DrawnPolicy*>& policies) {
  std::vector<SpillCase> cases;
  for (const DrawnPolicy* p : policies) {
    const std::string n = std::to_string(p->project.activityCount) + " activities ";
    cases.push_back({n + "exact", [p](const ChainLimits& l, WorkerPool* pool) {
                       return fromExact(evaluateExactChain(p->tables, l, pool));
                     }});
    cases.push_back({n + "pert", [p](const ChainLimits& l, WorkerPool* pool) {
                       return fromExact(evaluatePertBound(p->project, DurationModel{}, l, pool));
                     }});
    cases.push_back({n + "merged", [p](const ChainLimits& l, WorkerPool* pool) {
                       return fromMerged(evaluateMergedChain(p->tables, l, pool));
                     }});
  }
  return cases;
}

ChainLimits limitsOf(std::uint64_t memory, const std::string& spill = {},
                     const std::atomic<bool>* stop = nullptr) {
  return ChainLimits{100000000, memory, false, spill, stop};
}

bool folderEmpty(const std::string& folder) { return fs::is_empty(folder); }

std::vector<std::unique_ptr<DrawnPolicy>> spillPolicies() {
  std::vector<std::unique_ptr<DrawnPolicy>> policies;
  // 18 activities side by side: 2^18 states, 48,620 in the widest level,
  // so that a level spans blocks.
  policies.push_back(testing::policyInIndexOrder(testing::layeredProject({{18}})));
  if (!testing::datasetsDir().empty())
    policies.push_back(srcpsp::drawPolicy(
        testing::readProjectFile(testing::datasetsDir() + "/PROJECTS_J30/J30_118.RCP"),
        Answers{0.3, 0.1}));
  return policies;
}

// Spilled, every chain keeps less in memory at its peak, and at a budget
// between the two peaks it finishes where the chain in memory overflows,
// with the same bits on one thread and on several.
TEST(LevelSpill, SameBitsWithinLessMemory) {
  testing::TempFolder temp;
  const std::vector<std::unique_ptr<DrawnPolicy>> policies = spillPolicies();
  std::vector<const DrawnPolicy*> chosen;
  for (const auto& p : policies) chosen.push_back(p.get());
  const WorkerPoolHandle three = createWorkerPool(3);
  for (const SpillCase& c : spillCases(chosen)) {
    SCOPED_TRACE(c.name);
    const ChainRun inMemory = c.run(limitsOf(ampleMemory), nullptr);
    ASSERT_EQ(inMemory.status, ChainStatus::ok);
    const ChainRun spilled = c.run(limitsOf(ampleMemory, temp.path()), nullptr);
    EXPECT_EQ(spilled.status, ChainStatus::ok);
    EXPECT_EQ(spilled.figures, inMemory.figures);
    ASSERT_LT(spilled.peakBytes, inMemory.peakBytes);
    const std::uint64_t between = (spilled.peakBytes + inMemory.peakBytes) / 2;
    EXPECT_EQ(c.run(limitsOf(between), nullptr).status, ChainStatus::overflow);
    for (WorkerPool* pool : {static_cast<WorkerPool*>(nullptr), three.get()}) {
      const ChainRun tight = c.run(limitsOf(between, temp.path()), pool);
      EXPECT_EQ(tight.status, ChainStatus::ok) << tight.message;
      EXPECT_EQ(tight.figures, inMemory.figures);
      EXPECT_EQ(tight.states, inMemory.states);
      EXPECT_EQ(tight.peakBytes, spilled.peakBytes);
    }
    EXPECT_TRUE(folderEmpty(temp.path()));
  }
}

// A write that fails ends the chain as spillFailed, with the file and the
// system's reason; nothing is left in the folder. A file size limit makes
// every write fail (its signal ignored, as the programs do); a small tmpfs,
// where it can be mounted, fills up.
TEST(LevelSpill, AFailedWriteIsAStatusNamingTheFile) {
  testing::TempFolder temp;
  const std::unique_ptr<DrawnPolicy> policy =
      testing::policyInIndexOrder(testing::layeredProject({{18}}));
  const std::vector<SpillCase> cases = spillCases({policy.get()});
  const auto expectFailure = [&](const std::string& folder, const std::string& reason) {
    for (const SpillCase& c : cases) {
      SCOPED_TRACE(c.name + " in " + folder);
      const ChainRun r = c.run(limitsOf(ampleMemory, folder), nullptr);
      EXPECT_EQ(r.status, ChainStatus::spillFailed);
      EXPECT_NE(r.message.find("The level's spill file " + folder + "/srcpsp-level-"),
                std::string::npos)
          << r.message;
      EXPECT_NE(r.message.find("cannot be written: " + reason), std::string::npos) << r.message;
      EXPECT_TRUE(folderEmpty(folder));
    }
  };
  {
    const sighandler_t before = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    const rlimit small{4096, limit.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    expectFailure(temp.path(), "File too large");
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::signal(SIGXFSZ, before);
  }
  const std::string small = temp.path() + "/small";
  fs::create_directory(small);
  if (::mount("none", small.c_str(), "tmpfs", 0, "size=64k") != 0) return;
  expectFailure(small, "No space left on device");
  ::umount(small.c_str());
}

// The folder must take a file: a missing one, a file and a read-only
// mount are refused with the reason.
TEST(LevelSpill, TheFolderMustTakeAFile) {
  testing::TempFolder temp;
  EXPECT_EQ(spillDirectoryProblem(temp.path()), "");
  EXPECT_TRUE(folderEmpty(temp.path()));
  EXPECT_EQ(spillDirectoryProblem(temp.path() + "/missing"),
            temp.path() + "/missing: No such file or directory");
  std::ofstream(temp.path() + "/file") << "x";
  EXPECT_EQ(spillDirectoryProblem(temp.path() + "/file"), temp.path() + "/file: not a folder");
  EXPECT_EQ(spillDirectoryProblem(""), "expected a folder, found nothing");
  const std::string readOnly = temp.path() + "/read-only";
  fs::create_directory(readOnly);
  if (::mount("none", readOnly.c_str(), "tmpfs", MS_RDONLY, "size=64k") != 0) return;
  EXPECT_EQ(spillDirectoryProblem(readOnly),
            readOnly + ": cannot make a file there: Read-only file system");
  ::umount(readOnly.c_str());
}

// The stop flag ends a chain between blocks, spilled or not, without figures.
TEST(LevelSpill, TheStopFlagEndsTheChain) {
  testing::TempFolder temp;
  const std::unique_ptr<DrawnPolicy> policy =
      testing::policyInIndexOrder(testing::layeredProject({{18}}));
  const std::atomic<bool> stop{true};
  for (const std::string& folder : {std::string(), temp.path()})
    for (const SpillCase& c : spillCases({policy.get()})) {
      SCOPED_TRACE(c.name + " " + folder);
      const ChainRun r = c.run(limitsOf(ampleMemory, folder, &stop), nullptr);
      EXPECT_EQ(r.status, ChainStatus::stopped);
      EXPECT_EQ(r.figures[0], bitsOf(0.0));
    }
  EXPECT_TRUE(folderEmpty(temp.path()));
}

}  // namespace
}  // namespace srcpsp
