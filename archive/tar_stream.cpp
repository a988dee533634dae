/*
 * Lists a compressed stream by decoding it from front to back, and later serves its entries by
 * decoding again. The first decoded bytes decide between a tar and a single file. Listing a tar
 * reads each header through TarReaderBlocks, keeps small members for the cache and, for gzip,
 * collects checkpoints that cut the members into blocks. A later pass starts at its block's
 * checkpoint, or at the stream's start, and counts members exactly as the listing did. Stream
 * reads and the block position are tracked separately, so code that reads the stream directly has
 * to advance the position itself.
 */
#include "archive/tar_stream.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "kit/core/os.h"

namespace velk::archive {
namespace tar_stream_detail {

// Skipped data is decoded into this much at a time: large enough that a
// stream decoder writes it straight into the piece.
constexpr size_t kSkipPiece = size_t(256) << 10;
// How much of a decoded stream tells a tar from a single file.
constexpr size_t kHeadBytes = 65537;

// Rounds up to whole tar blocks: 700 leaves a rest of 188, so 324 is added and 1024 returned.
// Where the sum would overflow, the result is capped at UINT64_MAX instead of wrapping to a small
// number, and a skip of that length runs into the end of the stream and fails.
uint64_t round_up_block(uint64_t n) {
  const uint64_t rest = n % kTarBlock;
  if (rest == 0) return n;
  const uint64_t pad = kTarBlock - rest;
  return n > UINT64_MAX - pad ? UINT64_MAX : n + pad;
}

// One read, repeated while it is merely interrupted. It may return fewer bytes than asked for, and
// 0 means the end of the stream, so callers that need a full buffer loop.
Result<size_t, ArchiveError> read_some(ReadStream& stream, std::span<uint8_t> out) {
  for (;;) {
    auto n = stream.read(out);
    if (n) return *n;
    if (n.error().kind != IoError::Kind::Interrupted) return Err(error_from_io(std::move(n).error()));
  }
}

// The next `left` bytes of a tar stream: a member's data.
class MemberData final : public ReadStream {
 public:
  // Holds a reference to the blocks, which must outlive it, and reads their stream directly.
  MemberData(TarReaderBlocks& blocks, uint64_t size) : blocks_(blocks), left_(size) {}
  Result<size_t, IoError> read(std::span<uint8_t> out) override {
    if (out.empty() || left_ == 0) return size_t{0};
    // Cutting the buffer to what is left keeps the read out of the padding and the next header.
    if (out.size() > left_) out = out.first(static_cast<size_t>(left_));
    auto n = blocks_.stream().read(out);
    if (!n) return n;
    // The stream ended while the header still promised bytes. Returning 0 here would look like a
    // normal end of the member.
    if (*n == 0) return Err(wrap_archive_error(ArchiveError::corrupt("tar data cut short")));
    left_ -= *n;
    // The read went past TarReaderBlocks, so its position has to be moved by hand to stay equal to
    // the decoded offset.
    blocks_.advance(*n);
    return n;
  }
  // What the consumer did not read; decode_tar needs it to find the next header.
  uint64_t left() const { return left_; }

 private:
  TarReaderBlocks& blocks_;
  uint64_t left_;
};

// Counts what passes through.
class CountingStream final : public ReadStream {
 public:
  // The total is shared by all passes of a format, hence atomic. Failed reads add nothing.
  CountingStream(ReadStream& inner, std::atomic<uint64_t>& total) : inner_(inner), total_(total) {}
  Result<size_t, IoError> read(std::span<uint8_t> out) override {
    auto n = inner_.read(out);
    if (n) total_ += *n;
    return n;
  }

