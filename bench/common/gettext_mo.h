// A GNU gettext .mo catalogue written from (msgid, msgstr) pairs, for the
// benchmarks that race our message catalogues against dgettext.
#pragma once

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace velk::bench {

// Header, two (length, offset) tables sorted by msgid, then the
// NUL-terminated strings.
inline void write_mo(const std::string& path, std::vector<std::pair<std::string, std::string>> entries) {
  std::sort(entries.begin(), entries.end());
  const uint32_t n = static_cast<uint32_t>(entries.size());
  const uint32_t originals = 28, translations = originals + 8 * n;
  uint32_t at = translations + 8 * n;
  std::vector<uint32_t> header = {0x950412de, 0, n, originals, translations, 0, at};
  std::vector<uint32_t> table;
  std::string strings;
  for (int pass = 0; pass < 2; ++pass)
    for (const auto& e : entries) {
      const std::string& s = pass == 0 ? e.first : e.second;
      table.push_back(static_cast<uint32_t>(s.size()));
      table.push_back(at + static_cast<uint32_t>(strings.size()));
      strings += s;
      strings.push_back('\0');
    }
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size() * 4));
  out.write(reinterpret_cast<const char*>(table.data()), static_cast<std::streamsize>(table.size() * 4));
  out.write(strings.data(), static_cast<std::streamsize>(strings.size()));
}

}  // namespace velk::bench
