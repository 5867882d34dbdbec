// Runs an external command-line tool directly, without a shell: the
// arguments go to the tool as given, so no file name or job id is ever parsed
// as a command.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct ToolRun {
  bool started = false;  // the program was found and began to run
  bool timedOut = false;  // killed at the deadline or on cancellation
  int exitStatus = -1;   // the tool's exit code; -1 unless it exited by itself
  std::string out;       // standard output, at most the limit asked for
};

// Runs args[0] (looked up on PATH) with args as its argument vector, standard
// input from /dev/null and standard error discarded. Collects up to maxOut
// bytes of standard output (the rest is read and dropped so the tool never
// blocks) and waits at most timeoutMs; a tool still running then, or when
// the job is cancelled, is killed.
ToolRun RunTool(const std::vector<std::string>& args, int timeoutMs, size_t maxOut);

// The argument vector as one line for the log: arguments joined by blanks.
std::string JoinArgs(const std::vector<std::string>& args);
