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
  int status = -1;  // exit status, or -1 when it did not exit normally
  std::string out;
  std::string err;
};

// Runs the program with the arguments and extra environment variables (others inherited).
ProcessResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env);
