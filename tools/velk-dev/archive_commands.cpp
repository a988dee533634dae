// velk-dev's archive commands: list the entries of an archive, write one
// entry's bytes to standard output. A password, when one is asked for, is
// read from standard input (--password-stdin), never from the command line.
#include "tools/velk-dev/archive_commands.h"

#include <fmt/core.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "archive/open.h"
#include "archive/read.h"
#include "kit/core/byte_buffer.h"

namespace velk::dev {

namespace {

using archive::ArchiveError;

// Reads one line of standard input the first time it is asked; gives up after.
class StdinPassword final : public archive::PasswordSource {
 public:
  std::optional<archive::Secret> password(const archive::PasswordRequest& request) override {
    if (request.attempt > 1) return std::nullopt;
    archive::Secret line;
    for (int c; (c = std::getchar()) != EOF && c != '\n';) line.push_back(char(c));
    if (line.empty() && std::feof(stdin)) return std::nullopt;
    if (!line.empty() && line.view().back() == '\r') return archive::Secret(line.view().substr(0, line.size() - 1));
    return line;
  }
};

struct Parsed {
  std::vector<std::string> positional;
  std::vector<std::string> nested;  // entries naming archives inside, outermost first
  bool password_stdin = false;
  bool bad = false;
};

Parsed parse(std::span<char*> args) {
  Parsed p;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view s = args[i];
    if (s == "--password-stdin") p.password_stdin = true;
    else if (s == "--nested" && i + 1 < args.size()) p.nested.emplace_back(args[++i]);
    else if (s == "--nested") p.bad = true;
    else p.positional.emplace_back(s);
  }
  return p;
}

int fail(const ArchiveError& e) {
  fmt::print(stderr, "velk-dev: {}\n", e.message());
  return 1;
}

// The archive named on the command line, or the one the --nested entries
// lead to inside it.
Result<archive::Archive, ArchiveError> open_archive(const Parsed& p, archive::ArchiveOptions options = {}) {
  if (p.password_stdin) options.password_source = std::make_shared<StdinPassword>();
  auto a = archive::open_archive_file(p.positional[0], std::move(options));
  for (const std::string& name : p.nested) {
    if (!a) break;
    const auto e = std::find_if(a->entries.begin(), a->entries.end(),
                                [&](const archive::ArchiveEntry& entry) { return entry.name == name; });
    if (e == a->entries.end()) return Err(ArchiveError::not_found(name));
    a = archive::open_nested(*a, e->index);
  }
  return a;
}

const char* kind_name(archive::EntryKind kind) {
  switch (kind) {
    case archive::EntryKind::File: return "file";
    case archive::EntryKind::Directory: return "dir";
    case archive::EntryKind::Symlink: return "link";
    case archive::EntryKind::NoData: return "other";
  }
  return "other";
}

// A name as text that cannot fake a line or drive the terminal: control
// characters (C0, DEL, C1), bidirectional overrides and isolates, and bytes
// that are not UTF-8 come out as \xNN or \u{NNNN}; a backslash doubles.
std::string printable_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size();) {
    const auto b = static_cast<uint8_t>(name[i]);
    size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    uint32_t cp = n == 1 ? b : n == 2 ? b & 0x1F : n == 3 ? b & 0x0F : b & 0x07;
    for (size_t k = 1; k < n; ++k) {
      if (i + k >= name.size() || (static_cast<uint8_t>(name[i + k]) & 0xC0) != 0x80) {
        n = 0;
        break;
      }
      cp = cp << 6 | (static_cast<uint8_t>(name[i + k]) & 0x3F);
    }
    const bool overlong = (n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000);
    if (n == 0 || overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out += fmt::format("\\x{:02X}", b);
      ++i;
      continue;
    }
    const bool control = cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
    const bool bidi = cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
                      (cp >= 0x2066 && cp <= 0x2069);
    if (control && cp < 0x80) out += fmt::format("\\x{:02X}", cp);
    else if (control || bidi) out += fmt::format("\\u{{{:04X}}}", cp);
    else if (cp == '\\') out += "\\\\";
    else out.append(name.substr(i, n));
    i += n;
  }
  return out;
}

}  // namespace

int run_list(std::span<char*> args) {
  const Parsed p = parse(args);
  if (p.positional.size() != 1 || p.bad) {
    fmt::print(stderr, "usage: velk-dev list ARCHIVE [--nested ENTRY]... [--password-stdin]\n");
    return 1;
  }
  // A listing reads no entry: nothing is kept of what opening passes over.
  archive::ArchiveOptions options;
  options.read_ahead_budget = 0;
  auto a = open_archive(p, std::move(options));
  if (!a) return fail(a.error());
  std::string out;
  for (const archive::ArchiveEntry& e : a->entries) {
    out += fmt::format("{}\t{}\t{}\n", e.size.value_or(0), kind_name(e.kind), printable_name(e.name));
    if (out.size() > 65536) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

int run_cat(std::span<char*> args) {
  const Parsed p = parse(args);
  if (p.positional.size() != 2 || p.bad) {
    fmt::print(stderr, "usage: velk-dev cat ARCHIVE NAME [--nested ENTRY]... [--password-stdin]\n");
    return 1;
  }
  auto a = open_archive(p);
  if (!a) return fail(a.error());
  const std::string& name = p.positional[1];
  for (const archive::ArchiveEntry& e : a->entries) {
    if (e.name != name) continue;
    const uint64_t limit = a->source->options().max_entry_size;
    if (e.size && *e.size > limit) return fail(ArchiveError::limit(fmt::format("{} is {} bytes", e.name, *e.size)));
    auto inner = a->backend->open_entry(e);
    if (!inner) return fail(inner.error());
    archive::EntryReader reader(e.size, std::move(*inner), limit);
    ByteBuffer buf(1 << 20);  // written by the reads only
    for (;;) {
      auto got = reader.read(buf);
      if (!got) return fail(archive::error_from_io(std::move(got).error()));
      if (*got == 0) break;
      if (std::fwrite(buf.data(), 1, *got, stdout) != *got) {
        fmt::print(stderr, "velk-dev: write failed\n");
        return 1;
      }
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  return fail(ArchiveError::not_found(name));
}

}  // namespace velk::dev
