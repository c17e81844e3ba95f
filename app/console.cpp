/*
 * Asks the dialogue's questions and reads its answers one token at a time. Both ask functions loop
 * over prompt, readToken and check, and refuse writes the message between two rounds; only a good
 * answer or the end of input leaves the loop. A stop with a message goes through the same final
 * wait as a normal end.
 */
#include "app/console.h"

#include "project/number_text.h"

namespace srcpsp {
namespace {

constexpr std::size_t longestKeptToken = 256;

void refuse(Console& console, const std::string& expected, const Question& question,
            const std::string& token) {
  console.out << "Expected " << expected << " for " << question.answer << ", found "
              << quotedToken(token) << "; please answer again."
              << "\n";
}

}  // namespace

// Works on the stream's buffer directly: sgetc looks at a character without taking it, snextc
// steps on and looks at the next. The blank after the token is therefore left for the next read.
bool readToken(std::istream& in, std::string& token) {
  std::streambuf* buffer = in.rdbuf();
  token.clear();
  int c = buffer->sgetc();
  while (c != std::char_traits<char>::eof() && isBlank(c)) c = buffer->snextc();
  if (c == std::char_traits<char>::eof()) return false;
  // A token longer than any number is kept in part: it is refused anyway.
  while (c != std::char_traits<char>::eof() && !isBlank(c)) {
    if (token.size() < longestKeptToken) token.push_back(static_cast<char>(c));
    c = buffer->snextc();
  }
  // A token ended by the end of input still counts; only the next call returns false.
  return true;
}

bool askWholeNumber(Console& console, const Question& question, int& value) {
  std::string token;
  for (;;) {
    console.out << question.text << "\n" << std::flush;
    if (!readToken(console.in, token)) return false;
    // A token of 256 characters may have been cut, so it is refused without being parsed.
    const NumberText read =
        token.size() < longestKeptToken ? parseWholeNumber(token, value) : NumberText::notNumber;
    if (read == NumberText::valid) return true;
    refuse(console,
           read == NumberText::outOfRange ? "a whole number from -2147483648 to 2147483647"
                                          : "a whole number",
           question, token);
  }
}

bool askParameter(Console& console, const Question& question, double& value) {
  std::string token;
  for (;;) {
    console.out << question.text << "\n" << std::flush;
    if (!readToken(console.in, token)) return false;
    // The range is checked on value itself, so a refused 1.5 has already been stored there; it
    // counts only on true.
    if (token.size() < longestKeptToken && parseDecimalNumber(token, value) == NumberText::valid &&
        value >= 0.0 && value <= 1.0)
      return true;
    refuse(console, "a number from 0 to 1", question, token);
  }
}

void finalPrompt(Console& console) {
  console.out << "\n"
              << "Press any key to quit..." << std::flush;
  std::string token;
  readToken(console.in, token);
}

int fatalStop(Console& console, std::string_view message) {
  console.out << "\n" << message;
  finalPrompt(console);
  return fatalExitStatus;
}

}  // namespace srcpsp
