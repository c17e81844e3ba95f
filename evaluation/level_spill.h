#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "project/bit_words.h"

namespace srcpsp {

// A level of a compact chain on disk (--spill DIR): its records written in
// the order they will be expanded, then read back sequentially, a block at
// a time, while the level being filled stays in memory. One file serves
// every level of a chain. The file is unlinked as
// soon as it is made, so nothing stays in DIR however the process ends
// (the end of the chain, an error, Ctrl-C, a crash); its name is kept for
// the messages.
//
// Calling sequence: openSpill once (false: error says why); per level
// rewindSpill, appendRecords block after block, rewindSpill, readRecords
// block after block; the destructor closes the file. A level overwrites
// the one before from the start (the file is as long as the largest level
// written). After a failure every call returns false and error keeps the
// first message.
struct LevelSpill {
  int fd = -1;
  std::string name;     // DIR/srcpsp-level-XXXXXX, unlinked
  std::string error;    // the first failure, naming the file and the system's reason
  int errorNumber = 0;  // its errno
  LevelSpill() = default;
  LevelSpill(const LevelSpill&) = delete;
  LevelSpill& operator=(const LevelSpill&) = delete;
  ~LevelSpill();
};

inline bool spillOpen(const LevelSpill& spill) { return spill.fd >= 0; }

// Creates the file in directory: a fresh name, never an existing file or a
// link planted under it, readable by the owner alone.
bool openSpill(LevelSpill& spill, const std::string& directory);
bool appendRecords(LevelSpill& spill, const BitWord* words, std::size_t count);
bool rewindSpill(LevelSpill& spill);
// The next count words written, into words.
bool readRecords(LevelSpill& spill, BitWord* words, std::size_t count);

// Why directory cannot take spill files (a file made there and removed at
// once), or empty: the front ends' check of --spill before any row runs.
std::string spillDirectoryProblem(const std::string& directory);

}  // namespace srcpsp
