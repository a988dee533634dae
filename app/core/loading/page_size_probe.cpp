/*
 * Finds the pixel sizes of a list of pages on the calling thread, reading only the head of a file
 * or archive entry where that is enough. File pages are probed first, in list order, while the
 * archive books among the pages are gathered; then each book is probed once as a whole. Every size
 * goes through one send function, which puts it in the sink's channel and posts a message per full
 * batch. A raised stop flag or a failed send comes back as false and ends the run.
 */
#include "app/core/loading/page_size_probe.h"

#include <algorithm>
#include <unordered_map>

#include "app/core/book/archive_book.h"
#include "app/core/loading/page_decode.h"
#include "archive/read.h"
#include "image/formats.h"
#include "image/probe.h"
#include "kit/core/os.h"

namespace velk::app {

namespace {

// Atomic because it may be set while a prefetch thread reads it. While null, the thread's priority
// is left alone.
std::atomic<ThreadPriorityLowering> g_lower_priority{nullptr};

std::optional<PageSize> probe_size(std::span<const uint8_t> bytes, const image::DecodeOptions& options) {
  auto probe = image::probe_image(bytes, options);
  if (!probe) return std::nullopt;
  return PageSize{probe->width, probe->height};
}

std::optional<std::vector<uint8_t>> read_file_head(std::string_view path) {
  auto file = os::File::open_read(path);
  if (!file) return std::nullopt;
  std::vector<uint8_t> head(kSizeProbePrefix);
  auto n = file->read_at(0, head);
  if (!n) return std::nullopt;
  // A file shorter than the prefix leaves zeros at the end of the buffer; they are cut off so that
  // the probe sees only bytes that were read.
  head.resize(*n);
  return head;
}

// A file page: its head, then the whole file when the head was not enough.
std::optional<PageSize> probe_file(const std::string& path, ProbeReads& reads) {
  const image::DecodeOptions options = image::decode_options_for_path(std::nullopt, path);
  std::optional<std::vector<uint8_t>> head = read_file_head(path);
  if (!head) return std::nullopt;
  ++reads.file_heads;
  if (auto size = probe_size(*head, options)) return size;
  // Frees the head before the whole file is loaded, so the two are not held together.
  head.reset();
  auto whole = os::read_file(path);
  // Counts the attempt, even when the read failed; file_heads above counts only heads that were
  // read.
  ++reads.whole_files;
  if (!whole) return std::nullopt;
  return probe_size(*whole, options);
}

// Books for which this is true skip the prefix pass and have each page read whole. A book without
// an archive must be among them, as the prefix pass dereferences the archive unchecked.
bool held_in_memory(const ArchiveBook& book) {
  const archive::Archive* a = book.archive();
  if (!a) return true;
  switch (a->kind) {
    case archive::ArchiveKind::SingleGzip:
    case archive::ArchiveKind::SingleBzip2:
    case archive::ArchiveKind::SingleXz:
    case archive::ArchiveKind::SingleZstd: return true;
    default: return false;
  }
}

// A page read whole and probed; false when its send failed.
bool probe_whole_page(const std::shared_ptr<const ArchiveBook>& book, uint64_t page, PrefetchSink& sink,
                      ProbeReads& reads) {
  auto bytes = read_archive_page(*book, page);
  ++reads.whole_entries;
  // An unreadable page, or one whose size can't be told, is passed over with true, so that it does
  // not end the run for the pages after it.
  if (!bytes) return true;
  const std::optional<PageSize> size = probe_size(bytes->bytes(), archive_entry_extension(*book, page));
  if (!size) return true;
  return send_prefetch_result(sink, {ArchivePage{book, page}, *size});
}

// One archive book: its wanted entries' heads in one pass, then the retry
// list. False when a send failed.
bool probe_archive_book(const std::shared_ptr<const ArchiveBook>& book, PrefetchSink& sink, ProbeReads& reads) {
  if (held_in_memory(*book)) {
    for (uint64_t page = 0; page < book->page_count(); ++page)
      if (!probe_whole_page(book, page, sink, reads)) return false;
    return true;
  }
  const archive::Archive& a = *book->archive();
  // Maps an entry's index in the archive to its page. If two pages name the same entry, emplace
  // keeps the first.
  std::unordered_map<uint64_t, uint64_t> page_of_index;
  for (uint64_t page = 0; page < book->page_count(); ++page) {
    const BookEntry& e = book->entries[book->page_entries[page]];
    if (e.source_kind == BookEntryKind::ArchiveEntry) page_of_index.emplace(e.locator, page);
  }
  bool password_known = false;
  if (a.source) {
    std::optional<archive::Secret> password = a.source->password_get();
    password_known = password.has_value();
    // The copy wipes its bytes as it goes.
  }
  std::vector<uint64_t> wanted;
  for (const auto& [index, page] : page_of_index) {
    if (index >= a.entries.size()) continue;
    const archive::ArchiveEntry& entry = a.entries[index];
    if (entry.kind == archive::EntryKind::Directory) continue;
    // Without a password an encrypted entry is left out of the pass, and its page gets no size
    // from here.
    if (entry.encrypted && !password_known) continue;
    wanted.push_back(index);
  }
  // The hash map yields indices in no fixed order; sorting asks for the entries in the order of
  // the archive's table.
  std::sort(wanted.begin(), wanted.end());
  // The result of the pass is discarded, so this flag, set from the callback, is what tells a
  // failed send from a pass that ended for another reason.
  bool sent = true;
  ArchiveSizeProbe probe(book, page_of_index, [&](uint64_t page, uint32_t width, uint32_t height) {
    sent = send_prefetch_result(sink, {ArchivePage{book, page}, PageSize{width, height}});
    return sent;
  });
  if (!wanted.empty()) {
    ++reads.prefix_passes;
    const auto cancelled = [&] { return sink.stop && sink.stop->load(); };
    (void)archive::read_prefixes(a, wanted, kSizeProbePrefix, cancelled,
                                 [&](uint64_t index, std::span<const uint8_t> prefix) { return probe(index, prefix); });
  }
  if (!sent) return false;
  // Read only after the pass, each page on its own and in full.
  for (const uint64_t page : probe.later())
    if (!probe_whole_page(book, page, sink, reads)) return false;
  return true;
}

}  // namespace

void set_thread_priority_lowering(ThreadPriorityLowering lower) { g_lower_priority.store(lower); }

// The result is in the channel before the message is posted, so a receiver woken by it finds the
// batch there. A failed post is ignored, since the sizes are already queued. The stop flag and the
// post function may be null, the channel may not.
bool send_prefetch_result(PrefetchSink& sink, PageSizeResult result) {
  if (sink.stop && sink.stop->load()) return false;
  if (!sink.channel->send(std::move(result))) return false;
  if (++sink.count == kPageSizeBatch) {
    sink.count = 0;
    if (sink.post) (void)sink.post(sink.window, sink.message);
  }
  return true;
}

// The sink is a copy, so its batch count starts from the caller's value and is changed by this run
// alone. An early return skips the last message.
ProbeReads prefetch_thread_main(const std::vector<PageSource>& pages, PrefetchSink sink) {
  if (const ThreadPriorityLowering lower = g_lower_priority.load()) lower();
  ProbeReads reads;
  std::vector<std::shared_ptr<const ArchiveBook>> books;
  for (const PageSource& page : pages) {
    if (const auto* file = std::get_if<FilePage>(&page)) {
      const std::optional<PageSize> size = probe_file(file->path, reads);
      if (size && !send_prefetch_result(sink, {page, *size})) return reads;
    } else if (const auto* entry = std::get_if<ArchivePage>(&page)) {
      // Compares the shared pointers, so a book with 500 listed pages is gathered once.
      if (entry->book && std::find(books.begin(), books.end(), entry->book) == books.end())
        books.push_back(entry->book);
    }
  }
  for (const auto& book : books)
    if (!probe_archive_book(book, sink, reads)) return reads;
  // Announces the sizes sent since the last full batch, which would otherwise wait in the channel
  // without a message.
  if (sink.post) (void)sink.post(sink.window, sink.message);
  return reads;
}

}  // namespace velk::app
