// Helpers of the hostile-input tests: a run of the program with a deadline (a hang shows as a
// failure instead of stopping the suite), the settings of its store, and the files it left.
#pragma once
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/win/registry.h"
#include "tests/app/temp_tree.h"

namespace hostile {

inline std::string fixture(const char* name) { return std::string(RVX_HOSTILE_FIXTURES) + "/" + name; }
inline std::string convertFixture(const char* name) { return std::string(RVX_CONVERT_FIXTURES) + "/" + name; }

struct RunResult {
  int status = -1;  // exit status; -1 killed by a signal; -2 did not end before the deadline
  std::string out, err;
};

// Runs the program; one that has not ended after `deadline` seconds is killed and reported as
// not ending (-2). The deadline only catches hangs: it is far above any normal run.
inline RunResult runProgram(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                      int deadline = 300) {
  RunResult r;
  int outPipe[2], errPipe[2];
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0) return r;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    close(outPipe[0]);
    close(errPipe[0]);
    for (auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    std::string program = std::string(RVX_BIN_DIR) + "/rvx";
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(outPipe[1]);
  close(errPipe[1]);
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(deadline);
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  int open = 2;
  bool killed = false;
  while (open > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      kill(pid, SIGKILL);
      killed = true;
      break;
    }
    if (poll(fds, 2, (int)std::min<long long>(left, 1000)) < 0) break;
    for (int i = 0; i < 2; i++) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buf[4096];
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        open--;
      } else {
        (i == 0 ? r.out : r.err).append(buf, (size_t)n);
      }
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) close(f.fd);
  int st = 0;
  waitpid(pid, &st, 0);
  r.status = killed ? -2 : WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

inline std::set<std::string> filesIn(const std::string& dir) {
  std::set<std::string> out;
  std::error_code ec;
  for (auto& e : std::filesystem::directory_iterator(dir, ec)) out.insert(e.path().filename().string());
  return out;
}

// A tree with an input and an output folder, a settings store and a private temporary folder.
class Tree : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.dir("in");
    tree.dir("out");
    tree.dir("tmp");
  }
  void setting(const char* name, uint32_t value) {
    withStore([&] { RegSetDword(kKey, name, value); });
  }
  void settingText(const char* name, const char* text) {
    withStore([&] { RegSetString(kKey, name, text); });
  }
  std::map<std::string, std::string> env() const {
    return {{"RVX_REGISTRY", tree.at("registry.ini")}, {"XDG_RUNTIME_DIR", tree.path()}, {"TMPDIR", tree.at("tmp")}};
  }
  RunResult run(const std::vector<std::string>& args, int deadline = 300) { return runProgram(args, env(), deadline); }
  // The output folder holds exactly these names.
  void expectOutputs(const std::set<std::string>& names) { EXPECT_EQ(filesIn(tree.at("out")), names); }

  TempTree tree;

 private:
  static constexpr const char* kKey = "software\\QuorvaneSoftware\\RastellePro\\Settings";
  template <class Fn>
  void withStore(Fn fn) {
    std::string saved = getenv("RVX_REGISTRY") ? getenv("RVX_REGISTRY") : "";
    setenv("RVX_REGISTRY", tree.at("registry.ini").c_str(), 1);
    RegCreateKey(kKey);
    fn();
    setenv("RVX_REGISTRY", saved.c_str(), 1);
  }
};

}  // namespace hostile
