// Runs an external command-line tool directly, without a shell: the
// arguments go to the tool as given, so no file name or job id is ever parsed
// as a command.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>
#include <functional>
#include <string>
#include <vector>

struct ToolRun {
  bool started = false;  // the program was found and began to run
  bool timedOut = false;  // killed at a limit or on cancellation
  bool stopped = false;   // killed because the output consumer had enough
  int exitStatus = -1;   // the tool's exit code; -1 unless it exited by itself
  int termSignal = 0;    // the signal that ended it, when it did not exit
  std::string out;       // standard output, at most the limit asked for
};

struct ToolCommand {
  std::vector<std::string> args;  // args[0] is looked up on PATH
  // The whole run's limit; 0 for none, where the run may be as long as its
  // consumer makes it (a long job to a slow printer) and idleTimeoutMs
  // bounds it instead.
  int timeoutMs = 30 * 1000;
  // A tool that writes nothing for this long, time spent in the consumer
  // not counted, is killed; 0 for no such limit.
  int idleTimeoutMs = 0;
  // The job's cancellation, asked while waiting; true stops the tool as a
  // timeout does. The caller passes its own (a signal flag, a job's state).
  std::function<bool()> canceled;
  // Resource limits set in the child before it runs the tool; 0 leaves the
  // inherited limit. Exceeding the file size ends the tool with SIGXFSZ;
  // exceeding the address space makes its allocations fail.
  uint64_t maxFileBytes = 0;
  uint64_t maxAddressSpace = 0;
  // An open descriptor the tool inherits as its descriptor 3 (reachable as
  // /dev/fd/3); -1 for none. Nothing else of the caller's is inherited.
  int passFd = -1;
};

// Receives the tool's standard output in pieces as it arrives; returning
// false stops the tool (it is killed and ToolRun::stopped is set).
using ToolOutput = std::function<bool(const uint8_t* data, size_t length)>;

// Runs the tool with standard input from /dev/null and standard error
// discarded, hands its output to `output` and waits within the command's
// limits; a tool still running beyond them, or once command.canceled says
// so, is killed.
ToolRun RunTool(const ToolCommand& command, const ToolOutput& output);

// The same, collecting up to maxOut bytes of standard output in
// ToolRun::out (the rest is read and dropped so the tool never blocks).
ToolRun RunTool(const ToolCommand& command, size_t maxOut);
ToolRun RunTool(const std::vector<std::string>& args, int timeoutMs, size_t maxOut);

// Starts the tool as RunTool does (no shell, its limits, only its own
// descriptors) and leaves the reading to the caller: *readFd is its standard
// output, close-on-exec. The caller closes it and reaps the child. -1 when
// the tool could not be started.
pid_t SpawnTool(const ToolCommand& command, int* readFd);

// The argument vector as one line for the log: arguments joined by blanks.
std::string JoinArgs(const std::vector<std::string>& args);
