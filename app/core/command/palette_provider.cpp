/*
 * Turns the typed query into palette rows and the chosen row into an answer. The first character
 * of the normalised query picks the list in rows(): '#' bookmarks, '%' zoom, '@' books; digits
 * alone mean a page, an empty query lists the commands and other text searches them. A row that
 * can be run carries in `item_id` its index in `actions_`, which run() turns into a PaletteChoice.
 * As rows() refills `actions_`, an id holds only until the next call. dismiss() answers with an
 * empty choice unless an answer was already given.
 */
#include "app/core/command/palette_provider.h"

#include <algorithm>
#include <array>
#include <utility>

#include "app/core/base/app_messages.h"
#include "app/core/base/civil_date.h"
#include "app/core/base/paths.h"
#include "app/core/base/query_text.h"
#include "app/core/book/book_listing.h"
#include "app/core/book/book_open.h"
#include "app/core/command/command_executor.h"
#include "app/core/command/image_info_text.h"
#include "kit/core/fatal.h"

namespace velk::app {

namespace palette_provider_detail {

using kit::PaletteChip;
using kit::PaletteRow;

constexpr uint32_t kZoomMin = 5, kZoomMax = 3200;

std::string text(AppMsg message) { return std::string(app_msg_text(message)); }

PaletteRow header(AppMsg message) {
  PaletteRow row;
  row.kind = uint8_t(kit::PaletteRowKind::Header);
  row.title = text(message);
  return row;
}

PaletteRow note(std::string title) {
  PaletteRow row;
  row.kind = uint8_t(kit::PaletteRowKind::Note);
  row.title = std::move(title);
  return row;
}

PaletteChip plain_chip(std::string text) {
  PaletteChip chip;
  chip.kind = 1;
  chip.text = std::move(text);
  return chip;
}

PaletteChip pill(std::string text, bool accent) {
  PaletteChip chip;
  chip.kind = 2;
  chip.text = std::move(text);
  chip.style = accent ? 1 : 0;
  return chip;
}

bool all_ascii_digits(std::string_view q) {
  return !q.empty() && std::all_of(q.begin(), q.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The typed query needs an open book that is missing.
bool needs_missing_book(std::string_view q, uint64_t page_count) {
  // '#' is absent here, so bookmarks can be listed with no book open. For the queries caught here
  // rows() returns nothing and empty_text() gives the reason.
  return page_count == 0 && !q.empty() && (q[0] == '%' || q[0] == '@' || all_ascii_digits(q));
}

// English then Korean of each message present (label, group, search words),
// each followed by a blank, lower-cased; made once per process.
const std::array<std::string, kCommandCount>& search_texts() {
  static const std::array<std::string, kCommandCount> texts = [] {
    std::array<std::string, kCommandCount> out;
    kit::MessageCatalog& catalog = app_message_catalog();
    for (size_t i = 0; i < kCommandCount; ++i) {
      const CommandInfo& info = COMMANDS[i];
      std::string joined;
      // Both languages go in whatever the interface language is, so an English word finds a
      // command in a Korean interface and the reverse. The blank after each text keeps a query
      // without blanks from matching across two of them.
      for (const MessageIndex m : {info.label, info.group, info.keywords}) {
        if (m == kNoKeywords) continue;
        for (const kit::UiLanguage language : {kit::UiLanguage::English, kit::UiLanguage::Korean}) {
          if (const auto t = catalog.format_message(language, m, {})) joined += *t;
          joined += ' ';
        }
      }
      out[i] = lower_case_full(joined);
    }
    return out;
  }();
  return texts;
}

size_t command_row_index(CommandId id) {
  for (size_t i = 0; i < COMMANDS.size(); ++i)
    if (COMMANDS[i].command == id) return i;
  // The ids in `recent_commands` come through here, so an id without an entry in COMMANDS ends the
  // program instead of showing a wrong row.
  velk::fatal("command missing from COMMANDS");
}

// An unsigned decimal of at most `max` (overflow and any other character: none).
std::optional<uint64_t> read_decimal(std::string_view digits, uint64_t max) {
  if (digits.empty()) return std::nullopt;
  uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t d = uint64_t(c - '0');
    // Tests value * 10 + d <= max without overflowing. With max 255 and value 25, the digit 5
    // passes as 25 <= 25, while 6 fails as 25 > 24. `max` must be at least 9, or max - d could
    // wrap around.
    if (value > (max - d) / 10) return std::nullopt;
    value = value * 10 + d;
  }
  return value;
}

std::string_view last_name_part(std::string_view page) {
  const size_t cut = page.find_last_of("/\\");
  return cut == std::string_view::npos ? page : page.substr(cut + 1);
}

std::string book_name(std::string_view path) {
  const std::string_view last = path_last_component(path);
  // Falls back to the whole path when it has no last component, so the row's title does not end up
  // empty.
  return std::string(last.empty() ? path : last);
}

// Rounds down where plain division rounds toward zero: -1 over 86400 gives -1, not 0, so a moment
// just before 1970 belongs to the day before and its second of the day stays positive.
int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

std::string two_digits(int64_t v) {
  std::string out = std::to_string(v);
  if (out.size() < 2) out.insert(out.begin(), '0');
  return out;
}

}  // namespace palette_provider_detail

PaletteSystem default_palette_system() {
  PaletteSystem s;
  s.list_books = [](std::string_view folder) { return list_folder_books(folder); };
  s.holds_pages = [](std::string_view folder) {
    const auto pages = list_folder_pages(folder);
    // A folder that cannot be listed counts as one without pages.
    return pages && !pages->empty();
  };
  s.is_folder = [](std::string_view path) -> std::optional<bool> {
    const auto info = os::path_info(path);
    // None means the path could not be examined; book_rows() then labels the book as an archive.
    if (!info) return std::nullopt;
    return info->folder;
  };
  s.now_ms = [] { return os::unix_time_ms(); };
  s.utc_offset = local_utc_offset;
  return s;
}

// The palette offers without a book what the executor runs without pages.
bool works_without_book(CommandId c) { return acts_without_pages(c); }

bool runnable_now(const CommandInfo& info, uint64_t page_count) {
  return info.available && (page_count > 0 || works_without_book(info.command));
}

size_t palette_ready_count(uint64_t page_count) {
  if (page_count > 0) return kPaletteListed;
  return size_t(std::count_if(COMMANDS.begin(), COMMANDS.end(),
                              [](const CommandInfo& info) { return info.in_palette && runnable_now(info, 0); }));
}

std::string palette_relative_date(uint64_t time_ms, int64_t now_ms, const std::function<int64_t(int64_t)>& offset) {
  const int64_t then_s = int64_t(time_ms / 1000);
  const int64_t now_s = palette_provider_detail::floor_div(now_ms, 1000);
  // The offset is asked for each moment separately, since daylight saving time may apply to one
  // and not the other.
  const int64_t then_local = then_s + offset(then_s), now_local = now_s + offset(now_s);
  // Days are compared in local time. With an offset of 32400 s, 15:00 UTC (54000 s) becomes 86400
  // s, which is 00:00 of the next day.
  const int64_t then_day = palette_provider_detail::floor_div(then_local, 86400),
                today = palette_provider_detail::floor_div(now_local, 86400);
  const int64_t second_of_day = then_local - then_day * 86400;
  const std::string hour = palette_provider_detail::two_digits(second_of_day / 3600),
                    minute = palette_provider_detail::two_digits(second_of_day % 3600 / 60);
  if (then_day == today) return app_text_with_args(AppMsg::InfoToday, {{"hour", hour}, {"minute", minute}});
  // Tested before the year, so 31 December seen on 1 January is still yesterday. A day after today
  // matches neither test and is shown as a date.
  if (then_day == today - 1) return app_text_with_args(AppMsg::InfoYesterday, {{"hour", hour}, {"minute", minute}});
  const CivilDate then = civil_from_days(then_day), now = civil_from_days(today);
  if (then.year == now.year)
    return app_text_with_args(AppMsg::InfoMonthDay, {{"m", double(then.month)}, {"d", double(then.day)}});
  return app_text_with_args(AppMsg::InfoYearMonthDay,
                            {{"y", double(then.year)}, {"m", double(then.month)}, {"d", double(then.day)}});
}

CommandPaletteProvider::CommandPaletteProvider(PaletteContext context, PaletteAnswer answer, PaletteSystem system)
    : context_(std::move(context)), answer_(std::move(answer)), system_(std::move(system)) {}

// A palette destroyed without a choice still answers, so the callback must remain usable until
// then.
CommandPaletteProvider::~CommandPaletteProvider() { dismiss(); }

void CommandPaletteProvider::command_rows(std::vector<palette_provider_detail::PaletteRow>& out,
                                          std::vector<size_t> rows) {
  const uint64_t pages = context_.page_count;
  // Commands that can run now move to the front, and both groups keep their order. `rows` is the
  // function's own copy, so the reordering stays in here.
  std::stable_partition(rows.begin(), rows.end(), [&](size_t i) { return runnable_now(COMMANDS[i], pages); });
  for (const size_t i : rows) {
    const CommandInfo& info = COMMANDS[i];
    palette_provider_detail::PaletteRow row;
    row.title = std::string(app_msg_text(info.label));
    row.leading = std::string(app_msg_text(info.group));
    const std::vector<ShortcutText> shortcuts = command_shortcut_texts(info.command);
    if (!shortcuts.empty()) {
      palette_provider_detail::PaletteChip keys;
      keys.kind = 0;
      // Only the first shortcut is shown when a command has several.
      keys.chord = kit::KeyCaps{shortcuts.front().parts, shortcuts.front().press_twice};
      row.chips.push_back(std::move(keys));
    }
    if (!info.available)
      row.chips.push_back(
          palette_provider_detail::pill(palette_provider_detail::text(AppMsg::PaletteComingSoon), false));
    if (runnable_now(info, pages)) {
      row.kind = uint8_t(kit::PaletteRowKind::Command);
      // Read before the push, the size is the index the new action is about to get. With the two
      // lines swapped, the id would point one past it. The other row builders rely on the same
      // order.
      row.item_id = actions_.size();
      actions_.push_back({PaletteActionKind::Command, i});
    } else {
      // A command that cannot run stays visible but dimmed, and gets no entry in `actions_`.
      row.kind = uint8_t(kit::PaletteRowKind::Item);
      row.dimmed = true;
    }
    out.push_back(std::move(row));
  }
}

void CommandPaletteProvider::bookmark_rows(std::vector<palette_provider_detail::PaletteRow>& out,
                                           std::string_view filter) {
  const std::vector<Bookmark>& marks = context_.bookmarks;
  std::vector<palette_provider_detail::PaletteRow> found;
  for (size_t i = 0; i < marks.size(); ++i) {
    const Bookmark& b = marks[i];
    const std::string name = palette_provider_detail::book_name(b.path);
    // The filter is searched in the page's whole path, so a folder inside an archive can match
    // although the title shows only the last part. The text is lower-cased here but the filter is
    // not, so it must arrive in lower case.
    if (!filter.empty() && lower_case_full(name + " " + b.page).find(filter) == std::string::npos) continue;
    palette_provider_detail::PaletteRow row;
    row.kind = uint8_t(kit::PaletteRowKind::Command);
    row.item_id = actions_.size();
    // `i` counts in the full list, not among the matches, because run() uses it to index
    // `context_.bookmarks`.
    actions_.push_back({PaletteActionKind::Bookmark, i});
    row.title = name + " - " + std::string(palette_provider_detail::last_name_part(b.page));
    row.leading = app_text_with_args(AppMsg::PaletteBookmarkPage, {{"number", double(b.number)}});
    row.chips.push_back(
        palette_provider_detail::plain_chip(palette_relative_date(b.time, system_.now_ms(), system_.utc_offset)));
    found.push_back(std::move(row));
  }
  if (found.empty()) {
    out.push_back(palette_provider_detail::note(palette_provider_detail::text(
        marks.empty() ? AppMsg::PaletteNoBookmarksPressCtrl : AppMsg::PaletteNoMatchingBookmarks)));
    return;
  }
  // Nothing here sorts: the rows follow `context_.bookmarks`, which must therefore come newest
  // first for this heading to hold.
  out.push_back(palette_provider_detail::header(AppMsg::PaletteBookmarksNewestFirst));
  for (palette_provider_detail::PaletteRow& row : found) out.push_back(std::move(row));
}

void CommandPaletteProvider::zoom_rows(std::vector<palette_provider_detail::PaletteRow>& out, std::string_view rest) {
  while (!rest.empty() && rest.back() == '%') rest.remove_suffix(1);
  // One plus sign is allowed, so the query "%+150%" reads as 150. An empty rest gives no value and
  // ends in the row that states the range.
  if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
  const std::optional<uint64_t> value = palette_provider_detail::read_decimal(rest, UINT32_MAX);
  out.push_back(palette_provider_detail::header(AppMsg::PaletteZoom));
  palette_provider_detail::PaletteRow row;
  row.leading = palette_provider_detail::text(AppMsg::PaletteZoom2);
  // Both limits are included: 5 and 3200 can be run, while 4 and 3201 get the range row without an
  // action.
  if (value && *value >= palette_provider_detail::kZoomMin && *value <= palette_provider_detail::kZoomMax) {
    row.kind = uint8_t(kit::PaletteRowKind::Command);
    row.item_id = actions_.size();
    actions_.push_back({PaletteActionKind::Zoom, *value});
    row.title = app_text_with_args(AppMsg::PaletteViewNow, {{"percent", double(*value)}, {"zoom", context_.zoom_text}});
    row.chips.push_back(palette_provider_detail::plain_chip("Enter"));
  } else {
    row.kind = uint8_t(kit::PaletteRowKind::Item);
    row.title = app_text_with_args(AppMsg::PaletteZoomRange, {{"min", double(palette_provider_detail::kZoomMin)},
                                                              {"max", double(palette_provider_detail::kZoomMax)},
                                                              {"zoom", context_.zoom_text}});
    row.color_role = 1;
  }
  out.push_back(std::move(row));
}

void CommandPaletteProvider::book_rows(std::vector<palette_provider_detail::PaletteRow>& out, std::string_view filter) {
  // The folder is listed at the first '@' query and the result is kept. `books_` is filled in
  // before the listing, so a failed one leaves an empty list and is not repeated at the next
  // keystroke.
  if (!books_) {
    books_.emplace();
    if (auto listed = system_.list_books(context_.books_folder)) {
      for (std::string& path : *listed) {
        // The listing may contain the books folder itself, which counts as a book only if it holds
        // pages. The path is compared first, so pages are looked up for that entry alone.
        if (same_path(path, context_.books_folder) && !system_.holds_pages(path)) continue;
        PaletteBook book;
        // The name must be made before the next line moves the path away.
        book.name = palette_provider_detail::book_name(path);
        book.path = std::move(path);
        books_->push_back(std::move(book));
      }
    }
  }
  std::vector<palette_provider_detail::PaletteRow> found;
  for (size_t i = 0; i < books_->size(); ++i) {
    const PaletteBook& book = (*books_)[i];
    if (!filter.empty() && lower_case_full(book.name).find(filter) == std::string::npos) continue;
    palette_provider_detail::PaletteRow row;
    row.kind = uint8_t(kit::PaletteRowKind::Command);
    row.item_id = actions_.size();
    // Stays valid until run(), since `books_` does not change once it is filled.
    actions_.push_back({PaletteActionKind::Book, i});
    row.title = book.name;
    row.leading = palette_provider_detail::text(system_.is_folder(book.path).value_or(false) ? AppMsg::PaletteFolder
                                                                                             : AppMsg::PaletteArchives);
    if (!context_.current_container.empty() && same_path(book.path, context_.current_container))
      row.chips.push_back(palette_provider_detail::pill(palette_provider_detail::text(AppMsg::PaletteCurrent), true));
    found.push_back(std::move(row));
  }
  // Without a match there is neither a heading nor a note, unlike the bookmark list.
  if (found.empty()) return;
  out.push_back(palette_provider_detail::header(AppMsg::PaletteBooks));
  for (palette_provider_detail::PaletteRow& row : found) out.push_back(std::move(row));
}

void CommandPaletteProvider::page_row(std::vector<palette_provider_detail::PaletteRow>& out, std::string_view digits) {
  const uint64_t pages = context_.page_count;
  // A number too large for 64 bits gives none and falls to the range row like 0 does.
  const std::optional<uint64_t> number = palette_provider_detail::read_decimal(digits, UINT64_MAX);
  palette_provider_detail::PaletteRow row;
  if (number && *number >= 1 && *number <= pages) {
    row.kind = uint8_t(kit::PaletteRowKind::Command);
    row.item_id = actions_.size();
    // The user counts pages from 1 and the action from 0: "12" stores 11.
    actions_.push_back({PaletteActionKind::Page, *number - 1});
    row.title = app_text_with_args(AppMsg::PaletteGoToPage, {{"page", double(*number)},
                                                             {"now", double(context_.current_page + 1)},
                                                             {"pages", double(pages)}});
    row.chips.push_back(palette_provider_detail::plain_chip("Enter"));
  } else {
    row.kind = uint8_t(kit::PaletteRowKind::Item);
    row.title = app_text_with_args(AppMsg::PalettePageNumber1, {{"pages", double(pages)}});
    row.color_role = 1;
  }
  out.push_back(std::move(row));
}

std::vector<palette_provider_detail::PaletteRow> CommandPaletteProvider::rows(const std::string& query) {
  // Cleared before the early return below too, so ids of the former rows cannot run once the list
  // is empty.
  actions_.clear();
  const std::string q = normalize_query(query);
  std::vector<palette_provider_detail::PaletteRow> out;
  if (palette_provider_detail::needs_missing_book(q, context_.page_count)) return out;
  // A view into `q`, which has to outlive it. Dropping one byte is enough because the three
  // prefixes are ASCII.
  const std::string_view rest = q.empty() ? std::string_view() : std::string_view(q).substr(1);
  if (q.empty()) {
    out.push_back(palette_provider_detail::note(palette_provider_detail::text(AppMsg::PalettePrefixes)));
    if (!context_.recent_commands.empty()) {
      out.push_back(palette_provider_detail::header(AppMsg::PaletteRecentlyUsed));
      std::vector<size_t> recent;
      for (const CommandId id : context_.recent_commands)
        recent.push_back(palette_provider_detail::command_row_index(id));
      // A recent command appears again in the full list below; the two rows have separate actions
      // that lead to the same command.
      command_rows(out, std::move(recent));
    }
    out.push_back(palette_provider_detail::header(AppMsg::PaletteAllCommands));
    std::vector<size_t> offered;
    for (size_t i = 0; i < COMMANDS.size(); ++i)
      if (COMMANDS[i].in_palette) offered.push_back(i);
    command_rows(out, std::move(offered));
  } else if (q[0] == '#') {
    bookmark_rows(out, trim_white_space(rest));
  } else if (q[0] == '%') {
    zoom_rows(out, trim_white_space(rest));
  } else if (q[0] == '@') {
    book_rows(out, trim_white_space(rest));
  } else if (palette_provider_detail::all_ascii_digits(q)) {
    // Reached only when the whole query is digits: "12" offers a page, while "12a" goes on to the
    // search.
    page_row(out, q);
  } else {
    const auto& texts = palette_provider_detail::search_texts();
    std::vector<size_t> matches;
    // The query must occur as one piece, so two words match only where they stand together in that
    // order. Commands that cannot run now are found as well and come out dimmed.
    for (size_t i = 0; i < COMMANDS.size(); ++i)
      if (COMMANDS[i].in_palette && texts[i].find(q) != std::string::npos) matches.push_back(i);
    if (!matches.empty()) {
      out.push_back(palette_provider_detail::header(AppMsg::PaletteSearchResults));
      command_rows(out, std::move(matches));
    }
  }
  return out;
}

void CommandPaletteProvider::run(uint64_t index) {
  // An index without an action is ignored and leaves `done_` unset, so the palette can still be
  // answered or dismissed.
  if (index >= actions_.size()) return;
  // Set before the callback, so a dismiss() made from inside it, or by the destructor later, does
  // not send an empty answer after the choice.
  done_ = true;
  const PaletteAction a = actions_[index];
  PaletteChoice choice;
  switch (a.kind) {
    case PaletteActionKind::Command: choice = PaletteCommandRow{size_t(a.value)}; break;
    case PaletteActionKind::Page: choice = PaletteGoToPage{a.value}; break;
    case PaletteActionKind::Zoom: choice = PaletteZoom{uint32_t(a.value)}; break;
    // Position in `books_` or `bookmarks` becomes the data itself here, so the receiver needs no
    // access to this object's lists.
    case PaletteActionKind::Book: choice = PaletteOpenBook{(*books_)[a.value].path}; break;
    case PaletteActionKind::Bookmark: choice = context_.bookmarks[a.value]; break;
  }
  if (answer_) answer_(std::move(choice));
}

void CommandPaletteProvider::dismiss() {
  if (done_) return;
  done_ = true;
  if (answer_) answer_(PaletteChoice{});
}

std::optional<std::string> CommandPaletteProvider::empty_text(const std::string& query) {
  // The same test on the same normalised text as in rows(), so the two agree on when a book is
  // missing. A search that merely finds nothing gets no text from here.
  if (palette_provider_detail::needs_missing_book(normalize_query(query), context_.page_count))
    return palette_provider_detail::text(AppMsg::PaletteNoImageOpen);
  return std::nullopt;
}

}  // namespace velk::app
