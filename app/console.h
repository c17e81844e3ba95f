#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <string_view>

namespace srcpsp {

// The dialogue's two streams. Output is flushed before every read.
struct Console {
  std::istream& in;
  std::ostream& out;
};

// What a question asks for, named in the messages about its answer.
struct Question {
  std::string_view text;    // written, then a line break
  std::string_view answer;  // e.g. "the project number"
};

// Reads the next whitespace-separated token; false at the end of input.
// Leading whitespace is skipped; what follows the token stays unread.
bool readToken(std::istream& in, std::string& token);

// Ask until the answer is a whole number (or, for askParameter, a number
// from 0 to 1): a wrong answer gets a one-line message and the question
// again. False when the input ends first.
bool askWholeNumber(Console& console, const Question& question, int& value);
bool askParameter(Console& console, const Question& question, double& value);

// A line break, "Press any key to quit...", and a wait for one token or the
// end of input.
void finalPrompt(Console& console);

// A line break, the message, the final prompt; returns the exit status.
int fatalStop(Console& console, std::string_view message);

inline constexpr int fatalExitStatus = 1;

}  // namespace srcpsp
