// The 7z header: the signature header, the header behind it (packed and
// encrypted headers are unpacked through the folder decoder first), the
// streams (packed streams, folders with their coders, substreams) and the
// file properties.
#include <fmt/core.h>

#include <algorithm>
#include <cstring>

#include "archive/crc32.h"
#include "archive/internal/sevenzip_internal.h"
#include "kit/core/byte_reader.h"

namespace velk::archive::sevenzip {
namespace {

// One-byte property tags. The readers below take a tag, then decide what its payload means; kEnd
// closes a list of properties, so a zero where a tag is expected ends that list. A reader that
// meets a tag it has no use for either steps over its sized payload or reports damage, depending
// on the place.
enum : uint8_t {
  kEnd = 0x00,
  kHeader = 0x01,
  kArchiveProperties = 0x02,
  kAdditionalStreamsInfo = 0x03,
  kMainStreamsInfo = 0x04,
  kFilesInfo = 0x05,
  kPackInfo = 0x06,
  kUnpackInfo = 0x07,
  kSubStreamsInfo = 0x08,
  kSize = 0x09,
  kCrc = 0x0A,
  kFolder = 0x0B,
  kCodersUnpackSize = 0x0C,
  kNumUnpackStream = 0x0D,
  kEmptyStream = 0x0E,
  kEmptyFile = 0x0F,
  kAnti = 0x10,
  kName = 0x11,
  kCTime = 0x12,
  kATime = 0x13,
  kMTime = 0x14,
  kWinAttributes = 0x15,
  kEncodedHeader = 0x17,
};

// Coders and streams in one folder: more is not a 7z folder any writer makes.
constexpr uint64_t kMaxCoders = 64;
constexpr uint64_t kMaxStreams = 64;
// Headers packed inside headers: writers use one level.
constexpr int kMaxHeaderLevels = 4;

Error damaged(std::string text) { return Error::other(std::move(text)); }

// The header's reads: a failure of any read is kept and reported once.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> bytes) : r_(bytes) {}

  // Loops may run several reads and ask this once at the end; values read before that check must
  // not be used as sizes or indexes.
  bool ok() const { return r_.ok(); }
  size_t remaining() const { return r_.remaining(); }
  uint8_t byte() { return r_.u8(); }
  uint32_t u32() { return r_.u32le(); }
  uint64_t u64() { return r_.u64le(); }
  std::optional<std::span<const uint8_t>> take(size_t n) { return r_.take(n); }
  // The comparison is made in 64 bits before the cast, so a huge size cannot be cut down to a
  // small one where size_t is narrower.
  bool skip(uint64_t n) { return n <= r_.remaining() && r_.skip(size_t(n)); }

  // The 7z number: the high bits of the first byte say how many bytes follow.
  uint64_t number() {
    const uint8_t first = r_.u8();
    uint8_t mask = 0x80;
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i) {
      // The bits of the first byte below the terminating zero bit are the highest bits of the
      // value; the bytes that follow are little-endian. For 0x81 0x23, the top bit is set, so 0x23
      // is read; the next bit is clear, so the remaining 0x01 goes above it, giving 0x123, or 291.
      if ((first & mask) == 0) return value | (uint64_t(first & (mask - 1)) << (8 * i));
      value |= uint64_t(r_.u8()) << (8 * i);
      mask >>= 1;
    }
    // Reached only with a first byte of 0xFF: eight bytes followed and the first adds no bits of
    // its own.
    return value;
  }
  // A count that cannot exceed `most`; past it the reader fails.
  Result<uint64_t, Error> count(uint64_t most, std::string_view what) {
    // Counts come from the file and go on to size vectors and loops, so callers pass a limit taken
    // from the bytes left or a fixed cap.
    const uint64_t n = number();
    if (!ok()) return Err(damaged("the header ends early"));
    if (n > most) return Err(damaged(fmt::format("{} {} in the header", n, what)));
    return n;
  }

 private:
  ByteReader r_;
};

Error early() { return damaged("the header ends early"); }

