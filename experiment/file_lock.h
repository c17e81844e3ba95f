#pragma once

#include <string>

namespace srcpsp {

// An advisory lock (flock) that marks a file as written by one run: held
// while the descriptor stays open, dropped by the system when the process
// ends however it ends.

// Takes the lock without waiting: an empty string, or "path: another run is
// writing it (process PID)" naming the holder where the system tells it.
std::string lockForWriting(int fd, const std::string& path);

// Whether another process holds a lock on path now (a merge or figure file
// about to be replaced); the message as above, or empty.
std::string lockedByAnother(const std::string& path);

}  // namespace srcpsp
