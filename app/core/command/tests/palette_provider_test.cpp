/*
 * Exercises the list that a CommandPaletteProvider builds from a viewer snapshot and a query. Each
 * test fills a PaletteContext, pairs it with a scripted PaletteSystem in place of the disk and
 * clock, calls rows() and compares the rows with literal English text. A leading @, #, % or a
 * plain number selects another kind of list than the command search. rows() also rebuilds the
 * table that actions() returns and run() indexes, so a query has to come first. The last test
 * follows the answer callback through run, dismiss and destruction.
 */
#include "app/core/command/palette_provider.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/core/base/app_messages.h"
#include "app/core/base/query_text.h"
#include "app/core/tests/book_fixtures.h"

namespace velk::app {
namespace palette_provider_test {

using kit::PaletteRow;

// 2026-12-17 12:00:00 UTC.
constexpr int64_t kNowMs = 1797508800000;

struct Answers {
  std::vector<PaletteChoice> got;
};

// Builds a system with fixed answers, so no test depends on the disk, the clock or the time zone.
// The book list is the same for whatever folder is asked about. A path missing from the folders
// map gives nullopt, which stands for a path that cannot be queried and differs from a plain
// false.
PaletteSystem fake_system(std::vector<std::string> books = {}, std::set<std::string> with_pages = {},
                          std::map<std::string, bool> folders = {}) {
  PaletteSystem s;
  s.list_books = [books](std::string_view) -> Result<std::vector<std::string>, os::OsError> { return books; };
  s.holds_pages = [with_pages](std::string_view p) { return with_pages.count(std::string(p)) > 0; };
  s.is_folder = [folders](std::string_view p) -> std::optional<bool> {
    const auto it = folders.find(std::string(p));
    if (it == folders.end()) return std::nullopt;
    return it->second;
  };
  s.now_ms = [] { return kNowMs; };
  s.utc_offset = [](int64_t) { return int64_t(0); };
  return s;
}

// The current page counts from 0, while the palette shows it from 1: the default 2 appears as "now
// on 3". With zero pages the index is forced to 0, since no page exists for it to name.
PaletteContext with_pages(uint64_t pages, uint64_t current = 2) {
  PaletteContext c;
  c.page_count = pages;
  c.current_page = pages ? current : 0;
  c.zoom_text = "Fit to window";
  return c;
}

struct PaletteRows : ::testing::Test {
  // Expected titles are written in English, which language 2 selects. The setting is global, so it
  // is set again before each test of this fixture.
  void SetUp() override { kit::set_ui_language(2); }
};

// The commands of a list's command rows, enabled or not, by their labels.
std::vector<CommandId> commands_of(const std::vector<PaletteRow>& rows) {
  std::vector<CommandId> out;
  for (const PaletteRow& row : rows) {
    // Kinds 0 and 1 are the disabled and enabled command rows. Headings (2) and hints (4) carry no
    // command and are skipped.
    if (row.kind > 1) continue;
    // A row does not name its command, so it is looked up by label and group together. Two table
    // entries sharing both would each be added, and the size comparisons below would then fail.
    for (const CommandInfo& info : COMMANDS)
      if (row.title == app_msg_text(info.label) && row.leading == app_msg_text(info.group)) out.push_back(info.command);
  }
  return out;
}

std::vector<std::string> titles(const std::vector<PaletteRow>& rows) {
  std::vector<std::string> out;
  for (const PaletteRow& row : rows) out.push_back(row.title);
  return out;
}

// Both sides of a search depend on this folding, so the cases cover what plain ASCII lowering
// misses: the ideographic and no-break spaces are trimmed, and a capital sigma at the end of a
// word becomes the final form.
TEST(QueryText, TrimsUnicodeSpaceAndFoldsFully) {
  const struct {
    std::string in, want;
  } cases[] = {
      {"  NEXT \t", "next"},
      {"\u3000Zoom\u00A0", "zoom"},
      {"ΟΔΟΣ", "οδος"},    // final sigma
      {"İ", "i\u0307"},   // full mapping, not the simple one
      {"   ", ""},
      {"확대 ", "확대"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_query(c.in), c.want) << c.in;
}

// The provider has a 40 page book open, so the commands found here can run and the number of
// actions equals the number of command rows.
TEST_F(PaletteRows, SearchMatchesLabelsGroupsAndWordsInBothLanguages) {
  CommandPaletteProvider p(with_pages(40), nullptr, fake_system());
  const struct {
    std::string query;
    std::vector<CommandId> want;
  } cases[] = {
      {" NEXT ", {CommandId::Next, CommandId::NextBook, CommandId::NextFrame}},
      {"shift", {CommandId::ShiftForward, CommandId::ShiftBack, CommandId::Delete}},
  };
  for (const auto& c : cases) {
    const auto rows = p.rows(c.query);
    ASSERT_FALSE(rows.empty()) << c.query;
    EXPECT_EQ(rows[0].kind, 2);
    EXPECT_EQ(rows[0].title, "Results");
    EXPECT_EQ(commands_of(rows), c.want) << c.query;
    EXPECT_EQ(p.actions().size(), c.want.size());
  }
  const auto zoom = p.rows("zoom");
  // One heading plus 13 commands. The interface size commands and Maximize are among them, so the
  // search reaches beyond commands that zoom the page.
  EXPECT_EQ(zoom.size(), 1u + 13u);
  const auto zoom_commands = commands_of(zoom);
  for (const CommandId id : {CommandId::UiLarger, CommandId::UiSmaller, CommandId::UiReset, CommandId::Maximize,
                             CommandId::ZoomIn, CommandId::LockZoom})
    EXPECT_NE(std::find(zoom_commands.begin(), zoom_commands.end(), id), zoom_commands.end());
  // Korean words find rows while the interface speaks English.
  const auto korean = commands_of(p.rows("확대"));
  EXPECT_NE(std::find(korean.begin(), korean.end(), CommandId::ZoomIn), korean.end());
  // A search without a match drops the "Results" heading too, leaving a truly empty list.
  EXPECT_TRUE(p.rows("qqqxyz").empty());
}

// With no book open, commands that need one stay visible but dimmed, after those that can run.
// Each of the two groups keeps the order of COMMANDS.
TEST_F(PaletteRows, EmptyQueryWithoutBookPutsRunnableFirstInTableOrder) {
  CommandPaletteProvider p(with_pages(0), nullptr, fake_system());
  const auto rows = p.rows("");
  // A hint and a heading, then 70 commands: 17 that run without a book and 53 that do not.
  ASSERT_EQ(rows.size(), 2u + 70u);
  EXPECT_EQ(rows[0].kind, 4);
  EXPECT_EQ(rows[0].title, "Type @ for books, # for bookmarks, % for zoom");
  EXPECT_EQ(rows[1].title, "All commands");
  std::vector<CommandId> ready, dimmed;
  for (const CommandInfo& info : COMMANDS)
    if (info.in_palette) (works_without_book(info.command) ? ready : dimmed).push_back(info.command);
  ASSERT_EQ(ready.size(), 17u);
  std::vector<CommandId> want = ready;
  want.insert(want.end(), dimmed.begin(), dimmed.end());
  EXPECT_EQ(commands_of(rows), want);
  for (size_t i = 2; i < rows.size(); ++i) {
    // Commands start at row 2, so the runnable ones fill rows 2 to 18 and the dimmed ones begin at
    // row 19.
    const bool enabled = i < 2 + 17;
    EXPECT_EQ(rows[i].kind, enabled ? 1 : 0) << i;
    EXPECT_EQ(rows[i].dimmed, !enabled) << i;
    if (enabled) {
      // item_id is an index into actions(), not a row number: row 2 has id 0 and row 18 has id 16.
      // Dimmed rows add no action, which is why the table ends at 17.
      EXPECT_EQ(rows[i].item_id, i - 2);
    }
  }
  EXPECT_EQ(p.actions().size(), 17u);
  EXPECT_EQ(palette_ready_count(0), 17u);
  EXPECT_EQ(palette_ready_count(3), 70u);
}

TEST_F(PaletteRows, RecentCommandsComeFirstRunnableBeforeTheRest) {
  PaletteContext c = with_pages(0);
  // The history mixes both groups on purpose. Settings and Help run without a book, so they move
  // ahead of Next and ZoomIn, and each pair keeps its order from the history.
  c.recent_commands = {CommandId::Next, CommandId::Settings, CommandId::ZoomIn, CommandId::Help};
  CommandPaletteProvider p(c, nullptr, fake_system());
  const auto rows = p.rows("");
  // Rows 0 to 6 are read below, so a shorter list has to stop the test here.
  ASSERT_GT(rows.size(), 6u);
  EXPECT_EQ(rows[1].title, "Recently used");
  const std::vector<PaletteRow> recent(rows.begin() + 2, rows.begin() + 6);
  EXPECT_EQ(commands_of(recent),
            (std::vector<CommandId>{CommandId::Settings, CommandId::Help, CommandId::Next, CommandId::ZoomIn}));
  EXPECT_EQ(rows[6].title, "All commands");
  // The Palette command's chip is Shift pressed twice; others their first chord.
  CommandPaletteProvider q(with_pages(5), nullptr, fake_system());
  const auto next = q.rows("next book");
  ASSERT_EQ(commands_of(next), (std::vector<CommandId>{CommandId::Next, CommandId::NextBook}));
  // Row 0 is the heading and row 1 is Next, so index 2 is NextBook.
  ASSERT_FALSE(next[2].chips.empty());
  EXPECT_EQ(next[2].chips[0].kind, 0);
  EXPECT_EQ(next[2].chips[0].chord.parts, std::vector<std::string>{"]"});
}

// A query of digits gives a single row and no heading. The typed number counts from 1 and the
// action's value from 0, so "12" yields 11.
TEST_F(PaletteRows, PageNumbers) {
  CommandPaletteProvider p(with_pages(40, 2), nullptr, fake_system());
  auto rows = p.rows("12");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].kind, 1);
  EXPECT_EQ(rows[0].title, "Go to page 12 (now on 3 of 40)");
  ASSERT_EQ(rows[0].chips.size(), 1u);
  EXPECT_EQ(rows[0].chips[0].text, "Enter");
  EXPECT_FALSE(rows[0].leading);
  ASSERT_EQ(p.actions().size(), 1u);
  EXPECT_EQ(p.actions()[0].kind, PaletteActionKind::Page);
  EXPECT_EQ(p.actions()[0].value, 11u);
  // Zero and 41 lie just outside the 40 pages. 18446744073709551616 is 2^64, which would wrap to 0
  // in 64 bits, so overflow has to be rejected and not reduced.
  for (const std::string bad : {"0", "41", "99999999999999999999", "18446744073709551616"}) {
    rows = p.rows(bad);
    ASSERT_EQ(rows.size(), 1u) << bad;
    EXPECT_EQ(rows[0].kind, 0) << bad;
    EXPECT_EQ(rows[0].title, "Enter a page number from 1 to 40") << bad;
    EXPECT_EQ(rows[0].color_role, 1);
    EXPECT_TRUE(rows[0].chips.empty());
    // The earlier "12" left one action behind. A rejected number must clear it, or run(0) could
    // still jump to page 12.
    EXPECT_TRUE(p.actions().empty());
  }
}

// Numbers, % and @ need an open book, and this holds even though the system has a book to list.
// empty_text() then supplies the reason for the empty list.
TEST_F(PaletteRows, NoBookQueriesAreEmptyWithTheirText) {
  CommandPaletteProvider p(with_pages(0), nullptr, fake_system({"/b/x.cbz"}));
  for (const std::string q : {"12", "%150", "@x", " @ "}) {
    EXPECT_TRUE(p.rows(q).empty()) << q;
    EXPECT_EQ(p.empty_text(q), std::optional<std::string>("No image is open")) << q;
  }
  // A search that merely found nothing has no special text, so the caller gets nullopt. Bookmarks
  // work without a book, so # still returns a row.
  EXPECT_EQ(p.empty_text("qqqxyz"), std::nullopt);
  EXPECT_FALSE(p.rows("#").empty());
}

TEST_F(PaletteRows, ZoomLevels) {
  CommandPaletteProvider p(with_pages(3), nullptr, fake_system());
  const struct {
    std::string query;
    std::optional<uint32_t> percent;
  } cases[] = {
      {"%150", 150}, {"%150%%", 150}, {"%+200", 200}, {"% 75", 75}, {"%5", 5}, {"%3200", 3200},
      {"%4", {}},    {"%3201", {}},   {"%", {}},      {"%-5", {}},  {"% 150 %", {}}, {"%+", {}},
      {"%4294967296", {}}, {"%1.5", {}},
  };
  for (const auto& c : cases) {
    const auto rows = p.rows(c.query);
    ASSERT_EQ(rows.size(), 2u) << c.query;
    EXPECT_EQ(rows[0].title, "Zoom");
    EXPECT_EQ(rows[1].leading, std::optional<std::string>("Zoom"));
    if (c.percent) {
      EXPECT_EQ(rows[1].kind, 1) << c.query;
      EXPECT_EQ(rows[1].title, "Zoom to " + std::to_string(*c.percent) + "% (currently Fit to window)") << c.query;
      ASSERT_EQ(p.actions().size(), 1u);
      EXPECT_EQ(p.actions()[0].kind, PaletteActionKind::Zoom);
      EXPECT_EQ(p.actions()[0].value, *c.percent);
    } else {
      // A bad level keeps its heading and a disabled row that tells the allowed range, so the list
      // does not vanish while the user is still typing.
      EXPECT_EQ(rows[1].kind, 0) << c.query;
      EXPECT_EQ(rows[1].color_role, 1);
      EXPECT_TRUE(p.actions().empty()) << c.query;
    }
  }
  EXPECT_EQ(p.rows("%4")[1].title, "Enter a zoom level from 5 to 3200 (currently Fit to window)");
}

// The page number is stored counting from 1 and shown unchanged, so 12 reads "Page 12", unlike
// current_page in the context.
Bookmark mark(std::string path, std::string page, uint64_t number, int64_t time_ms) {
  return Bookmark{"arc:0000000000000001", std::move(page), number, uint64_t(time_ms), std::move(path)};
}

TEST_F(PaletteRows, Bookmarks) {
  CommandPaletteProvider none(with_pages(0), nullptr, fake_system());
  auto rows = none.rows("#");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].kind, 4);
  EXPECT_EQ(rows[0].title, "No bookmarks yet. Press Ctrl+B on a page to add one.");

  PaletteContext c = with_pages(0);
  // Today 09:05 UTC, and March 5 of 2023.
  c.bookmarks = {mark("/books/Moon.cbz", "ch1/012.png", 12, kNowMs - (2 * 3600 + 55 * 60) * 1000),
                 mark("/books/Sun", "a.png", 1, 1678017600000)};
  CommandPaletteProvider p(c, nullptr, fake_system());
  rows = p.rows("#");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].title, "Bookmarks (most recent first)");
  EXPECT_EQ(rows[1].title, "Moon.cbz - 012.png");
  EXPECT_EQ(rows[1].leading, std::optional<std::string>("Page 12"));
  ASSERT_EQ(rows[1].chips.size(), 1u);
  EXPECT_EQ(rows[1].chips[0].text, "Today 09:05");
  EXPECT_EQ(rows[2].chips[0].text, "Mar 5, 2023");
  // Both words must match, in whatever case. "ch1" occurs only in the page's folder, which the row
  // title leaves out, so the search covers more than the visible text.
  rows = p.rows("# MOON.CBZ ch1");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(p.actions()[0].kind, PaletteActionKind::Bookmark);
  EXPECT_EQ(p.actions()[0].value, 0u);
  rows = p.rows("#zzz");
  // Unlike a book or command search without a match, a bookmark search explains itself in a row.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].title, "No matching bookmarks");
}

