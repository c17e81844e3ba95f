/*
 * Writes a policy as text, reads it back and checks it against a project. Reading moves one cursor
 * forward through an optional class name with a colon, the priority list and, after a bar, pairs
 * or arcs. Parsing settles only the form; policyFault then judges the numbers against the project,
 * so it belongs between parsing and any use of them as indices. Problems travel as strings, and an
 * empty one means there is none.
 */
#include "search/policy_text.h"

#include <cctype>
#include <vector>

#include "experiment/fingerprint.h"
#include "project/number_text.h"

namespace srcpsp {
namespace {

// The text is a view, so the characters must outlive the reader. Blanks may be skipped by a mere
// look, but marks and numbers are passed only when they are accepted.
struct TextReader {
  std::string_view text;
  std::size_t at = 0;
};

void skipBlanks(TextReader& r) {
  while (r.at < r.text.size() && isBlank(static_cast<unsigned char>(r.text[r.at]))) ++r.at;
}

bool atEnd(TextReader& r) { return skipBlanks(r), r.at == r.text.size(); }

bool take(TextReader& r, char c) {
  skipBlanks(r);
  if (r.at == r.text.size() || r.text[r.at] != c) return false;
  return ++r.at, true;
}

// The token from here to the next blank or mark.
std::string_view peekToken(TextReader& r) {
  skipBlanks(r);
  std::size_t end = r.at;
  // A minus ends a token except at its start, so 1-6 splits into 1, the mark and 6, while -3 stays
  // whole and can be reported as an activity out of range.
  while (end < r.text.size() && !isBlank(static_cast<unsigned char>(r.text[end])) &&
         std::string_view("|()").find(r.text[end]) == std::string_view::npos &&
         (end == r.at || r.text[end] != '-'))
    ++end;
  return r.text.substr(r.at, end - r.at);
}

bool takeNumber(TextReader& r, int& value) {
  const std::string_view token = peekToken(r);
  // A token that is not a whole number stays unread, so that found can quote it.
  if (token.empty() || parseWholeNumber(token, value) != NumberText::valid) return false;
  return r.at += token.size(), true;
}

std::string found(TextReader& r) {
  if (atEnd(r)) return "the end of the text";
  const std::string_view token = peekToken(r);
  // The token is empty when the reader stands on a bar or parenthesis; that single character is
  // quoted instead.
  return quotedToken(token.empty() ? r.text.substr(r.at, 1) : token);
}

std::string readPair(TextReader& r, Candidate& candidate) {
  SsPair pair;
  // The chain stops at the first piece that does not fit and leaves the reader there: for (1 6)
  // the message names 6.
  if (!take(r, '(') || !takeNumber(r, pair.first) || !take(r, '-') || !takeNumber(r, pair.second) ||
      !take(r, ')'))
    return "expected a pair such as (1 - 6), found " + found(r);
  candidate.ssPairs.push_back(pair);
  return {};
}

std::string readArc(TextReader& r, Candidate& candidate) {
  PrecedenceArc arc;
  // The arrow is taken as two marks, so blanks between - and > are accepted.
  if (!take(r, '(') || !takeNumber(r, arc.from) || !take(r, '-') || !take(r, '>') ||
      !takeNumber(r, arc.to) || !take(r, ')'))
    return "expected an arc such as (1 -> 6), found " + found(r);
  candidate.arcs.push_back(arc);
  return {};
}

// The class before a colon, where the text starts with a name.
std::string readClass(TextReader& r, Candidate& candidate) {
  skipBlanks(r);
  std::size_t end = r.at;
  while (end < r.text.size() && std::isalpha(static_cast<unsigned char>(r.text[end]))) ++end;
  // No letters here means no class was given, and the candidate keeps its default class.
  if (end == r.at) return {};
  const std::string_view name = r.text.substr(r.at, end - r.at);
  if (!classNamed(name, candidate.policyClass))
    return "expected a policy class (ss, rb, ab or pp) or an activity number, found " +
           quotedToken(name);
  r.at = end;
  if (!take(r, ':'))
    return "expected a colon after the class " + std::string(name) + ", found " + found(r);
  return {};
}

// The right length, numbers in range and no repeats together mean that each activity occurs
// exactly once. The range test must come before seen is indexed.
std::string permutationFault(const std::vector<int>& list, int n) {
  if (static_cast<int>(list.size()) != n)
    return "the priority list has " + std::to_string(list.size()) + " activities, the project " +
           std::to_string(n);
  std::vector<char> seen(n, 0);
  for (const int a : list) {
    if (a < 0 || a >= n)
      return "the priority list names activity " + std::to_string(a) + ", outside 0 to " +
             std::to_string(n - 1);
    if (seen[a]) return "the priority list names activity " + std::to_string(a) + " twice";
    seen[a] = 1;
  }
  return {};
}

std::string arcText(const PrecedenceArc& arc) {
  std::string text(1, '(');
  text.append(std::to_string(arc.from)).append(" -> ").append(std::to_string(arc.to));
  return text.append(1, ')');
}

// The arcs in their order, each as class_rules.h admits it after the ones
// before it; a repeated arc links what is linked already.
std::string arcsFault(const SearchSpace& space, const std::vector<PrecedenceArc>& arcs) {
  const int n = space.activityCount;
  // Exactly n arcs still pass, which agrees with addArc in moves.cpp, where adding stops at n.
  if (static_cast<int>(arcs.size()) > n)
    return std::to_string(arcs.size()) + " arcs, more than the " + std::to_string(n) + " allowed";
  for (std::size_t k = 0; k < arcs.size(); ++k) {
    const PrecedenceArc& arc = arcs[k];
    const std::string named = "the arc " + arcText(arc);
    // The first and last activities take no arcs: with n = 6 only 1 to 4 are allowed. This also
    // keeps the numbers in range for the calls below.
    if (arc.from <= 0 || arc.to <= 0 || arc.from >= n - 1 || arc.to >= n - 1)
      return named + " names an activity outside the inner ones, 1 to " + std::to_string(n - 2);
    if (arc.from == arc.to) return named + " joins an activity to itself";
    if (!resourceConflict(space.project, arc.from, arc.to))
      return named + " joins activities that can run together: their joint demand fits every " +
             "resource";
    // The relations are rebuilt for each arc with only the earlier ones added, so the order of the
    // arcs decides which one is blamed. After 2 -> 5, an arc 5 -> 2 closes a cycle and a second 2
    // -> 5 is linked already.
    const std::vector<PrecedenceArc> before(arcs.begin(), arcs.begin() + k);
    const Project with = withArcs(space.project, before);
    const PrecedenceRelations relations = buildPrecedenceRelations(with, space.sets);
    if (!precedes(relations, space.sets, 0, arc.from))
      return named + " starts at an activity the start activity does not precede";
    if (precedes(relations, space.sets, arc.to, arc.from)) return named + " closes a cycle";
    if (precedes(relations, space.sets, arc.from, arc.to))
      return named + " links activities linked by precedence already";
  }
  return {};
}

std::string classFault(const SearchSpace& space, const Candidate& candidate) {
  const std::string name(className(candidate.policyClass));
  if (!classHasPairs(candidate.policyClass) && !candidate.ssPairs.empty())
    return "a policy of class " + name + " has no pairs, found " +
           std::to_string(candidate.ssPairs.size());
  if (candidate.policyClass != PolicyClass::pp && !candidate.arcs.empty())
    return "a policy of class " + name + " has no arcs, found " +
           std::to_string(candidate.arcs.size());
  if (candidate.policyClass == PolicyClass::ab) {
    const PrecedenceArc link = linkAgainstList(space.project, candidate.priorityList);
    // A negative from means that no link runs against the list.
    if (link.from >= 0)
      return "a policy of class ab lists each activity behind its predecessors: " +
             std::to_string(link.to) + " is ahead of its predecessor " + std::to_string(link.from);
  }
  // For classes other than pp the arcs are empty by now, so this finds no fault.
  return arcsFault(space, candidate.arcs);
}

}  // namespace

std::string policyText(const Candidate& candidate) {
  std::string text;
  // The ss class is left unnamed, as a text without a class is read as ss. A pp policy starts with
  // pp: and, with an arc from 1 to 6, ends in | (1 -> 6), the form readArc takes.
  if (candidate.policyClass != PolicyClass::ss)
    text.append(className(candidate.policyClass)).append(": ");
  text += policyText(candidate.priorityList, candidate.ssPairs);
  if (!candidate.arcs.empty()) text += " |";
  for (const PrecedenceArc& arc : candidate.arcs) text.append(" ").append(arcText(arc));
  return text;
}

std::string parsePolicyText(std::string_view text, Candidate& candidate) {
  // Whatever the caller's candidate held is dropped first; after a problem it holds only what was
  // read up to there.
  candidate = Candidate{};
  TextReader r{text};
  if (std::string problem = readClass(r, candidate); !problem.empty()) return problem;
  // The list ends at the first token that is not a number; what stands there is judged below.
  for (int activity = 0; takeNumber(r, activity);) candidate.priorityList.push_back(activity);
  if (candidate.priorityList.empty())
    return "expected the priority list (activity numbers separated by blanks), found " + found(r);
  if (atEnd(r)) return {};
  const bool arcs = candidate.policyClass == PolicyClass::pp;
  if (!take(r, '|'))
    return (arcs ? "expected an activity number or | before the arcs, found "
                 : "expected an activity number or | before the pairs, found ") +
           found(r);
  // A bar with nothing behind it is accepted and gives no pairs or arcs.
  while (!atEnd(r))
    if (std::string problem = arcs ? readArc(r, candidate) : readPair(r, candidate);
        !problem.empty())
      return problem;
  return {};
}

std::string policyFault(const SearchSpace& space, const Candidate& candidate) {
  // This check comes first because the later ones work with the list's activity numbers, which
  // must be known to lie within the project.
  const std::string fault = permutationFault(candidate.priorityList, space.activityCount);
  if (!fault.empty()) return fault;
  if (candidate.policyClass != PolicyClass::ss) return classFault(space, candidate);
  return pairsFault(space, candidate.priorityList, candidate.ssPairs);
}

}  // namespace srcpsp
