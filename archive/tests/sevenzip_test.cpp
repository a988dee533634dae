#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "archive/crc32.h"
#include "archive/internal/sevenzip_internal.h"
#include "archive/tests/test_files.h"
#include "kit/core/utf.h"

namespace velk::archive {
namespace {

using Bytes = std::vector<uint8_t>;

std::string fx(const std::string& name) {
  const char* dir = std::getenv("VELK_FIXTURES_SEVENZIP_FIXTURES");
  return std::string(dir ? dir : "fixtures-not-made") + "/" + name;
}

std::shared_ptr<const SourceReader> source_of(const Bytes& bytes) { return SourceReader::memory(bytes); }

// Every file of every folder, decoded by the container reader alone.
std::map<std::string, Bytes> decode_all(const std::string& path, const std::string& password = "") {
  const Bytes bytes = test::read_all(path);
  EXPECT_FALSE(bytes.empty()) << path;
  auto source = source_of(bytes);
  sevenzip::KeyCache keys;
  auto d = sevenzip::read_header(source, Secret(password), {}, &keys);
  EXPECT_TRUE(d.ok()) << path << ": " << (d ? "" : d.error().text);
  std::map<std::string, Bytes> out;
  if (!d) return out;
  for (size_t f = 0; f < d->folders.size(); ++f) {
    auto stream = sevenzip::open_folder(source, *d, f, Secret(password), {}, 1, &keys);
    EXPECT_TRUE(stream.ok()) << path << " folder " << f << ": " << (stream ? "" : stream.error().text);
    if (!stream) continue;
    for (uint64_t i = d->folders[f].first_file; i < d->folders[f].end_file; ++i) {
      const auto& file = d->files[i];
      if (!file.has_data || file.folder != f) continue;
      Bytes data(file.size);
      size_t done = 0;
      while (done < data.size()) {
        auto got = (*stream)->read(std::span<uint8_t>(data).subspan(done));
        EXPECT_TRUE(got.ok()) << path << ": " << (got ? "" : got.error().text());
        if (!got || *got == 0) break;
        done += *got;
      }
      EXPECT_EQ(done, data.size());
      if (file.crc) EXPECT_EQ(crc32(data), *file.crc) << path << " " << utf16_to_utf8(file.name);
      out[utf16_to_utf8(file.name)] = std::move(data);
    }
  }
  return out;
}

TEST(SevenZipContainer, EveryCoderDecodesToTheSourceFiles) {
  struct Case {
    const char* archive;
    const char* password;
    const char* file;  // a file it holds, under src/
  };
  const Case cases[] = {
      {"solid.7z", "", "book/notes.txt"},          {"nonsolid.7z", "", "book/pages/002.jpg"},
      {"data_pw.7z", "data-pass", "book/notes.txt"}, {"header_pw.7z", "head-pass", "book/pages/001.jpg"},
      {"ppmd.7z", "", "book/notes.txt"},           {"bcj2.7z", "", "program.exe"},
      {"bcj.7z", "", "program.exe"},               {"delta.7z", "", "samples.raw"},
      {"arm64.7z", "", "samples.raw"},             {"deflate.7z", "", "book/notes.txt"},
      {"bzip2.7z", "", "book/notes.txt"},          {"deflate64.7z", "", "book/notes.txt"},
      {"copy.7z", "", "book/pages/001.jpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive);
    const auto files = decode_all(fx(c.archive), c.password);
    ASSERT_TRUE(files.count(c.file)) << c.file;
    EXPECT_EQ(files.at(c.file), test::read_all(fx(std::string("src/") + c.file)));
  }
}

}  // namespace
}  // namespace velk::archive