// Day names follow the local calendar day and not the hours elapsed, so the same instant can read
// differently in two zones. This test does not use the fixture and has to set the language itself.
TEST(PaletteDates, RelativeToLocalDays) {
  kit::set_ui_language(2);
  const auto utc = [](int64_t) { return int64_t(0); };
  const auto seoul = [](int64_t) { return int64_t(9 * 3600); };
  // 2026-12-17 12:00 UTC; 2026-12-16 23:10 UTC is 08:10 on the 17th in Seoul.
  const int64_t yesterday = kNowMs - (12 * 3600 + 50 * 60) * 1000;
  EXPECT_EQ(palette_relative_date(uint64_t(yesterday), kNowMs, utc), "Yesterday 23:10");
  // The offset, in seconds, moves both times: now becomes 21:00 on the 17th in Seoul, the same
  // local day as 08:10.
  EXPECT_EQ(palette_relative_date(uint64_t(yesterday), kNowMs, seoul), "Today 08:10");
  EXPECT_EQ(palette_relative_date(1773316800000, kNowMs, utc), "Mar 12");  // 2026-03-12
  // 40 days after December 17 is January 26 of the next year. A date in another year shows that
  // year, also when it lies in the future.
  EXPECT_EQ(palette_relative_date(uint64_t(kNowMs + 86400000LL * 40), kNowMs, utc), "Jan 26, 2027");
}