// A vector of `n` flags, the first in the top bit of the first byte.
Result<std::vector<bool>, Error> read_bits(Reader& r, uint64_t n) {
  // Checked before the vector is made, so the flags must really be present in the header. Ten
  // flags need two bytes; 0xA0 0x40 sets flags 0, 2 and 9.
  if ((n + 7) / 8 > r.remaining()) return Err(early());
  std::vector<bool> bits(n);
  uint8_t b = 0;
  for (uint64_t i = 0; i < n; ++i) {
    if (i % 8 == 0) b = r.byte();
    bits[i] = (b & (0x80 >> (i % 8))) != 0;
  }
  return bits;
}

// An "all defined" byte, else a bit vector.
Result<std::vector<bool>, Error> read_defined(Reader& r, uint64_t n) {
  const uint8_t all = r.byte();
  if (!r.ok()) return Err(early());
  // A nonzero byte stands for n set flags and no bit vector follows it.
  if (all != 0) return std::vector<bool>(n, true);
  return read_bits(r, n);
}

// Reads CRCs for `n` items. The result has `n` entries, but the header holds four bytes only for
// the defined ones; the others stay empty.
Result<std::vector<std::optional<uint32_t>>, Error> read_digests(Reader& r, uint64_t n) {
  auto defined = read_defined(r, n);
  if (!defined) return Err(std::move(defined).error());
  // The division keeps the test free of overflow, and it runs before the output vector is
  // allocated.
  if (uint64_t(std::count(defined->begin(), defined->end(), true)) > r.remaining() / 4) return Err(early());
  std::vector<std::optional<uint32_t>> out(n);
  for (uint64_t i = 0; i < n; ++i)
    if ((*defined)[i]) out[i] = r.u32();
  if (!r.ok()) return Err(early());
  return out;
}

// Steps over a property whose tag has been read: a size as a 7z number, then that many bytes.
Result<void, Error> skip_data(Reader& r) {
  const uint64_t size = r.number();
  if (!r.ok() || !r.skip(size)) return Err(early());
  return {};
}

// The properties from `type` (already read) up to kEnd: the digests of `n`
// items when a kCrc property is among them (the last one), none otherwise;
// the others are skipped.
Result<std::vector<std::optional<uint32_t>>, Error> digests_to_end(Reader& r, uint64_t n, uint8_t type) {
  // Without a kCrc property this stays empty rather than holding `n` empty entries, so callers
  // must go by its size and not by `n`.
  std::vector<std::optional<uint32_t>> digests;
  for (;;) {
    if (!r.ok()) return Err(early());
    if (type == kEnd) return digests;
    if (type == kCrc) {
      auto d = read_digests(r, n);
      if (!d) return Err(std::move(d).error());
      digests = std::move(*d);
    } else {
      VELK_TRY(skip_data(r));
    }
    type = r.byte();
  }
}

// Skips properties up to `id`.
Result<void, Error> wait_for(Reader& r, uint8_t id) {
  for (;;) {
    const uint8_t type = r.byte();
    if (!r.ok()) return Err(early());
    // The reader now stands at the first byte of the payload, which the caller reads itself.
    // Meeting kEnd first means the list closed without the property.
    if (type == id) return {};
    if (type == kEnd) return Err(damaged(fmt::format("property {} missing", id)));
    VELK_TRY(skip_data(r));
  }
}

// Adds without wrapping; on overflow it returns false and leaves `out` alone. The operands are
// taken by value, so `out` may be the variable that was passed as `a`, as the running sums below
// do.
bool checked_add(uint64_t a, uint64_t b, uint64_t& out) {
  if (a > UINT64_MAX - b) return false;
  out = a + b;
  return true;
}

