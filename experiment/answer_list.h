#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace srcpsp {

// The most values one list may give.
inline constexpr int maxAnswerValues = 100000;

// A comma list of answers and ranges FROM:TO:STEP, for example
// "0.1,0.25:0.75:0.25". Every value is a number from 0 to 1 as the dialogue
// accepts it. Range ends and steps are plain decimals (digits with an
// optional point); the values of a range are formed in decimal, FROM + k
// STEP up to TO included, then read as the dialogue reads a typed answer, so
// 0.1:0.3:0.1 gives exactly the doubles of 0.1, 0.2 and 0.3. A value may
// appear only once. Returns the reason the text is not such a list, or an
// empty string.
std::string parseAnswerList(std::string_view text, std::vector<double>& values);

}  // namespace srcpsp
