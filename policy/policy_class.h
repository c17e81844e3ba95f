#pragma once

#include <string_view>

namespace srcpsp {

// The policy classes a policy text can name and the search can search:
//   ss  a priority list and SS pairs under the pair rules, started by the
//       start rule: the dialogue's class (a text without a class is one)
//   rb  resource-based: the priority list alone under the start rule
//   ab  activity-based: no activity starts before every activity ahead of
//       it in the list has started; a decision's scan of the list stops at
//       the first activity that cannot start (class_rules.h)
//   pp  pre-processed: precedence arcs added between activities that cannot
//       run together, then the list under the start rule (class_rules.h)
enum class PolicyClass { ss, rb, ab, pp };

inline constexpr PolicyClass policyClasses[] = {PolicyClass::ss, PolicyClass::rb, PolicyClass::ab,
                                                PolicyClass::pp};

inline std::string_view className(PolicyClass c) {
  switch (c) {
    case PolicyClass::rb:
      return "rb";
    case PolicyClass::ab:
      return "ab";
    case PolicyClass::pp:
      return "pp";
    default:
      return "ss";
  }
}

// False where the name is none of the classes'.
inline bool classNamed(std::string_view name, PolicyClass& c) {
  for (const PolicyClass each : policyClasses)
    if (name == className(each)) return c = each, true;
  return false;
}

// Whether the class's policies hold SS pairs of their own.
inline bool classHasPairs(PolicyClass c) { return c == PolicyClass::ss; }

}  // namespace srcpsp