// Reads one folder in its stored order: the coders, the bind pairs that join an input to an
// output, then the inputs fed from packed streams. Inputs and outputs are numbered across the
// whole folder, coder after coder. With 7 inputs and 4 outputs there are 3 bind pairs, and the 4
// inputs left over take packed streams.
Result<Folder, Error> read_folder(Reader& r) {
  Folder f;
  auto num_coders = r.count(kMaxCoders, "coders");
  if (!num_coders) return Err(std::move(num_coders).error());
  if (*num_coders == 0) return Err(damaged("a folder without coders"));
  uint64_t total_in = 0, total_out = 0;
  for (uint64_t i = 0; i < *num_coders; ++i) {
    const uint8_t flags = r.byte();
    if (!r.ok()) return Err(early());
    if (flags & 0x80) return Err(damaged("a coder with alternative methods"));
    Coder c;
    // The low four bits of the flags give the length of the method id, 0 to 15 bytes.
    auto id = r.take(flags & 0x0F);
    if (!id) return Err(early());
    c.id.assign(id->begin(), id->end());
    // Only a coder with this bit states its stream counts; otherwise the defaults of Coder stand.
    if (flags & 0x10) {
      auto in = r.count(kMaxStreams, "coder inputs");
      if (!in) return Err(std::move(in).error());
      auto out = r.count(kMaxStreams, "coder outputs");
      if (!out) return Err(std::move(out).error());
      c.inputs = uint32_t(*in);
      c.outputs = uint32_t(*out);
    }
    if (flags & 0x20) {
      auto size = r.count(r.remaining(), "property bytes");
      if (!size) return Err(std::move(size).error());
      auto props = r.take(size_t(*size));
      if (!props) return Err(early());
      c.props.assign(props->begin(), props->end());
    }
    total_in += c.inputs;
    total_out += c.outputs;
    // The cap holds for the folder's sums, not just for one coder. It bounds the vectors below and
    // lets stream indexes fit in 32 bits.
    if (total_in > kMaxStreams || total_out > kMaxStreams) return Err(damaged("too many streams in a folder"));
    f.coders.push_back(std::move(c));
  }
  if (total_out == 0) return Err(damaged("a folder without outputs"));
  // One output is left unbound: it carries the folder's unpacked data.
  const uint64_t num_binds = total_out - 1;
  // Keeps the unsigned subtraction for num_packed from wrapping.
  if (total_in < num_binds) return Err(damaged("a folder's streams do not add up"));
  std::vector<bool> in_used(total_in), out_used(total_out);
  for (uint64_t i = 0; i < num_binds; ++i) {
    const uint64_t in = r.number();
    const uint64_t out = r.number();
    if (!r.ok()) return Err(early());
    // No input or output may be bound twice. That is what makes exactly one output and num_packed
    // inputs remain unused after this loop.
    if (in >= total_in || out >= total_out || in_used[in] || out_used[out])
      return Err(damaged("a folder's bind pairs are inconsistent"));
    in_used[in] = out_used[out] = true;
    f.bind_pairs.emplace_back(uint32_t(in), uint32_t(out));
  }
  const uint64_t num_packed = total_in - num_binds;
  if (num_packed == 0) return Err(damaged("a folder without packed streams"));
  // A single packed stream has no index in the header; it belongs to the one input no bind pair
  // took. Reading a number here would consume the next folder's bytes.
  if (num_packed == 1) {
    for (uint64_t i = 0; i < total_in; ++i)
      if (!in_used[i]) {
        f.packed_inputs.push_back(uint32_t(i));
        in_used[i] = true;
        break;
      }
  } else {
    for (uint64_t i = 0; i < num_packed; ++i) {
      const uint64_t in = r.number();
      if (!r.ok()) return Err(early());
      if (in >= total_in || in_used[in]) return Err(damaged("a folder's packed streams are inconsistent"));
      in_used[in] = true;
      f.packed_inputs.push_back(uint32_t(in));
    }
  }
  // Exactly one output is still unused, because total_out - 1 different ones were marked above.
  for (uint64_t i = 0; i < total_out; ++i)
    if (!out_used[i]) f.main_output = uint32_t(i);
  return f;
}

