// The books of make_book_fixtures.sh, and a scratch folder for tests that
// change files.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/core/book/page_source.h"

#include "kit/core/os.h"

namespace velk::app::testing {

// A file of the fixture folder named by the environment variable.
inline std::string fixture_in(const char* variable, const std::string& name) {
  const char* dir = std::getenv(variable);
  if (!dir) {
    ADD_FAILURE() << variable << " is not set";
    return name;
  }
  return std::string(dir) + "/" + name;
}
inline std::string book_fixture(const std::string& name) { return fixture_in("VELK_FIXTURES_APP_BOOKS", name); }
// The pictures of make_loader_fixtures.sh.
inline std::string loader_fixture(const std::string& name) { return fixture_in("VELK_FIXTURES_APP_LOADER", name); }

// The file names of a book's pages, in order.
inline std::vector<std::string> page_names(const std::vector<PageSource>& pages) {
  std::vector<std::string> out;
  for (const PageSource& p : pages) out.push_back(page_file_name(p));
  return out;
}
inline std::vector<std::string> page_names(const OpenedBook& book) { return page_names(book.pages); }

// A fresh folder under the temporary folder, removed with its files.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& name)
      : dir_(os::temp_dir() + "/velk-" + name + "-" + std::to_string(os::process_id())) {
    run("rm -rf '" + dir_ + "' && mkdir -p '" + dir_ + "'");
  }
  ~ScratchFolder() { run("rm -rf '" + dir_ + "'"); }
  const std::string& path() const { return dir_; }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  // Runs shell commands inside the folder.
  bool run_here(const std::string& commands) const { return run("cd '" + dir_ + "' && (" + commands + ")"); }

 private:
  static bool run(const std::string& command) { return std::system(command.c_str()) == 0; }
  std::string dir_;
};

// What `work` answers in a child process, and how far the child's peak
// resident size rose over its start, in MiB.
struct ChildRun {
  std::string answer;
  int64_t peak_growth_mib = -1;
};

inline ChildRun run_in_child(const std::function<std::string()>& work) {
  int fds[2];
  if (::pipe(fds) != 0) return {"no pipe"};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    std::string text = work();
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    text = std::to_string((after.ru_maxrss - before.ru_maxrss) / 1024) + "\n" + text;
    (void)!::write(fds[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string text;
  char buf[512];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  const size_t lf = text.find('\n');
  if (!WIFEXITED(status) || lf == std::string::npos) return {"the child ended without an answer"};
  return {text.substr(lf + 1), std::stoll(text.substr(0, lf))};
}

}  // namespace velk::app::testing
