// libFuzzer target: a policy text (what --evaluate-policy reads) through the
// reader and the class checks against a small fixed project. A text read
// prints back to a text that reads to the same policy; a fault is one line;
// a policy of the class builds its start-rule tables.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "policy/drawn_policy.h"
#include "project/project_reader.h"
#include "search/policy_text.h"
#include "search/search_space.h"

namespace {

using namespace srcpsp;

// The bundled example J30_1: 8 activities, 2 resources.
constexpr std::string_view fixedProject =
    "8 2\n6 4\n0 0 0 3 2 3 4\n3 4 1 2 5 6\n2 2 2 1 7\n4 3 0 2 6 7\n5 1 3 1 8\n"
    "2 2 2 1 8\n3 1 1 1 8\n0 0 0 0\n";

void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "broken: %s\n", what);
  std::abort();
}

bool oneLine(const std::string& message) {
  return !message.empty() && message.find('\n') == std::string::npos;
}

bool samePolicy(const Candidate& a, const Candidate& b) {
  if (a.priorityList != b.priorityList || a.ssPairs.size() != b.ssPairs.size() ||
      a.policyClass != b.policyClass || a.arcs != b.arcs)
    return false;
  for (std::size_t p = 0; p < a.ssPairs.size(); ++p)
    if (a.ssPairs[p].first != b.ssPairs[p].first || a.ssPairs[p].second != b.ssPairs[p].second)
      return false;
  return true;
}

const SearchSpace& space() {
  static const SearchSpace built = buildSearchSpace(readProject(fixedProject).project);
  return built;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Candidate candidate;
  const std::string unread = parsePolicyText(text, candidate);
  if (!unread.empty()) return require(oneLine(unread), "a one-line reading message"), 0;
  Candidate again;
  require(parsePolicyText(policyText(candidate), again).empty(), "the printed text reads back");
  require(samePolicy(candidate, again), "the printed text is the same policy");
  const std::string fault = policyFault(space(), candidate);
  if (!fault.empty()) return require(oneLine(fault), "a one-line fault"), 0;
  const auto policy = makeClassPolicy(space().project, candidate.policyClass,
                                      candidate.priorityList, candidate.ssPairs, candidate.arcs);
  require(policy->tables.activityCount == space().activityCount, "the tables of the policy");
  require(policy->project.successorList == space().project.successorList,
          "the project's own links unchanged");
  return 0;
}