// Streams as the header lists them, before they are placed in the file. sub_sizes and sub_crcs are
// flat lists over the folders in order, and sub_counts cuts them up: counts of 2, 0 and 1 give
// entries 0 and 1 to folder 0, none to folder 1 and entry 2 to folder 2.
struct Streams {
  // Counted from the end of the 32-byte signature header, not from the start of the file;
  // place_streams adds the 32.
  uint64_t pack_pos = 0;
  std::vector<uint64_t> pack_sizes;
  std::vector<Folder> folders;
  // Per folder: its substreams' sizes and CRCs.
  std::vector<uint64_t> sub_counts;
  std::vector<uint64_t> sub_sizes;
  std::vector<std::optional<uint32_t>> sub_crcs;
};

Result<void, Error> read_pack_info(Reader& r, Streams& s) {
  s.pack_pos = r.number();
  // Each size takes a byte at least.
  auto n = r.count(r.remaining(), "packed streams");
  if (!n) return Err(std::move(n).error());
  VELK_TRY(wait_for(r, kSize));
  for (uint64_t i = 0; i < *n; ++i) {
    s.pack_sizes.push_back(r.number());
    if (!r.ok()) return Err(early());
  }
  // The digests of the packed streams are read to get past them and to reach kEnd; they are not
  // kept.
  auto digests = digests_to_end(r, *n, r.byte());
  if (!digests) return Err(std::move(digests).error());
  return {};
}

// Reads the folders, then the sizes and CRCs of what they unpack to. The packed sizes must have
// been read before, since folders claim their packed streams from that list.
Result<void, Error> read_unpack_info(Reader& r, Streams& s) {
  VELK_TRY(wait_for(r, kFolder));
  auto n = r.count(r.remaining(), "folders");
  if (!n) return Err(std::move(n).error());
  if (r.byte() != 0) return Err(damaged("folders stored elsewhere"));
  uint64_t next_pack = 0;
  for (uint64_t i = 0; i < *n; ++i) {
    auto f = read_folder(r);
    if (!f) return Err(std::move(f).error());
    // Folders take consecutive runs of packed streams. If the first folder uses 4 and the second
    // 1, they start at 0 and 4. The bound below must be tested before pack_sizes is indexed.
    f->first_pack = next_pack;
    next_pack += f->packed_inputs.size();
    if (next_pack > s.pack_sizes.size()) return Err(damaged("folders use more packed streams than there are"));
    for (size_t k = 0; k < f->packed_inputs.size(); ++k)
      if (!checked_add(f->packed_total, s.pack_sizes[f->first_pack + k], f->packed_total))
        return Err(damaged("packed sizes overflow"));
    s.folders.push_back(std::move(*f));
  }
  VELK_TRY(wait_for(r, kCodersUnpackSize));
  // The sizes follow after the last folder description, one for each coder output, in folder order
  // and then coder order. Hence a second pass over the folders.
  for (auto& f : s.folders) {
    size_t outputs = 0;
    for (const auto& c : f.coders) outputs += c.outputs;
    f.unpack_sizes.resize(outputs);
    for (auto& size : f.unpack_sizes) size = r.number();
  }
  if (!r.ok()) return Err(early());
  auto digests = digests_to_end(r, *n, r.byte());
  if (!digests) return Err(std::move(digests).error());
  // Runs zero times when the header gave no CRCs, which leaves the folders without one.
  for (size_t i = 0; i < digests->size(); ++i) s.folders[i].crc = (*digests)[i];
  return {};
}

