// `velk-dev book PATH`: the book a path opens, one line per page in reading
// order ("{index}\t{name}"), or with --page N that page's bytes. A password
// is read from standard input (--password-stdin), never from the command line.
#include "tools/velk-dev/book_commands.h"

#include <fmt/core.h>

#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/core/base/app_messages.h"
#include "app/core/book/archive_book.h"
#include "app/core/book/book_open.h"
#include "app/core/book/password_store.h"
#include "archive/secret.h"

namespace velk::dev {
namespace {

using app::OpenedBook;

// Returning 1 lets a caller write "return fail(...)" and hand the process its exit status in one
// step.
int fail(std::string_view message) {
  fmt::print(stderr, "velk-dev: {}\n", message);
  return 1;
}

int usage() { return fail("usage: velk-dev book PATH [--password-stdin] [--page N]"); }

// Reads up to the newline or the end of input, whichever comes first. A trailing '\r' is dropped,
// so a line piped with "\r\n" gives the same password as one ended by "\n". An empty line and an
// input that is already at its end both come back as an empty secret, not as an error.
archive::Secret read_password_line() {
  archive::Secret line;
  for (int c; (c = std::getchar()) != EOF && c != '\n';) line.push_back(char(c));
  if (!line.empty() && line.view().back() == '\r') return archive::Secret(line.view().substr(0, line.size() - 1));
  return line;
}

// Brings both ways of opening to one result: the book, or a text that run_book prints as it is.
// Standard input is touched only when password_stdin is set.
Result<OpenedBook, std::string> open(const std::string& path, bool password_stdin) {
  if (!password_stdin) {
    auto book = app::open_book_path(path);
    if (!book) return Err(std::move(book).error().message);
    return std::move(book).value();
  }
  // The line is read before the open starts, so with the flag set the command waits for input even
  // if the book turns out to need no password.
  app::PasswordOutcome outcome = app::open_book_with_password(path, read_password_line());
  switch (outcome.kind) {
    case app::PasswordOutcome::Kind::Opened: return std::move(outcome.book);
    case app::PasswordOutcome::Kind::Rejected:
      return Err(std::string(app::app_msg_text(app::AppMsg::ArchiveWrongPassword)));
    // Leaves the switch for the return below, which passes on the outcome's own message.
    case app::PasswordOutcome::Kind::Failed: break;
  }
  return Err(std::move(outcome.message));
}

int write_page(const app::PageSource& page) {
  // bytes is only a view. file and archived own what it points at, so they are declared outside
  // the branches and live until the write is over.
  os::MappedFile file;
  std::span<const uint8_t> bytes;
  app::PageBytes archived;
  if (const auto* f = std::get_if<app::FilePage>(&page)) {
    // Mapped: the bytes go from the page cache to the output, never copied.
    auto mapped = os::MappedFile::open(f->path);
    if (!mapped) return fail(app::os_error_text(f->path, mapped.error()).message);
    file = std::move(mapped).value();
    bytes = file.bytes();
  } else if (const auto* a = std::get_if<app::ArchivePage>(&page)) {
    auto read = app::read_archive_page(*a->book, a->page_index);
    if (!read) return fail(read.error().message);
    archived = std::move(read).value();
    bytes = archived.bytes();
  }
  // An empty page skips the write and still counts as success, provided the flush works.
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size())
    return fail("can't write the page");
  // fwrite may leave data in stdio's buffer, so a full disk or a closed pipe can show up only
  // here. The flush therefore decides the exit status.
  return std::fflush(stdout) == 0 ? 0 : fail("can't write the page");
}

}  // namespace

int run_book(std::span<char*> args) {
  std::vector<std::string> positional;
  bool password_stdin = false;
  std::optional<uint64_t> page;
  // Options and the path may come in any order. A "--page" with nothing after it lands among the
  // positionals, so together with a path it makes two and ends in the usage text.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view a = args[i];
    if (a == "--password-stdin") {
      password_stdin = true;
    } else if (a == "--page" && i + 1 < args.size()) {
      const std::string_view n = args[++i];
      uint64_t v = 0;
      const auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), v);
      // The whole argument has to be digits: "12" passes, while "12x", "-1", an empty string and a
      // number too large for 64 bits all end in the usage text.
      if (ec != std::errc() || end != n.data() + n.size()) return usage();
      page = v;
    } else {
      positional.emplace_back(a);
    }
  }
  if (positional.size() != 1) return usage();
  auto book = open(positional[0], password_stdin);
  if (!book) return fail(book.error());
  if (page) {
    // Pages count from 0, as in the listing below: a book of 10 pages takes 0 to 9, and 10 gets
    // this message.
    if (*page >= book->pages.size()) return fail(fmt::format("the book has {} pages", book->pages.size()));
    return write_page(book->pages[*page]);
  }
  std::string out;
  for (size_t i = 0; i < book->pages.size(); ++i) out += fmt::format("{}\t{}\n", i, app::page_file_name(book->pages[i]));
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

}  // namespace velk::dev