 private:
  ReadStream& inner_;
  std::atomic<uint64_t>& total_;
};

class EmptyReader final : public ReadStream {
 public:
  Result<size_t, IoError> read(std::span<uint8_t>) override { return size_t{0}; }
};

// Folds only A to Z, whatever the locale. The length check comes first because the iterator
// arithmetic below would otherwise start before the string.
bool ends_with_ascii_nocase(std::string_view s, std::string_view tail) {
  if (s.size() < tail.size()) return false;
  return std::equal(tail.begin(), tail.end(), s.end() - static_cast<std::ptrdiff_t>(tail.size()), [](char a, char b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return lower(a) == lower(b);
  });
}

// A single compressed file's entry name from the file it came in.
std::string name_from_path(std::string_view path) {
  // Both separators are accepted, and a path without either is taken whole.
  const size_t slash = path.find_last_of("/\\");
  const std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
  for (std::string_view ending : {".gz", ".gzip", ".bz2", ".xz", ".zst", ".zstd", ".z"})
    if (ends_with_ascii_nocase(name, ending)) {
      // A name that consists of the ending alone is not cut to nothing: "notes.GZ" gives "notes",
      // but ".gz" gives ".gz.out".
      if (name.size() > ending.size()) return name.substr(0, name.size() - ending.size());
      break;
    }
  return name + ".out";
}

// The format's number doubles as the compression code, so both have to be numbered alike. Other
// formats give codes that open_compressed_stream refuses.
uint8_t compression_of(ArchiveFormat format) { return static_cast<uint8_t>(format); }

// The first bytes of the decoded stream.
Result<std::vector<uint8_t>, ArchiveError> decoded_head(uint8_t compression, std::shared_ptr<const SourceReader> bytes) {
  auto decoder = make_stream_decoder(compression, std::move(bytes));
  if (!decoder) return Err(std::move(decoder).error());
  std::vector<uint8_t> head(kHeadBytes);
  size_t have = 0;
  // Decoders may return short pieces, so this reads on until the buffer is full or the stream
  // ends. A result shorter than kHeadBytes therefore is the whole decoded stream.
  while (have < head.size()) {
    auto n = read_some(**decoder, std::span(head).subspan(have));
    if (!n) return Err(std::move(n).error());
    if (*n == 0) break;
    have += *n;
  }
  head.resize(have);
  return head;
}

// Builds a listing of one entry without decoding the data. The decoded size is unknown at this
// point, so the entry gets none.
Result<Listing, ArchiveError> list_single(const OpenRequest& request, uint8_t compression) {
  const ArchiveSource& source = *request.source;
  const ArchiveOptions& options = source.options();
  ArchiveEntry e;
  e.name = name_from_path(source.file_path());
  // A stored name past the name limit (an unterminated one among them) is
  // not a name to show: the file's own name stands, and the stream opens.
  if (compression == kCompressionGzip)
    if (auto stored = gzip_stored_name(*request.bytes); stored && stored->size() <= options.max_name_bytes)
      e.name = std::move(*stored);
  static constexpr const char* kMethods[] = {"GZ", "BZ2", "XZ", "ZST"};
  // The table is indexed by the compression code, which the caller has already checked to be at
  // most kCompressionZstd.
  e.method = kMethods[compression];
  e.packed_size = request.bytes->total_len();
  e.modified = os::file_modified_time(source.file_path());
  e.kind = EntryKind::File;

  auto format = std::make_shared<TarStreamFormat>();
  // The 0 is no real size. With single set, block_of still assigns the entry to block 0 instead of
  // treating it as an empty file.
  format->member_sizes = {MemberSize{true, 0}};
  format->blocks = {TarStreamBlock{}};
  format->member_block = {0};
  format->source = request.bytes;
  format->single = true;
  format->compression = compression;

  Listing listing;
  listing.entries.push_back(std::move(e));
  listing.backend = std::make_unique<TarStreamBackend>(std::move(format), std::make_shared<EntryCache>(options.cache_budget),
                                                       options.read_ahead_budget, std::vector<uint8_t>{0});
  listing.solid = true;
  // Relies on the single-file kinds following SingleGzip in the order of the compression codes.
  listing.kind = static_cast<ArchiveKind>(uint8_t(ArchiveKind::SingleGzip) + compression);
  return listing;
}

// Walks the whole tar once. offsets, sizes, sparse and members grow together, one element per
// listed member, and their common index is the entry's index.
Result<Listing, ArchiveError> list_tar_stream(const OpenRequest& request, uint8_t compression) {
  const ArchiveOptions& options = request.source->options();
  // Borrowed from the stream, which blocks will own; it stays usable for take_checkpoints because
  // blocks lives until the function returns.
  GzipMemberReader* gzip = nullptr;
  std::unique_ptr<ReadStream> stream;
  if (compression == kCompressionGzip) {
    auto reader = std::make_unique<GzipMemberReader>(request.bytes);
    // Has to come before the first read, so that the pass below leaves checkpoints behind.
    reader->record_checkpoints();
    gzip = reader.get();
    stream = std::move(reader);
  } else {
    auto decoder = make_stream_decoder(compression, request.bytes);
    if (!decoder) return Err(std::move(decoder).error());
    stream = std::move(*decoder);
  }
  TarReaderBlocks blocks(std::move(stream));

  std::vector<TarMember> members;
  std::vector<uint64_t> offsets;
  std::vector<MemberSize> sizes;
  std::vector<uint8_t> sparse;
  std::vector<std::pair<uint64_t, ByteBuffer>> held;
  uint64_t inside = 0;
  uint64_t held_total = 0;
  for (;;) {
    // Taken before read_tar_header, which also consumes the long-name and pax records. A pass that
    // starts here sees those records again and gets the same name and size.
    const uint64_t header_offset = blocks.position();
    auto next = read_tar_header(blocks);
    if (!next) return Err(std::move(next).error());
    if (!*next) break;
    TarMember& m = **next;
    // Only these kinds are followed by data here; a size in a directory or link header is ignored.
    // decode_tar uses the same rule, otherwise the two would look for the next header in different
    // places.
    const bool has_data = m.kind == TarMemberKind::File || m.kind == TarMemberKind::Other;
    const uint64_t d = has_data ? m.size : 0;
    if (has_data) {
      // The sum saturates, so huge sizes in the headers cannot wrap it back below the limit. The
      // check runs before the data is decoded.
      inside = inside > UINT64_MAX - m.size ? UINT64_MAX : inside + m.size;
      if (inside > options.max_total_size)
        return Err(ArchiveError::limit(fmt::format("more than {} bytes inside", options.max_total_size)));
    }
    // Members of other kinds are stepped over without receiving an index. decode_tar leaves them
    // out of its count too, which keeps the indexes equal.
    if (m.kind == TarMemberKind::Other) {
      VELK_TRY(blocks.skip(round_up_block(d)));
      continue;
    }
    if (members.size() >= options.max_entries)
      return Err(ArchiveError::limit(fmt::format("more than {} entries", options.max_entries)));
    // Keeps a file if it takes at most a quarter of the cache budget and fits in what remains of
    // the read-ahead budget: with a budget of 100 and 70 held, 30 bytes fit and 31 do not. Testing
    // held_total first keeps the subtraction from wrapping.
    const bool keep = m.kind == TarMemberKind::File && !m.sparse && m.size > 0 &&
                      m.size <= (options.cache_budget >> 2) && held_total <= options.read_ahead_budget &&
                      m.size <= options.read_ahead_budget - held_total;
    if (keep) {
      ByteBuffer data(static_cast<size_t>(m.size));  // written by the read
      VELK_TRY(blocks.read_exact(data));
      blocks.advance(m.size);
      held_total += m.size;
      // members has not grown yet, so its size is the index this member is about to get.
      held.emplace_back(members.size(), std::move(data));
      VELK_TRY(blocks.skip(round_up_block(d) - d));
    } else {
      VELK_TRY(blocks.skip(round_up_block(d)));
    }
    offsets.push_back(header_offset);
    sizes.push_back(MemberSize{m.kind == TarMemberKind::File, m.kind == TarMemberKind::File ? m.size : 0});
    sparse.push_back(m.sparse ? 1 : 0);
    // Moved last, since the lines above still read the member.
    members.push_back(std::move(m));
  }

  auto format = std::make_shared<TarStreamFormat>();
  if (gzip) format->checkpoints = gzip->take_checkpoints();
  // Without checkpoints there is one block, starting at the stream's start, and every member
  // belongs to it.
  if (format->checkpoints.empty()) {
    format->blocks = {TarStreamBlock{}};
    format->member_block.assign(members.size(), 0);
  } else {
    TarMemberBlocks cut = index_tar_member_blocks(format->checkpoints, offsets, sizes);
    format->blocks = std::move(cut.blocks);
    format->member_block = std::move(cut.member_block);
  }
  // Moved only after index_tar_member_blocks has read the sizes.
  format->member_sizes = std::move(sizes);
  format->source = request.bytes;
  format->compression = compression;

  auto cache = std::make_shared<EntryCache>(options.cache_budget);
  for (auto& [index, data] : held)
    if (data.size() <= (options.cache_budget >> 2)) entry_cache_insert(*cache, index, std::move(data));

  Listing listing;
  listing.entries = decode_names(members, options.name_encoding);
  for (ArchiveEntry& e : listing.entries) {
    // The members share one compressed stream, so none has a packed size of its own.
    e.packed_size.reset();
    e.solid = true;
  }
  listing.backend =
      std::make_unique<TarStreamBackend>(std::move(format), std::move(cache), options.read_ahead_budget, std::move(sparse));
  listing.solid = true;
  listing.kind = static_cast<ArchiveKind>(uint8_t(ArchiveKind::TarGzip) + compression);
  return listing;
}

}  // namespace tar_stream_detail

// ---- tar blocks over a stream ----

Result<std::optional<TarBlock>, ArchiveError> TarReaderBlocks::read_block() {
  // Left uninitialised; it is returned only once all 512 bytes are filled. No bytes at all is the
  // end of the data, while 1 to 511 bytes are an error.
  TarBlock block;
  size_t have = 0;
  while (have < block.size()) {
    auto n = tar_stream_detail::read_some(*stream_, std::span(block).subspan(have));
    if (!n) return Err(std::move(n).error());
    if (*n == 0) break;
    have += *n;
  }
  position_ += have;
  if (have == 0) return std::optional<TarBlock>();
  if (have < block.size()) return Err(ArchiveError::corrupt("tar cut short"));
  return std::optional<TarBlock>(block);
}

Result<std::string, ArchiveError> TarReaderBlocks::read_record(uint64_t size) {
  // Checked before the allocation, so a size from a header cannot demand an arbitrary amount of
  // memory.
  if (size > kTarMaxRecord) return Err(ArchiveError::limit("a tar metadata record over 16 MiB"));
  std::string record(static_cast<size_t>(size), '\0');
  VELK_TRY(read_exact(std::span(reinterpret_cast<uint8_t*>(record.data()), record.size())));
  position_ += size;
  // Steps over the padding: a record of 600 bytes is followed by 424 more, up to 1024.
  VELK_TRY(skip(tar_stream_detail::round_up_block(size) - size));
  return record;
}

// The position moves with each piece, so it stays correct even when a later read fails.
Result<void, ArchiveError> TarReaderBlocks::skip(uint64_t n) {
  if (n > 0 && !skip_piece_) skip_piece_.reset(new uint8_t[tar_stream_detail::kSkipPiece]);
  while (n > 0) {
    auto got = tar_stream_detail::read_some(
        *stream_,
        std::span(skip_piece_.get(), static_cast<size_t>(std::min<uint64_t>(n, tar_stream_detail::kSkipPiece))));
    if (!got) return Err(std::move(got).error());
    if (*got == 0) return Err(ArchiveError::corrupt("tar data cut short"));
    n -= *got;
    position_ += *got;
  }
  return {};
}

// Leaves the position alone, also on failure. An early end is an error here, never a short result.
Result<void, ArchiveError> TarReaderBlocks::read_exact(std::span<uint8_t> out) {
  size_t have = 0;
  while (have < out.size()) {
    auto n = tar_stream_detail::read_some(*stream_, out.subspan(have));
    if (!n) return Err(std::move(n).error());
    if (*n == 0) return Err(error_from_io(IoError::unexpected_eof()));
    have += *n;
  }
  return {};
}

// ---- blocks of members ----

TarMemberBlocks index_tar_member_blocks(std::span<const GzipCheckpoint> checkpoints,
                                        std::span<const uint64_t> header_offsets,
                                        std::span<const MemberSize> member_sizes) {
  // c counts the checkpoints at or before the current header, so c - 1 is the latest usable one.
  // Both lists must ascend. With checkpoints at 4000 and 9000 and files with data whose headers
  // are at 0, 4608, 6144 and 9216, the members fall into blocks 0, 1, 1 and 2.
  TarMemberBlocks out;
  out.blocks.push_back(TarStreamBlock{});
  size_t c = 0;
  for (size_t k = 0; k < header_offsets.size(); ++k) {
    const uint64_t o = header_offsets[k];
    while (c < checkpoints.size() && o >= checkpoints[c].total_out) ++c;
    const bool with_data = k < member_sizes.size() && member_sizes[k].has_data && member_sizes[k].size > 0;
    // The first block has no checkpoint, which compares unequal to any index. A member without
    // data does not open a block; it joins the current one, and the next file with data opens the
    // new block.
    if (c > 0 && with_data && out.blocks.back().checkpoint != std::optional<uint64_t>(c - 1))
      out.blocks.push_back(TarStreamBlock{c - 1, k, o});
    out.member_block.push_back(out.blocks.size() - 1);
  }
  return out;
}

// ---- the format ----

std::optional<uint64_t> TarStreamFormat::block_of(uint64_t index) const {
  if (index >= member_sizes.size() || !member_sizes[index].has_data) return std::nullopt;
  // An empty file needs no decoding and so has no block; read_entries hands out an empty stream
  // for it.
  if (member_sizes[index].size == 0 && !single) return std::nullopt;
  return index < member_block.size() ? member_block[index] : 0;
}

uint64_t TarStreamFormat::entry_size(uint64_t index) const {
  if (index < member_sizes.size() && member_sizes[index].has_data) return member_sizes[index].size;
  return UINT64_MAX;
}

Result<void, ArchiveError> TarStreamFormat::decode_block(uint64_t block, EntrySink& sink) {
  return single ? decode_single(sink) : decode_tar(block, sink);
}

// Decodes one block's members into the sink. m is the index of the next listed member and has to
// match the numbering of list_tar_stream; end is the first member of the following block, or none
// in the last one.
Result<void, ArchiveError> TarStreamFormat::decode_tar(uint64_t block, EntrySink& sink) {
  std::unique_ptr<ReadStream> stream;
  uint64_t position = 0;
  uint64_t m = 0;
  std::optional<uint64_t> end;
  std::optional<uint64_t> skip_to;
  if (block < blocks.size()) {
    const TarStreamBlock& b = blocks[block];
    if (b.checkpoint && *b.checkpoint < checkpoints.size()) {
      const GzipCheckpoint& cp = checkpoints[*b.checkpoint];
      auto resumed = GzipMemberReader::resume(source, cp);
      if (!resumed) return Err(std::move(resumed).error());
      stream = std::move(*resumed);
      // Positions are offsets in the decoded tar, so a resumed stream begins at the checkpoint's
      // offset, not at 0.
      position = cp.total_out;
    } else {
      auto decoder = make_stream_decoder(compression, source);
      if (!decoder) return Err(std::move(decoder).error());
      stream = std::move(*decoder);
    }
    // Also protects the unsigned subtraction in the skip to the first header below.
    if (b.start < position) return Err(ArchiveError::corrupt("a tar block before its restart point"));
    skip_to = b.start;
    m = b.first_member;
    if (block + 1 < blocks.size()) end = blocks[block + 1].first_member;
    if (end && m >= *end) return {};
  } else {
    // A number outside the block list means the whole tar: from the start, with no end member.
    auto decoder = make_stream_decoder(compression, source);
    if (!decoder) return Err(std::move(decoder).error());
    stream = std::move(*decoder);
  }

  TarReaderBlocks tar(std::move(stream), position);
  // Adds the decoded distance on every way out, errors included. It must be declared after tar, so
  // that it is destroyed first and can still read the position.
  struct Count {
    const TarReaderBlocks& tar;
    uint64_t from;
    std::atomic<uint64_t>& total;
    ~Count() { total += tar.position() - from; }
  } count{tar, position, decoded_bytes};
  if (skip_to) VELK_TRY(tar.skip(*skip_to - position));
  for (;;) {
    auto next = read_tar_header(tar);
    if (!next) return Err(std::move(next).error());
    if (!*next) return {};
    const TarMember& member = **next;
    if (member.kind == TarMemberKind::Other) {
      VELK_TRY(tar.skip(tar_stream_detail::round_up_block(member.size)));
      continue;
    }
    const uint64_t d = member.kind == TarMemberKind::File ? member.size : 0;
    const uint64_t f = tar_stream_detail::round_up_block(d);
    // Members without data, and sparse ones, are not given to the sink but still count, so m stays
    // in step.
    if (m < member_sizes.size() && member_sizes[m].has_data && member_sizes[m].size > 0 && !member.sparse) {
      tar_stream_detail::MemberData data(tar, d);
      auto going = feed_entry_to_sink(sink, m, data);
      if (!going) return Err(std::move(going).error());
      // The sink wants no more. The tar is left in the middle of a member, which does no harm
      // because the stream ends with this pass.
      if (!*going) return {};
      // Skips the unread data and the padding together. With d = 700, f = 1024 and 300 bytes read,
      // left is 400 and 1024 - 300 = 724 bytes are skipped.
      VELK_TRY(tar.skip(f - (d - data.left())));
    } else {
      VELK_TRY(tar.skip(f));
    }
    ++m;
    if (end && m == *end) return {};
  }
}

// The whole decoded stream is entry 0. Whether the sink would go on does not matter, as nothing
// follows.
Result<void, ArchiveError> TarStreamFormat::decode_single(EntrySink& sink) {
  auto decoder = make_stream_decoder(compression, source);
  if (!decoder) return Err(std::move(decoder).error());
  tar_stream_detail::CountingStream counted(**decoder, decoded_bytes);
  auto going = feed_entry_to_sink(sink, 0, counted);
  if (!going) return Err(std::move(going).error());
  return {};
}

// ---- the backend ----

TarStreamBackend::TarStreamBackend(std::shared_ptr<TarStreamFormat> format, std::shared_ptr<EntryCache> cache,
                                   uint64_t read_ahead_budget, std::vector<uint8_t> sparse, SequentialHooks hooks)
    : SequentialBackend(std::move(format), std::move(cache), read_ahead_budget, std::move(hooks)),
      sparse_(std::move(sparse)) {}

// decode_tar passes over sparse members without a word, so opening one is refused here. An index
// beyond the list counts as not sparse.
Result<void, ArchiveError> TarStreamBackend::open_prologue(const ArchiveEntry& entry) {
  if (entry.index < sparse_.size() && sparse_[entry.index] != 0)
    return Err(ArchiveError::unsupported("GNU sparse tar entries"));
  return {};
}

// Visits in two steps, so the order is not that of the archive: first the entries that need no
// decoding, then the rest in a single pass over the stream.
Result<void, ArchiveError> TarStreamBackend::read_entries(std::span<const ArchiveEntry> entries,
                                                          const EntryFilter& filter, const EntryVisitor& visit) {
  for (const ArchiveEntry& e : entries) {
    // What remains are non-directories without a block, such as links and empty files. Those with
    // a block are left to the pass below.
    if (e.kind == EntryKind::Directory || !filter(e.index) || seq_format()->block_of(e.index)) continue;
    VELK_TRY(visit(e.index, std::make_unique<tar_stream_detail::EmptyReader>()));
  }
  const uint64_t whole[] = {kWholeStreamBlock};
  return visit_on_decoder_thread(seq_format(), whole, filter, visit, hooks());
}

// Decodes the head only to choose the listing; list_tar_stream then opens its own decoder and
// starts over.
Result<Listing, ArchiveError> open_compressed_stream(const OpenRequest& request) {
  const uint8_t compression = tar_stream_detail::compression_of(request.format);
  if (compression > kCompressionZstd) return Err(ArchiveError::unsupported("this compression"));
  auto head = tar_stream_detail::decoded_head(compression, request.bytes);
  if (!head) return Err(std::move(head).error());
  // A tar without members is nothing but zero blocks, which is_tar_header does not recognise. The
  // head must be the complete stream, at least two blocks and a multiple of 512: 10240 zeros are
  // an empty tar, 1000 zeros a single file.
  const bool zeros = head->size() < tar_stream_detail::kHeadBytes && head->size() >= 1024 &&
                     head->size() % kTarBlock == 0 &&
                     std::all_of(head->begin(), head->end(), [](uint8_t b) { return b == 0; });
  if (is_tar_header(*head) || zeros) return tar_stream_detail::list_tar_stream(request, compression);
  return tar_stream_detail::list_single(request, compression);
}

}  // namespace velk::archive