// Splits the unpacked data of the folders into substreams. It relies on the folders, their unpack
// sizes and their CRCs being in place already.
Result<void, Error> read_substreams(Reader& r, Streams& s, const Limits& limits) {
  // A folder holds one substream unless kNumUnpackStream says otherwise.
  s.sub_counts.assign(s.folders.size(), 1);
  uint8_t type = r.byte();
  uint64_t total = s.folders.size();
  if (type == kNumUnpackStream) {
    total = 0;
    for (auto& count : s.sub_counts) {
      count = r.number();
      // Every substream after a folder's first has a size in the header.
      if (!r.ok() || count > limits.max_entries || (count > 1 && count - 1 > r.remaining()))
        return Err(damaged("substream counts"));
      total += count;
      if (total > limits.max_entries) return Err(damaged("substream counts"));
    }
    type = r.byte();
  }
  // Steps over other properties, stopping at the tags that the code below handles itself.
  while (r.ok() && type != kSize && type != kCrc && type != kEnd) {
    VELK_TRY(skip_data(r));
    type = r.byte();
  }
  if (!r.ok()) return Err(early());
  s.sub_sizes.reserve(total);
  for (size_t f = 0; f < s.folders.size(); ++f) {
    const uint64_t count = s.sub_counts[f];
    if (count == 0) continue;
    const uint64_t folder_size = s.folders[f].unpack_size();
    uint64_t sum = 0;
    if (count > 1) {
      if (type != kSize) return Err(damaged("substream sizes missing"));
      for (uint64_t i = 1; i < count; ++i) {
        const uint64_t size = r.number();
        if (!r.ok()) return Err(early());
        // Testing the running sum at each step also guarantees that the subtraction for the last
        // substream cannot wrap.
        if (!checked_add(sum, size, sum) || sum > folder_size) return Err(damaged("substream sizes"));
        s.sub_sizes.push_back(size);
      }
    }
    // The last size of a folder is not stored but is what the others leave. In a folder of 100
    // bytes with 3 substreams and stored sizes 30 and 50, the last gets 20. A lone substream gets
    // the whole folder.
    s.sub_sizes.push_back(folder_size - sum);
  }
  // When sizes were read, the tag after them is still to come; otherwise `type` already holds the
  // CRC or end tag.
  if (type == kSize) type = r.byte();

  // CRCs: a folder with one substream and a CRC of its own needs none.
  uint64_t unknown = 0;
  for (size_t f = 0; f < s.folders.size(); ++f)
    if (!(s.sub_counts[f] == 1 && s.folders[f].crc)) unknown += s.sub_counts[f];
  // The digests are numbered over the substreams without a known CRC only. With one
  // single-substream folder that has its own CRC and another folder of 3, the header lists 3
  // digests.
  auto found = digests_to_end(r, unknown, type);
  if (!found) return Err(std::move(found).error());
  const std::vector<std::optional<uint32_t>> digests = std::move(*found);
  s.sub_crcs.clear();
  s.sub_crcs.reserve(total);
  size_t next = 0;
  // Merges the folder CRCs with the listed digests in the same order as sub_sizes, so that one
  // index serves both lists.
  for (size_t f = 0; f < s.folders.size(); ++f) {
    if (s.sub_counts[f] == 1 && s.folders[f].crc) {
      s.sub_crcs.push_back(s.folders[f].crc);
      continue;
    }
    for (uint64_t i = 0; i < s.sub_counts[f]; ++i)
      s.sub_crcs.push_back(next < digests.size() ? digests[next++] : std::nullopt);
  }
  return {};
}

// Runs the section readers until kEnd. They consume their own closing kEnd, so the one seen here
// closes the whole streams block.
Result<Streams, Error> read_streams(Reader& r, const Limits& limits) {
  Streams s;
  bool have_substreams = false;
  for (;;) {
    const uint8_t type = r.byte();
    if (!r.ok()) return Err(early());
    if (type == kEnd) break;
    if (type == kPackInfo) {
      VELK_TRY(read_pack_info(r, s));
    } else if (type == kUnpackInfo) {
      VELK_TRY(read_unpack_info(r, s));
    } else if (type == kSubStreamsInfo) {
      VELK_TRY(read_substreams(r, s, limits));
      have_substreams = true;
    } else {
      return Err(damaged(fmt::format("property {} in the streams", type)));
    }
  }
  // Without a substreams section, a folder is one substream with the folder's own size and CRC.
  if (!have_substreams) {
    s.sub_counts.assign(s.folders.size(), 1);
    for (const auto& f : s.folders) {
      s.sub_sizes.push_back(f.unpack_size());
      s.sub_crcs.push_back(f.crc);
    }
  }
  return s;
}

