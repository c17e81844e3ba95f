#include <iostream>

#include "app/session.h"

int main() {
  srcpsp::Console console{std::cin, std::cout};
  return srcpsp::runSession(console, srcpsp::defaultSessionSettings());
}
