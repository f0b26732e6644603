// Starting helper programs detached from the caller.
#ifndef VOTRA_VOSPAWN_H
#define VOTRA_VOSPAWN_H

#include <functional>
#include <string>

// Starts program (a path, or a name looked up on PATH) with at most one argument, detached:
// its own session, stdin and stdout on /dev/null, no zombie left. False when it could not be
// started; a failed exec's errno then goes to *execError when given (else 0 there). Any thread.
bool VoSpawnDetached(const std::string &program, const char *argument, int *execError = nullptr);

// The same, and ended(true or false) is called on a thread of its own when the program has
// ended, with whether it ended with status 0 (a program that could not be started ends with
// 127). False, and ended is never called, when no process could be made. Any thread.
bool VoSpawnWatched(const std::string &program, const char *argument, std::function<void(bool succeeded)> ended);

#endif