// Fills `d` with the packed streams and folders of `s`.
Result<void, Error> place_streams(const SourceReader& source, Streams& s, Description& d) {
  uint64_t at = 0;
  if (!checked_add(32, s.pack_pos, at)) return Err(damaged("packed streams lie past the end"));
  d.pack_offsets.reserve(s.pack_sizes.size());
  for (uint64_t size : s.pack_sizes) {
    d.pack_offsets.push_back(at);
    if (!checked_add(at, size, at) || at > source.total_len()) return Err(damaged("packed streams lie past the end"));
  }
  d.pack_sizes = std::move(s.pack_sizes);
  d.folders = std::move(s.folders);
  return {};
}

// A time or attribute property: which files have one, then the values.
template <class T, class Set>
Result<void, Error> read_file_values(Reader& r, uint64_t n, Set set) {
  auto defined = read_defined(r, n);
  if (!defined) return Err(std::move(defined).error());
  if (r.byte() != 0) return Err(damaged("file properties stored elsewhere"));
  // Values are stored only for files whose flag is set, with no gaps for the rest; `set` is not
  // called for those.
  for (uint64_t i = 0; i < n; ++i)
    if ((*defined)[i]) set(i, T(sizeof(T) == 8 ? r.u64() : r.u32()));
  if (!r.ok()) return Err(early());
  return {};
}

// Reads the file properties, then matches files to substreams. The folders must already be in `d`,
// so place_streams has to run first.
Result<void, Error> read_files(Reader& r, Streams& s, Description& d, const Limits& limits) {
  // Each file takes at least one bit of the header.
  auto n = r.count(std::min<uint64_t>(limits.max_entries, uint64_t(r.remaining()) * 8), "files");
  if (!n) return Err(std::move(n).error());
  d.files.resize(*n);
  std::vector<bool> empty_stream(*n), empty_file, anti;
  uint64_t num_empty = 0;
  for (;;) {
    const uint8_t type = r.byte();
    if (!r.ok()) return Err(early());
    if (type == kEnd) break;
    const uint64_t size = r.number();
    if (!r.ok() || size > r.remaining()) return Err(early());
    // A reader of its own confines parsing to this property, while `r` is already past it. An
    // unknown property therefore needs no handling to be skipped.
    Reader p(*r.take(size_t(size)));
    switch (type) {
      case kEmptyStream: {
        auto bits = read_bits(p, *n);
        if (!bits) return Err(std::move(bits).error());
        empty_stream = std::move(*bits);
        num_empty = uint64_t(std::count(empty_stream.begin(), empty_stream.end(), true));
        // empty_file and anti have one flag per file without a stream, not per file, so they are
        // sized afresh from the count just found. Their own properties depend on this count and
        // come after it.
        empty_file.assign(num_empty, false);
        anti.assign(num_empty, false);
        break;
      }
      case kEmptyFile:
      case kAnti: {
        auto bits = read_bits(p, num_empty);
        if (!bits) return Err(std::move(bits).error());
        (type == kEmptyFile ? empty_file : anti) = std::move(*bits);
        break;
      }
      case kName: {
        if (p.byte() != 0) return Err(damaged("names stored elsewhere"));
        for (auto& f : d.files) {
          for (;;) {
            const uint8_t lo = p.byte();
            const uint8_t hi = p.byte();
            if (!p.ok()) return Err(damaged("names end early"));
            // Names are little-endian 16-bit units ended by a zero unit. The bytes 41 00 62 00 00
            // 00 give the name Ab.
            const char16_t c = char16_t(lo | hi << 8);
            if (c == 0) break;
            f.name.push_back(c);
          }
        }
        // A NUL inside a name would shift every later name onto the wrong
        // file: the names must use up the property exactly.
        if (p.remaining() != 0) return Err(damaged("names and files disagree"));
        break;
      }
      case kCTime:
        VELK_TRY(read_file_values<uint64_t>(p, *n, [&](uint64_t i, uint64_t v) { d.files[i].created = v; }));
        break;
      case kATime:
        VELK_TRY(read_file_values<uint64_t>(p, *n, [&](uint64_t i, uint64_t v) { d.files[i].accessed = v; }));
        break;
      case kMTime:
        VELK_TRY(read_file_values<uint64_t>(p, *n, [&](uint64_t i, uint64_t v) { d.files[i].modified = v; }));
        break;
      case kWinAttributes:
        VELK_TRY(read_file_values<uint32_t>(p, *n, [&](uint64_t i, uint32_t v) { d.files[i].attributes = v; }));
        break;
      default: break;  // start positions, padding and the like
    }
  }

  // Files with data take the substreams in order, folder by folder.
  size_t folder = 0, in_folder = 0, sub = 0, empty_index = 0;
  for (uint64_t i = 0; i < *n; ++i) {
    File& f = d.files[i];
    if (empty_stream[i]) {
      // A file without a stream is a directory unless its kEmptyFile flag marks it as a plain file
      // of zero length.
      f.directory = !empty_file[empty_index];
      f.anti = anti[empty_index];
      ++empty_index;
      continue;
    }
    // A loop rather than a single step, because folders with no substreams have to be passed over
    // too.
    while (folder < d.folders.size() && in_folder >= s.sub_counts[folder]) {
      ++folder;
      in_folder = 0;
    }
    if (folder >= d.folders.size() || sub >= s.sub_sizes.size()) return Err(damaged("more files than streams"));
    Folder& fo = d.folders[folder];
    if (in_folder == 0) {
      fo.first_file = i;
      // Only the first file of a folder carries the packed size. Files packed together have no
      // packed size of their own, and a sum over the files counts the folder once.
      f.compressed = fo.packed_total;
    }
    // The range from first_file up to, but not including, end_file can also hold files without
    // data that are listed in between; files_with_data leaves those out.
    fo.end_file = i + 1;
    ++fo.files_with_data;
    f.has_data = true;
    f.folder = uint32_t(folder);
    f.size = s.sub_sizes[sub];
    f.crc = s.sub_crcs[sub];
    ++sub;
    ++in_folder;
  }
  return {};
}

