#pragma once

#include <string_view>

namespace srcpsp {

// The policy classes the search can search and a policy text can name:
//   ss  a priority list and SS pairs under the pair rules, started by the
//       start rule: the dialogue's class (a text without a class is one)
//   rb  resource-based: the priority list alone under the start rule
enum class PolicyClass { ss, rb };

inline constexpr PolicyClass policyClasses[] = {PolicyClass::ss, PolicyClass::rb};

inline std::string_view className(PolicyClass c) { return c == PolicyClass::rb ? "rb" : "ss"; }

// False where the name is none of the classes'.
inline bool classNamed(std::string_view name, PolicyClass& c) {
  for (const PolicyClass each : policyClasses)
    if (name == className(each)) return c = each, true;
  return false;
}

}  // namespace srcpsp
