// The command palette's content: for each typed query the rows the kit's
// palette widget shows (commands, a page number, a zoom level, books,
// bookmarks, headers and hint lines) and, beside them, what each enabled
// row does. Running a row turns its action into a `PaletteChoice` handed
// to the answer callback; the viewer gets exactly one answer per palette.
// UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/core/base/commands.h"
#include "app/core/store/bookmarks.h"
#include "kit/core/os.h"
#include "kit/core/result.h"
#include "kit/ui/palette/palette.h"

namespace velk::app {

// What the viewer hands the palette when it opens; the provider owns its copy.
struct PaletteContext {
  std::vector<CommandId> recent_commands;  // newest first
  std::string books_folder;
  std::string current_container;
  std::string zoom_text;
  std::vector<Bookmark> bookmarks;  // newest first
  std::string preset_query;
  uint64_t current_page = 0;
  uint64_t page_count = 0;
  uintptr_t owner = 0;
  int32_t centre_x = 0, top_y = 0;
  uint32_t dpi = 96;  // effective: max(window dpi, 96) x ui_scale / 100
  uint32_t answer_message = 0x800B;
};

enum class PaletteActionKind : uint8_t { Command = 0, Page = 1, Zoom = 2, Book = 3, Bookmark = 4 };
struct PaletteAction {
  PaletteActionKind kind = PaletteActionKind::Command;
  uint64_t value = 0;
};

// The answer, in variant order: dismissed, command (row index in COMMANDS),
// go to page (index), open book (path), zoom (percent), bookmark.
struct PaletteCommandRow {
  size_t row = 0;
};
struct PaletteGoToPage {
  uint64_t page = 0;
};
struct PaletteOpenBook {
  std::string path;
};
struct PaletteZoom {
  uint32_t percent = 0;
};
using PaletteChoice =
    std::variant<std::monostate, PaletteCommandRow, PaletteGoToPage, PaletteOpenBook, PaletteZoom, Bookmark>;
// The answers posted as a number (post_event_to_window); a path and a
// bookmark travel boxed.
inline int64_t posted_value(const PaletteCommandRow& choice) { return int64_t(choice.row); }
inline int64_t posted_value(const PaletteGoToPage& choice) { return int64_t(choice.page); }
inline int64_t posted_value(const PaletteZoom& choice) { return int64_t(choice.percent); }

struct PaletteBook {
  std::string path;
  uint8_t kind = 0;  // as the listing gave it; carried, not shown
  std::string name;
};

// The file system as "@" sees it, and the clock of the bookmark dates.
struct PaletteSystem {
  std::function<Result<std::vector<std::string>, os::OsError>(std::string_view)> list_books;
  std::function<bool(std::string_view)> holds_pages;
  // The path is a folder; none when it cannot be queried.
  std::function<std::optional<bool>(std::string_view)> is_folder;
  std::function<int64_t()> now_ms;  // Unix milliseconds
  // Seconds east of UTC at that Unix second, in local time.
  std::function<int64_t(int64_t)> utc_offset;
};
PaletteSystem default_palette_system();

using PaletteAnswer = std::function<void(PaletteChoice)>;

// The 19 commands that work without a book.
bool works_without_book(CommandId command);
bool runnable_now(const CommandInfo& info, uint64_t page_count);
// Offered rows runnable with `page_count` pages: 70 with a book, 17 without.
size_t palette_ready_count(uint64_t page_count);
inline constexpr size_t kPaletteListed = 70;

// "Today 09:05", "Yesterday 23:10", "Mar 5", "Mar 5, 2023".
std::string palette_relative_date(uint64_t time_ms, int64_t now_ms, const std::function<int64_t(int64_t)>& offset);

class CommandPaletteProvider final : public kit::PaletteProvider {
 public:
  CommandPaletteProvider(PaletteContext context, PaletteAnswer answer, PaletteSystem system = default_palette_system());
  // Dropped without an answer (the window went another way): dismissed.
  ~CommandPaletteProvider() override;

  std::vector<kit::PaletteRow> rows(const std::string& query) override;
  void run(uint64_t action) override;
  void dismiss() override;
  std::optional<std::string> empty_text(const std::string& query) override;

  const std::vector<PaletteAction>& actions() const { return actions_; }
  const PaletteContext& context() const { return context_; }

 private:
  void command_rows(std::vector<kit::PaletteRow>& out, std::vector<size_t> rows);
  void bookmark_rows(std::vector<kit::PaletteRow>& out, std::string_view filter);
  void zoom_rows(std::vector<kit::PaletteRow>& out, std::string_view rest);
  void book_rows(std::vector<kit::PaletteRow>& out, std::string_view filter);
  void page_row(std::vector<kit::PaletteRow>& out, std::string_view digits);

  PaletteContext context_;
  PaletteAnswer answer_;
  PaletteSystem system_;
  std::vector<PaletteAction> actions_;
  std::optional<std::vector<PaletteBook>> books_;
  bool done_ = false;
};

}  // namespace velk::app