// The header proper: archive properties, the main streams and the files.
Result<Description, Error> read_plain_header(const SourceReader& source, Reader& r, const Limits& limits) {
  Description d;
  Streams main;
  uint8_t type = r.byte();
  if (type == kArchiveProperties) {
    for (;;) {
      const uint8_t prop = r.byte();
      if (!r.ok()) return Err(early());
      if (prop == 0) break;
      VELK_TRY(skip_data(r));
    }
    type = r.byte();
  }
  if (type == kAdditionalStreamsInfo) {
    // The additional streams are parsed only to move past them, as the block has no overall size
    // to skip by.
    auto extra = read_streams(r, limits);
    if (!extra) return Err(std::move(extra).error());
    type = r.byte();
  }
  if (type == kMainStreamsInfo) {
    auto s = read_streams(r, limits);
    if (!s) return Err(std::move(s).error());
    main = std::move(*s);
    type = r.byte();
  }
  // Also runs without a main streams section; `main` is then empty, and a file that claims data
  // fails in read_files.
  VELK_TRY(place_streams(source, main, d));
  if (type == kFilesInfo) {
    VELK_TRY(read_files(r, main, d, limits));
    type = r.byte();
  }
  if (!r.ok()) return Err(early());
  if (type != kEnd) return Err(damaged(fmt::format("property {} in the header", type)));
  return d;
}