TEST_F(PaletteRows, BooksFromTheFolderListing) {
  PaletteContext c = with_pages(3);
  c.books_folder = "/shelf";
  // The trailing slash is deliberate: the open book must still be recognised as the listed
  // "/shelf/B.cbz".
  c.current_container = "/shelf/B.cbz/";
  CommandPaletteProvider p(c, nullptr,
                           fake_system({"/shelf", "/shelf/A", "/shelf/B.cbz", "/shelf/C.tif"}, {},
                                       {{"/shelf/A", true}, {"/shelf/B.cbz", false}}));
  auto rows = p.rows("@");
  EXPECT_EQ(titles(rows), (std::vector<std::string>{"Books", "A", "B.cbz", "C.tif"}));
  EXPECT_EQ(rows[1].leading, std::optional<std::string>("Folder"));
  EXPECT_EQ(rows[2].leading, std::optional<std::string>("Archive"));
  EXPECT_EQ(rows[3].leading, std::optional<std::string>("Archive"));  // cannot be queried
  ASSERT_EQ(rows[2].chips.size(), 1u);
  EXPECT_EQ(rows[2].chips[0].text, "Current");
  EXPECT_EQ(rows[2].chips[0].style, 1);
  EXPECT_TRUE(rows[1].chips.empty());
  rows = p.rows("@ b");
  EXPECT_EQ(titles(rows), (std::vector<std::string>{"Books", "B.cbz"}));
  EXPECT_TRUE(p.rows("@zz").empty());
  EXPECT_EQ(p.empty_text("@zz"), std::nullopt);

  PaletteSystem failing = fake_system();
  failing.list_books = [](std::string_view) -> Result<std::vector<std::string>, os::OsError> {
    return Err(os::OsError{os::OsError::Kind::NotFound, 2, "gone"});
  };
  CommandPaletteProvider q(c, nullptr, failing);
  // A failed listing gives an empty list and no error row.
  EXPECT_TRUE(q.rows("@").empty());
}

