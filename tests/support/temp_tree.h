// Test helpers: a temporary folder removed at the end, files in it, and running a program.
#pragma once
#include <map>
#include <string>
#include <vector>

class TempTree {
 public:
  TempTree();
  ~TempTree();
  const std::string& path() const { return root_; }
  std::string at(const std::string& rel) const { return root_ + "/" + rel; }
  void file(const std::string& rel, const std::string& content = "x") const;
  void dir(const std::string& rel) const;
  std::string read(const std::string& rel) const;
  bool exists(const std::string& rel) const;

 private:
  std::string root_;
};

struct ProcessResult {
  int status = -1;  // exit status; -1 when it did not exit normally; -2 when stopped at the time limit
  int signal = 0;   // the signal that ended it, if one did
  std::string out;
  std::string err;
};

// How a run is watched beyond reading what it writes.
struct RunOptions {
  // Seconds after which a run still going is killed and reported with status -2 (0: none). A
  // limit only catches hangs: it is set far above any normal run.
  int timeLimit = 0;
  // Once standard output holds this text, `signal` is sent to the program `signalDelayMs`
  // later (nothing when empty).
  std::string signalOn;
  int signal = 0;
  int signalDelayMs = 0;
};

// Waits up to `seconds` for the process to have ended, or to be a zombie left to init; true when
// it has.
bool WaitProcessGone(int pid, int seconds);

// What a shell command prints on standard output; empty when it cannot be run.
std::string CommandOutput(const std::string& command);

// Runs the program with the arguments and extra environment variables (others inherited).
ProcessResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env, const RunOptions& options = {});