// An encoded header: unpacks its one folder.
Result<std::vector<uint8_t>, Error> unpack_header(const std::shared_ptr<const SourceReader>& source, Reader& r,
                                                  const Secret& password, const Limits& limits, KeyCache* keys) {
  auto s = read_streams(r, limits);
  if (!s) return Err(std::move(s).error());
  Description d;
  VELK_TRY(place_streams(*source, *s, d));
  // No folder at all is refused here as well, so index 0 below is valid.
  if (d.folders.size() != 1) return Err(damaged("an encoded header of several folders"));
  const uint64_t size = d.folders[0].unpack_size();
  // The size is the file's own claim, so it is held against the limit before the buffer is
  // allocated.
  if (size > limits.max_memory) return Err(damaged(fmt::format("a header of {} bytes", size)));
  auto stream = open_folder(source, d, 0, password, limits, 1, keys);
  if (!stream) return Err(std::move(stream).error());
  std::vector<uint8_t> out(static_cast<size_t>(size));
  size_t done = 0;
  // A read may return less than was asked for, so it repeats until the buffer is full; zero bytes
  // means the stream ended short of its stated size.
  while (done < out.size()) {
    auto got = (*stream)->read(std::span<uint8_t>(out).subspan(done));
    if (!got) {
      // A wrong password decrypts to noise, which a decoder meets as invalid data. With a password
      // given, that is reported as a bad password; without one, the error is passed on as it is.
      if (got.error().kind == IoError::Kind::InvalidData && !password.empty()) return Err(Error::bad_password());
      return Err(Error::from_io(std::move(got).error()));
    }
    if (*got == 0) return Err(damaged("the encoded header ends early"));
    done += *got;
  }
  // Decrypted noise can also pass through without a decoder error, and then only the CRC shows it.
  // The same rule picks between a bad password and a checksum error.
  if (d.folders[0].crc && *d.folders[0].crc != crc32(out)) {
    if (!password.empty()) return Err(Error::bad_password());
    return Err(Error::checksum("header"));
  }
  return out;
}

}  // namespace

// Reads the fixed 32 bytes at the start, loads the header they point to, and unpacks it until a
// plain one appears. The password and key cache are used only for encoded headers.
Result<Description, Error> read_header(const std::shared_ptr<const SourceReader>& reader, const Secret& password,
                                       const Limits& limits, KeyCache* keys) {
  const SourceReader& source = *reader;
  uint8_t start[32];
  if (auto r = read_exact_at(source, start, 0); !r) return Err(Error::from_io(std::move(r).error()));
  if (std::memcmp(start, kSignature, 6) != 0) return Err(damaged("no 7z signature"));
  // Only the major version must be 0; any minor version is accepted.
  if (start[6] != 0) return Err(damaged(fmt::format("format version {}.{}", start[6], start[7])));
  ByteReader sh(std::span<const uint8_t>(start).subspan(8));
  const uint32_t start_crc = sh.u32le();
  const uint64_t next_offset = sh.u64le();
  const uint64_t next_size = sh.u64le();
  const uint32_t next_crc = sh.u32le();
  // This CRC covers bytes 12 to 31, which hold the offset, size and CRC of the next header. It is
  // checked before those values are used to seek or allocate.
  if (crc32(std::span<const uint8_t>(start).subspan(12, 20)) != start_crc) return Err(Error::checksum("start header"));
  if (next_size == 0) return Description{};  // an empty archive
  uint64_t at = 0, end = 0;
  // Both sums can overflow on values from the file, so they are checked before the end is compared
  // with the length of the source.
  if (!checked_add(32, next_offset, at) || !checked_add(at, next_size, end) || end > source.total_len())
    return Err(damaged("the header lies past the end"));
  if (next_size > limits.max_memory) return Err(damaged(fmt::format("a header of {} bytes", next_size)));
  std::vector<uint8_t> bytes(static_cast<size_t>(next_size));
  if (auto r = read_exact_at(source, bytes, at); !r) return Err(Error::from_io(std::move(r).error()));
  if (crc32(bytes) != next_crc) return Err(Error::checksum("header"));

  // A pass either parses a plain header and returns, or replaces `bytes` with the unpacked header
  // and goes round again. The plain header uses up a pass too: with four passes, at most three
  // encoded layers can lie around it.
  for (int level = 0; level < kMaxHeaderLevels; ++level) {
    Reader r(bytes);
    const uint8_t type = r.byte();
    if (type == kHeader) return read_plain_header(source, r, limits);
    if (type != kEncodedHeader) return Err(damaged(fmt::format("property {} starts the header", type)));
    auto unpacked = unpack_header(reader, r, password, limits, keys);
    if (!unpacked) return Err(std::move(unpacked).error());
    bytes = std::move(*unpacked);
  }
  return Err(damaged("headers packed too deep"));
}

}  // namespace velk::archive::sevenzip