// With the third argument left out, the provider reads the real file system, so this checks the
// default functions against a fixture folder.
TEST_F(PaletteRows, BooksOfARealShelfInNaturalOrder) {
  PaletteContext c = with_pages(3);
  c.books_folder = testing::fixture_in("VELK_FIXTURES_APP_NEIGHBOURS", "books-shelf");
  c.current_container = c.books_folder + "/Vol3.cbz";
  CommandPaletteProvider p(c, nullptr);
  const auto rows = p.rows("@");
  // Numbers compare by value, so Chapter 2 precedes Chapter 10, and case is ignored: in byte order
  // the capital V would put Vol1.cbz before scan.tif. The shelf itself is listed first.
  EXPECT_EQ(titles(rows), (std::vector<std::string>{"Books", "books-shelf", "Chapter 2", "Chapter 10", "empty",
                                                    "scan.tif", "Vol1.cbz", "Vol3.cbz"}));
  ASSERT_EQ(rows.size(), 8u);
  for (const size_t folder : {1, 2, 3, 4}) EXPECT_EQ(rows[folder].leading, std::optional<std::string>("Folder"));
  for (const size_t file : {5, 6, 7}) EXPECT_EQ(rows[file].leading, std::optional<std::string>("Archive"));
  EXPECT_TRUE(rows[6].chips.empty());
  ASSERT_EQ(rows[7].chips.size(), 1u);
  EXPECT_EQ(rows[7].chips[0].text, "Current");
}

