// Inside the 7z reader: the container reader (signature header, the header
// and its packed or encrypted form, folders and their coders) and the folder
// decoder that turns one folder's packed streams back into its files' bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive.h"

namespace velk::archive::sevenzip {

inline constexpr uint8_t kSignature[6] = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C};
inline constexpr uint8_t kAesId[4] = {0x06, 0xF1, 0x07, 0x01};

// What the container reader fails with.
struct Error {
  enum class Kind : uint8_t { Checksum, BadPassword, Io, Unsupported, PasswordRequired, Other };
  Kind kind = Kind::Other;
  std::string text;  // Unsupported: the method's name; Other: the reader's own text
  IoError io;        // Io

  static Error checksum(std::string what) { return {Kind::Checksum, std::move(what), {}}; }
  static Error bad_password() { return {Kind::BadPassword, {}, {}}; }
  static Error from_io(IoError e) { return {Kind::Io, {}, std::move(e)}; }
  static Error unsupported(std::string method) { return {Kind::Unsupported, std::move(method), {}}; }
  static Error password_required() { return {Kind::PasswordRequired, {}, {}}; }
  static Error other(std::string text) { return {Kind::Other, std::move(text), {}}; }
};

struct Coder {
  std::vector<uint8_t> id;  // 1 to 15 bytes
  uint32_t inputs = 1;      // packed side
  uint32_t outputs = 1;
  std::vector<uint8_t> props;
};

struct Folder {
  std::vector<Coder> coders;
  std::vector<std::pair<uint32_t, uint32_t>> bind_pairs;  // (input index, output index)
  std::vector<uint32_t> packed_inputs;  // the input fed by each packed stream, in order
  uint64_t first_pack = 0;              // index of its first packed stream
  std::vector<uint64_t> unpack_sizes;   // one per output stream
  std::optional<uint32_t> crc;
  uint32_t main_output = 0;  // the output no bind pair consumes
  uint64_t packed_total = 0;
  uint64_t first_file = 0;  // [first_file, end_file): the files it holds
  uint64_t end_file = 0;
  uint64_t files_with_data = 0;

  uint64_t unpack_size() const { return unpack_sizes.empty() ? 0 : unpack_sizes[main_output]; }
  bool encrypted() const;
};

struct File {
  std::u16string name;
  bool has_data = false;
  bool directory = false;
  bool anti = false;
  uint64_t size = 0;
  uint64_t compressed = 0;  // the folder's packed size on its first file
  std::optional<uint32_t> crc;
  uint64_t created = 0;  // Windows file times; 0 unset
  uint64_t modified = 0;
  uint64_t accessed = 0;
  std::optional<uint32_t> attributes;
  std::optional<uint32_t> folder;
};

struct Description {
  std::vector<uint64_t> pack_offsets;  // absolute, in the source
  std::vector<uint64_t> pack_sizes;
  std::vector<Folder> folders;
  std::vector<File> files;
};

// The caller's limits: entries, the largest header or dictionary or model.
struct Limits {
  uint64_t max_entries = 10'000'000;
  uint64_t max_memory = uint64_t(4) << 30;  // one dictionary, model or unpacked header
};

// Derived AES keys, kept because the derivation is slow on purpose and every
// folder of an archive repeats it. Keys are wiped when dropped.
class KeyCache {
 public:
  std::optional<SecretBytes> find(std::span<const uint8_t> salt, uint32_t power, const Secret16& password);
  void add(std::span<const uint8_t> salt, uint32_t power, const Secret16& password, const SecretBytes& key);

 private:
  struct Item {
    std::vector<uint8_t> salt;
    uint32_t power;
    Secret16 password;
    SecretBytes key;
  };
  std::mutex lock_;
  std::vector<Item> items_;
};

// Reads the signature header and the header behind it (unpacking and
// decrypting an encoded header with `password`; empty = none).
Result<Description, Error> read_header(const std::shared_ptr<const SourceReader>& source, const Secret& password,
                                       const Limits& limits, KeyCache* keys);

// A reader of one folder's unpacked bytes: its files' data one after the
// other. `threads` caps the decoding threads of the folder.
Result<std::unique_ptr<ReadStream>, Error> open_folder(std::shared_ptr<const SourceReader> source,
                                                       const Description& description, size_t folder,
                                                       const Secret& password, const Limits& limits,
                                                       unsigned threads, KeyCache* keys);

// The upper-case name of a method id, or nothing for an id not known.
std::optional<std::string_view> method_name(std::span<const uint8_t> id);

// The folder's method names in decoding order, joined with blanks.
std::string folder_methods(const Folder& folder);

// The AES coder over `in`: its properties give the rounds, salt and IV.
Result<std::unique_ptr<ReadStream>, Error> aes_coder(std::span<const uint8_t> props, std::unique_ptr<ReadStream> in,
                                                     const Secret& password, KeyCache* keys);

// The 7z key: SHA-256 over 2^power rounds of salt, UTF-16LE password and a
// round counter (power 63: salt and password as they are).
SecretBytes derive_key(std::span<const uint8_t> salt, uint32_t power, const Secret16& password);

}  // namespace velk::archive::sevenzip