// The callback fires once in a palette's life, with a choice or with a dismissal. The destructor
// can call it too, so the Answers must outlive the provider, hence the inner scopes.
TEST_F(PaletteRows, OneAnswerPerPalette) {
  Answers a;
  {
    CommandPaletteProvider p(with_pages(40), [&](PaletteChoice c) { a.got.push_back(std::move(c)); }, fake_system());
    p.rows("12");
    // An index beyond the single action is ignored and does not use up the answer, so the next run
    // still counts.
    p.run(1);  // past the table
    EXPECT_TRUE(a.got.empty());
    p.run(0);
    ASSERT_EQ(a.got.size(), 1u);
    EXPECT_EQ(std::get<PaletteGoToPage>(a.got[0]).page, 11u);
    p.dismiss();
    EXPECT_EQ(a.got.size(), 1u);
  }
  EXPECT_EQ(a.got.size(), 1u);  // dropped after an answer: nothing more

  a.got.clear();
  {
    CommandPaletteProvider p(with_pages(40), [&](PaletteChoice c) { a.got.push_back(std::move(c)); }, fake_system());
    p.rows("next book");
    p.run(1);
    ASSERT_EQ(a.got.size(), 1u);
    // run() takes an index into the actions of the last query, here 1 for the second match. The
    // answer's row is an index into COMMANDS instead.
    EXPECT_EQ(COMMANDS[std::get<PaletteCommandRow>(a.got[0]).row].command, CommandId::NextBook);
  }
  a.got.clear();
  {
    CommandPaletteProvider p(with_pages(0), [&](PaletteChoice c) { a.got.push_back(std::move(c)); }, fake_system());
    p.rows("");
  }
  // Dropped without having answered: the viewer hears it was dismissed.
  ASSERT_EQ(a.got.size(), 1u);
  // A monostate choice means the palette closed without a selection.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(a.got[0]));
}

}  // namespace palette_provider_test
}  // namespace velk::app
