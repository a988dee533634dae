/*
 * Tests the editor of view rules and its Try it box, which tells for a path which rules decide the
 * view, the direction and the cover. Edits go to the editor as widget messages; it publishes the
 * changed rules to a store outside the window and posts code 10. A tried path is either answered
 * at once or handed to a worker that looks at the book on disk; the worker wakes the host, and the
 * answer must then be taken before the result cells change. The real folders, images and archives
 * for this are made once per process with command-line tools.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "app/core/store/view_rules.h"
#include "app/ui/settings/rules_page.h"
#include "app/ui/settings/settings_actions.h"
#include "app/ui/settings/tests/fake_settings_host.h"
#include "kit/core/ui_tree.h"
#include "kit/ui/label.h"
#include "kit/ui/widgets/buttons.h"
#include "kit/ui/widgets/choice_messages.h"
#include "kit/ui/widgets/choices.h"
#include "kit/ui/widgets/reorder.h"
#include "kit/ui/widgets/select.h"
#include "kit/ui/widgets/text_input.h"

namespace velk::app {
namespace rules_page_test {

using test::SettingsFixture;

// View, direction and cover take either a value or the matching kUnset constant, which leaves that
// property to later rules.
ViewRule rule(uint8_t kind, std::string text, uint8_t view, uint8_t direction, uint8_t cover, bool on = true) {
  ViewRule r;
  r.kind = kind;
  r.text = std::move(text);
  r.view = view;
  r.direction = direction;
  r.cover = cover;
  r.on = on;
  return r;
}
constexpr uint8_t kUnsetView = ViewRule::kViewUnset, kUnsetDir = ViewRule::kDirectionUnset,
                  kUnsetCover = ViewRule::kCoverUnset;

// The real files of the try-out, made once with the tools that make them.
class TryFiles {
 public:
  // A function-local static: the files are made on the first call, and later tests share them.
  static const TryFiles& get() {
    static const TryFiles files;
    return files;
  }
  std::string dir;
  std::string folder, jpeg, zip, seven, locked, tiff, big_zip;

 private:
  TryFiles() {
    // The process id keeps test processes that run at the same time out of each other's folder.
    dir = "/tmp/velk-rules-try-" + std::to_string(::getpid());
    folder = dir + "/My Manga [2p]";
    jpeg = folder + "/page 01.jpg";
    zip = dir + "/plain.zip";
    seven = dir + "/solid.7z";
    locked = dir + "/locked.7z";
    tiff = dir + "/scan.tif";
    big_zip = dir + "/many.zip";
    // Paths go in single quotes because the folder's name has spaces and brackets, which the shell
    // would split or expand.
    const std::string q = "'";
    // Under set -e one missing tool fails the whole script. The names matter here, not the
    // contents, so .manga and cover.png are copies of the JPEG. The option -mhe=on encrypts the
    // file names in locked.7z as well. many.zip has deep/.manga after 10000 empty entries, so a
    // reader that stops early in the list would miss it.
    const std::string script =
        "set -e; rm -rf " + q + dir + q + "; mkdir -p " + q + folder + q + "/inner; cd " + q + dir + q +
        "; convert -size 8x8 xc:red " + q + jpeg + q + "; cp " + q + jpeg + q + " " + q + folder +
        "/inner/.manga" + q + "; cp " + q + jpeg + q + " cover.png" +
        "; zip -q plain.zip cover.png; 7z a -bd -y solid.7z cover.png >/dev/null" +
        "; 7z a -bd -y -psecret -mhe=on locked.7z cover.png >/dev/null" +
        "; convert -size 8x8 xc:red xc:blue scan.tif" +
        "; python3 -c \"import zipfile\nwith zipfile.ZipFile('many.zip','w') as z:\n"
        " [z.writestr('p%05d.png' % i, b'') for i in range(10000)]\n z.writestr('deep/.manga', b'')\"";
    // An empty dir is the sign of failure. The other paths stay filled in, so a test has to check
    // dir first.
    if (std::system(("bash -c " + shell_quote(script)).c_str()) != 0) dir.clear();
  }
  // Inside single quotes a shell takes everything literally except the quote itself, which has to
  // be written as close, escaped quote, open: a'b becomes 'a'\''b'. This lets the script, with its
  // own quotes and line breaks, reach bash as one argument.
  static std::string shell_quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
  }
};

// The rules are set before the editor opens, because its cards are built from them. Fitting the
// cards needs the widths of a finished layout and changes widths itself, hence a layout on both
// sides of it. The destructor empties the shared rules for the next test.
struct RulesFixture : SettingsFixture {
  explicit RulesFixture(std::vector<ViewRule> rules, float width = 1120) {
    set_view_rules(std::move(rules));
    kit::set_node_rect(window->ui.tree, window->ui.tree.root, {0, 0, width, 720});
    open_view_rules_editor(*window);
    layout();
    fit_rule_cards(*window);
    layout();
  }
  ~RulesFixture() { set_view_rules({}); }
  RulesEditor& e() { return *window->rules; }
  // Types into the Try it box and waits for the worker's answer.
  void try_path(std::string_view text, bool at_once = true) {
    // Read before the message is posted: a quick worker could otherwise have raised the count
    // already, and the wait would run to its limit.
    const int before = host->try_wakes.load();
    auto* box = kit::node_widget_mut<kit::TextInput>(window->ui, e().try_box);
    kit::textbox_set_text(box->box, text);
    if (at_once) {
      post(e().try_box, kit::TextSubmitted{Secret(text)});
    } else {
      post(e().try_box, kit::TextChanged{Secret(text)});
    }
    // A path answered without the worker leaves nothing pending, and waiting for a wake would then
    // be in vain.
    if (e().pending) wait_answer(before);
  }
  // Polls until the worker has woken the host. After 20 seconds it gives up and takes whatever
  // there is, so a missing answer shows as a failed comparison and not as a hang.
  void wait_answer(int before) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (host->try_wakes.load() == before && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    take_rule_try_answer(*window);
  }
  RuleTryTexts shown() {
    RuleTryTexts out;
    // Cell 0 is the view, 1 the direction and 2 the cover.
    for (size_t k = 0; k < 3; ++k) {
      out.values[k] = kit::node_widget_mut<kit::Label>(window->ui, e().cells[k].value)->text;
      out.sources[k] = kit::node_widget_mut<kit::Label>(window->ui, e().cells[k].source)->text;
    }
    return out;
  }
  bool block_shown() { return kit::node_at(window->ui.tree, e().result_block).shown != 0; }
  float width(kit::NodeId id) { return kit::node_at(window->ui.tree, id).rect.width; }
};

TEST(RulesEditor, CardWidthsFollowTheRowWidths) {
  struct Case {
    float w1, w2;
    float condition, view, direction;
    bool wide;
  };
  // The first width decides the layout, wide from 402 on, and the condition's width. The second is
  // shared out after 16 are set aside: 336 - 16 = 320 = 100 + 110 + 110 for view, direction and
  // cover, and 656 gives 200 + 220 + 220. The 976 case shows that these are also the most they
  // get, while 16 and 8 leave nothing.
  const std::vector<Case> cases = {
      {700, 656, 200, 200, 220, true},  {402, 336, 120, 100, 110, true}, {401, 16, 179, 0, 0, false},
      {200, 8, 53, 0, 0, false},        {64, 1000, 0, 200, 220, false},  {500, 976, 200, 200, 220, true},
  };
  for (const Case& c : cases) {
    const RuleCardWidths w = rule_card_widths(c.w1, c.w2);
    EXPECT_EQ(w.wide, c.wide) << c.w1;
    EXPECT_FLOAT_EQ(w.condition, c.condition) << c.w1;
    EXPECT_FLOAT_EQ(w.view, c.view) << c.w2;
    EXPECT_FLOAT_EQ(w.direction, c.direction) << c.w2;
    EXPECT_FLOAT_EQ(w.cover, c.direction) << c.w2;
  }
}

TEST(RulesEditor, WideCardsShowTheMoveButtonsAndNarrowOnesDoNot) {
  const std::vector<ViewRule> two = {rule(0, "a", 1, 1, 2), rule(0, "b", 0, 0, 0)};
  {
    RulesFixture f(two);
    ASSERT_EQ(f.e().cards.size(), 2u);
    EXPECT_GE(f.width(f.e().cards[0].row1), 402);
    EXPECT_TRUE(kit::node_at(f.window->ui.tree, f.e().cards[0].up).shown);
    EXPECT_FALSE(kit::node_at(f.window->ui.tree, f.e().cards[0].up).enabled);  // the first card
    EXPECT_TRUE(kit::node_at(f.window->ui.tree, f.e().cards[0].down).enabled);
    EXPECT_FALSE(kit::node_at(f.window->ui.tree, f.e().cards[1].down).enabled);  // the last card
    EXPECT_FLOAT_EQ(f.width(f.e().cards[0].view), 200);
  }
  // A window of 700 brings the first row under the limit of 402. Both move buttons go, but the
  // remove button must stay.
  RulesFixture f(two, 700);
  EXPECT_LT(f.width(f.e().cards[0].row1), 402);
  EXPECT_FALSE(kit::node_at(f.window->ui.tree, f.e().cards[0].up).shown);
  EXPECT_FALSE(kit::node_at(f.window->ui.tree, f.e().cards[0].down).shown);
  EXPECT_TRUE(kit::node_at(f.window->ui.tree, f.e().cards[0].remove).shown);
  EXPECT_FALSE(fit_rule_cards(*f.window));  // nothing changes a second time
}

TEST(RulesEditor, AnEmptyListShowsTheNoteAndTheThreeDefaults) {
  RulesFixture f({});
  EXPECT_TRUE(f.e().cards.empty());
  // Without rules there is no list node at all, so code that dereferences list has to check it
  // first.
  EXPECT_FALSE(f.e().list);
  EXPECT_FALSE(f.block_shown());
  f.try_path("/nowhere/at all.cbz");
  EXPECT_TRUE(f.block_shown());
  const RuleTryTexts t = f.shown();
  EXPECT_EQ(t.values, (std::array<std::string, 3>{"Single page", "As last read", "On its own"}));
  for (const std::string& s : t.sources) EXPECT_EQ(s, "no matching rule (default)");
}

TEST(RulesEditor, QuotesAroundAPathAreDroppedAndQuotesAloneShowTheDefaults) {
  RulesFixture f({rule(ViewRule::Ends, "book", 2, kUnsetDir, kUnsetCover)});
  f.try_path("  \"/somewhere/my book\"  ");
  EXPECT_EQ(f.shown().values[0], "Webtoon mode");
  EXPECT_EQ(f.shown().sources[0], "rule 1");
  // Two quotes leave an empty path, which still counts as input and gets the defaults. Spaces
  // alone count as an empty box and hide the block.
  f.try_path("\"\"");
  EXPECT_TRUE(f.block_shown());
  EXPECT_EQ(f.shown().values[0], "Single page");
  EXPECT_EQ(f.shown().sources[0], "no matching rule (default)");
  f.try_path("   ");
  EXPECT_FALSE(f.block_shown());
}

TEST(RulesEditor, TheFirstMatchingRuleDecidesEachPropertyAndOffOrBlankRulesNever) {
  RulesFixture f({rule(ViewRule::Contains, "2p", 1, kUnsetDir, kUnsetCover),
                  rule(ViewRule::Contains, "manga", 0, 0, 0),
                  rule(ViewRule::Contains, "manga", 2, 1, 1, false),
                  rule(ViewRule::Contains, "   ", 2, 1, 1)});
  // Rule 1 takes the view and leaves the rest open; rule 2 fills in direction and cover, its own
  // view coming too late. The text manga matches Manga, so case is ignored. Rule 3 would match but
  // is off, and the blank text of rule 4 matches nothing.
  f.try_path("/x/Manga 2p.cbz");
  EXPECT_EQ(f.shown().values, (std::array<std::string, 3>{"Two pages", "Left to right", "Paired"}));
  EXPECT_EQ(f.shown().sources, (std::array<std::string, 3>{"rule 1", "rule 2", "rule 2"}));
  // A highlighted card is one whose rule decided at least one property, as rules 1 and 2 did here.
  EXPECT_TRUE(rule_card_highlighted(*f.window, 0));
  EXPECT_TRUE(rule_card_highlighted(*f.window, 1));
  EXPECT_FALSE(rule_card_highlighted(*f.window, 2));
  // The off rule's card is dimmed; the badge shows off.
  EXPECT_TRUE(kit::node_widget_mut<kit::Select>(f.window->ui, f.e().cards[2].condition)->dimmed);
  EXPECT_FALSE(kit::node_widget_mut<kit::Select>(f.window->ui, f.e().cards[1].condition)->dimmed);
  EXPECT_EQ(kit::node_widget_mut<kit::Label>(f.window->ui, f.e().cards[2].if_label)->dim, 1);
  // Rule 2 switched off: rule 3 is off too, rule 4 blank: nothing else decides.
  f.post(f.e().cards[1].toggle, kit::ToggleChanged{false});
  // The switch alone brings a new evaluation of the path already in the box; nothing is typed
  // again.
  EXPECT_EQ(f.shown().sources, (std::array<std::string, 3>{"rule 1", "no matching rule (default)",
                                                           "no matching rule (default)"}));
  EXPECT_FALSE(current_view_rules()[1].on);
}

TEST(RulesEditor, EveryEditPublishesAndTheNotSetChoicesStoreNotSet) {
  RulesFixture f({rule(0, "a", 1, 1, 1), rule(0, "b", 0, 0, 0)});
  f.host->take_codes();
  // Choice 0 is Not set and has to be stored as the unset constant, not as 0, which is a real
  // value: for the direction it means left to right, for the cover paired.
  f.post(f.e().cards[0].view, kit::SelectChanged{0});
  f.post(f.e().cards[0].cover, kit::SelectChanged{0});
  f.post(f.e().cards[0].direction, kit::SelectChanged{7});  // past the end: the last option
  f.post(f.e().cards[0].condition, kit::SelectChanged{9});
  // Four edits, four codes. The indexes past the end count as edits too, because they are taken as
  // the last choice.
  EXPECT_EQ(f.host->take_codes(), (std::vector<uint64_t>{10, 10, 10, 10}));
  const ViewRule r = current_view_rules()[0];
  EXPECT_EQ(r.view, ViewRule::kViewUnset);
  EXPECT_EQ(r.cover, ViewRule::kCoverUnset);
  EXPECT_EQ(r.direction, ViewRule::kDirectionLtr);
  EXPECT_EQ(r.kind, ViewRule::Holds);
  EXPECT_EQ(kit::node_widget_mut<kit::TextInput>(f.window->ui, f.e().cards[0].text)->placeholder, "e.g. .manga");
  // A long rule text is kept whole, byte for byte.
  const std::string long_text = " " + std::string(300, 'k') + " ";
  // The spaces at both ends stay in the stored text, 302 characters in all; blanks are not trimmed
  // while editing.
  f.post(f.e().cards[1].text, kit::TextChanged{Secret(long_text)});
  EXPECT_EQ(current_view_rules()[1].text, long_text);
  EXPECT_EQ(kit::node_widget_mut<kit::TextInput>(f.window->ui, f.e().cards[1].text)->box.max_chars, 32767u);
  // A card built before a removal does nothing.
  rule_text_changed(*f.window, 5, "late");
  // The one code belongs to the long text. Index 5 is past the two cards and publishes nothing.
  EXPECT_EQ(f.host->take_codes(), (std::vector<uint64_t>{10}));
}

TEST(RulesEditor, MovesKeepOrderAndADragToTheSamePlaceChangesNothing) {
  RulesFixture f({rule(0, "a", 1, 1, 1), rule(0, "b", 1, 1, 1), rule(0, "c", 1, 1, 1)});
  f.host->take_codes();
  f.post(*f.e().list, kit::ItemMoved{1, 1});
  EXPECT_TRUE(f.host->take_codes().empty());
  // The second number is the item's final place: taking a out and putting it at index 2 gives b,
  // c, a.
  f.post(*f.e().list, kit::ItemMoved{0, 2});
  std::vector<std::string> order;
  for (const ViewRule& r : current_view_rules()) order.push_back(r.text);
  EXPECT_EQ(order, (std::vector<std::string>{"b", "c", "a"}));
  EXPECT_EQ(f.host->take_codes(), (std::vector<uint64_t>{10}));
  // The last card's move down; the first card's move up: nothing.
  f.post(f.e().cards[2].down, kit::Clicked{});
  f.post(f.e().cards[0].up, kit::Clicked{});
  EXPECT_TRUE(f.host->take_codes().empty());
  // With the focus in the page, a move up puts it on the card's move-up
  // button, or its move-down one on the first card.
  f.window->ui.tree.focused = f.e().cards[1].up;
  f.post(f.e().cards[1].up, kit::Clicked{});
  ASSERT_TRUE(f.window->ui.focus_request);
  // Card c is now the first one, where move up is disabled, so the focus goes to move down.
  EXPECT_EQ(f.window->ui.focus_request->node, f.e().cards[0].down);
  EXPECT_EQ(current_view_rules()[0].text, "c");
}

TEST(RulesEditor, AddRuleAppendsTheDefaultRuleScrollsToItAndFocusesItsText) {
  std::vector<ViewRule> many;
  // Twelve cards are more than the view can show, so the scroll offset checked below can rise
  // above zero.
  for (int i = 0; i < 12; ++i) many.push_back(rule(0, "r" + std::to_string(i), 1, 1, 1));
  RulesFixture f(many);
  add_view_rule(*f.window);
  ASSERT_EQ(current_view_rules().size(), 13u);
  const ViewRule added = current_view_rules().back();
  EXPECT_TRUE(added.on);
  EXPECT_EQ(added.kind, ViewRule::Contains);
  EXPECT_EQ(added.text, "");
  EXPECT_EQ(added.view, ViewRule::kViewDouble);
  EXPECT_EQ(added.direction, ViewRule::kDirectionRtl);
  EXPECT_EQ(added.cover, ViewRule::kCoverUnset);
  const kit::UiNode& view = kit::node_at(f.window->ui.tree, f.e().cards_view);
  EXPECT_GT(view.scroll_y, 0);
  // Content height less view height is the furthest the view can scroll, so this means the very
  // bottom.
  EXPECT_FLOAT_EQ(view.scroll_y, view.content_size.height - view.rect.height);
  ASSERT_TRUE(f.window->ui.focus_request);
  EXPECT_EQ(f.window->ui.focus_request->node, f.e().cards.back().text);
}

TEST(RulesEditor, RealBooksAreFoundAndListedOnTheWorker) {
  const TryFiles& files = TryFiles::get();
  ASSERT_FALSE(files.dir.empty()) << "the try-out files could not be made";
  // Rules 1 and 2 decide just the view, rule 3 the direction and rule 4 the cover, so the place of
  // a source in the result tells which kind of match worked.
  RulesFixture f({rule(ViewRule::Holds, ".manga", 2, kUnsetDir, kUnsetCover),
                  rule(ViewRule::Ext, "tif", 1, kUnsetDir, kUnsetCover),
                  rule(ViewRule::Holds, "cover.png", kUnsetView, 0, kUnsetCover),
                  rule(ViewRule::Contains, "[2p]", kUnsetView, kUnsetDir, 0)});
  struct Case {
    std::string path;
    std::array<std::string, 3> sources;
  };
  const std::string none = "no matching rule (default)";
  // Contains looks at the last name alone: the path of inner has [2p] further up, yet rule 4 does
  // not decide there. Holds looks directly inside a folder, but in an archive an entry in a
  // subfolder counts as well, as deep/.manga does. The names in locked.7z cannot be read, so the
  // answer says that the list is encrypted.
  const std::vector<Case> cases = {
      // A folder holding .manga in a subfolder: not itself; its name holds [2p].
      {files.folder, {none, none, "rule 4"}},
      // A JPEG: the book is its folder.
      {files.jpeg, {none, none, "rule 4"}},
      {files.folder + "/inner", {"rule 1", none, none}},
      {files.zip, {none, "rule 3", none}},
      {files.seven, {none, "rule 3", none}},
      {files.locked,
       {none + ", file list encrypted", none + ", file list encrypted", none + ", file list encrypted"}},
      // A two-page TIFF is a book itself.
      {files.tiff, {"rule 2", none, none}},
      {files.big_zip, {"rule 1", none, none}},
  };
  for (const Case& c : cases) {
    f.try_path(c.path);
    EXPECT_EQ(f.shown().sources, c.sources) << c.path;
  }
}

TEST(RulesEditor, TypingWaitsForAPauseAndOnlyTheLastPathIsExamined) {
  const TryFiles& files = TryFiles::get();
  ASSERT_FALSE(files.dir.empty());
  RulesFixture f({rule(ViewRule::Holds, ".manga", 2, kUnsetDir, kUnsetCover)});
  EXPECT_EQ(f.e().try_delay, std::chrono::milliseconds(250));
  // A pause longer than the keystrokes can take, however loaded the machine.
  f.e().try_delay = std::chrono::seconds(30);
  const int before = f.host->try_wakes.load();
  const std::string& path = files.big_zip;
  // Stands for typing the last four characters: many, many., many.z, many.zi and many.zip. With
  // the long pause none of these may be examined yet.
  for (size_t n = path.size() - 4; n <= path.size(); ++n) {
    f.post(f.e().try_box, kit::TextChanged{Secret(path.substr(0, n))});
    ASSERT_TRUE(f.e().pending);
  }
  EXPECT_EQ(f.e().worker->examined(), 0u);
  EXPECT_FALSE(f.block_shown() && f.e().evaluations > 0);
  // Enter: the waiting path is examined at once.
  f.post(f.e().try_box, kit::TextSubmitted{Secret(path)});
  // wait_answer gives up after 20 seconds, less than the pause of 30, so an Enter that did not cut
  // the pause short would fail here.
  f.wait_answer(before);
  EXPECT_EQ(f.e().worker->examined(), 1u);
  EXPECT_EQ(f.shown().values[0], "Webtoon mode");
  EXPECT_EQ(f.shown().sources[0], "rule 1");
}

TEST(RulesEditor, AStaleAnswerIsDropped) {
  // Declared before the worker and so destroyed after it, because the worker's callback uses this
  // counter.
  std::atomic<int> wakes{0};
  RuleTryWorker worker([&] { ++wakes; });
  const uint64_t first = worker.request("/a", false, std::chrono::milliseconds(0));
  while (wakes.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The pause of ten seconds keeps this request waiting while the next lines run. The answer for
  // /a is ready, since its wake has come, but the newer request has made its number stale.
  const uint64_t second = worker.request("/b", false, std::chrono::milliseconds(10000));
  EXPECT_FALSE(worker.take(first));  // replaced by the later request
  EXPECT_FALSE(worker.take(second));  // still waiting
  EXPECT_GT(second, first);
}

TEST(RulesEditor, ASharePathIsEvaluatedAsTypedWithoutTheWorker) {
  // Rule 1 asks about contents and cannot match, because a share is not opened. Rule 2 is checked
  // on the last name, with case ignored, so it matches Comics.zip as well as comics.
  RulesFixture f({rule(ViewRule::Holds, "x.png", 2, kUnsetDir, kUnsetCover),
                  rule(ViewRule::Starts, "comics", 1, 0, 0)});
  for (const std::string path : {"\\\\server\\share\\Comics.zip", "//server/share/comics"}) {
    f.post(f.e().try_box, kit::TextChanged{Secret(path)});
    EXPECT_FALSE(f.e().pending) << path;
    EXPECT_EQ(f.shown().sources, (std::array<std::string, 3>{"rule 2", "rule 2", "rule 2"})) << path;
  }
  EXPECT_EQ(f.e().worker->examined(), 0u);
}

TEST(RulesEditor, APickedPathLongerThanTwoHundredCharactersIsKeptWhole) {
  RulesFixture f({rule(ViewRule::Ends, "end", 2, kUnsetDir, kUnsetCover)});
  // 409 characters: the slash, 400 letters and the 8 of "/the end". The rule matches the last
  // three, so a path cut short would lose the match.
  const std::string path = "/" + std::string(400, 'd') + "/the end";
  const int before = f.host->try_wakes.load();
  rule_try_path_picked(*f.window, path);
  f.wait_answer(before);
  EXPECT_EQ(std::string(kit::node_widget_mut<kit::TextInput>(f.window->ui, f.e().try_box)->box.text.view()), path);
  EXPECT_EQ(f.shown().sources[0], "rule 1");
  const DialogRequest request = rule_browse_request();
  EXPECT_EQ(request.kind, DialogRequest::Kind::OpenFile);
  EXPECT_EQ(request.title, "Choose a book to try");
  EXPECT_EQ(request.filter_name, "All files");
  EXPECT_EQ(dialog_filter_pattern(request), "*.*");
  // Browse asks the window's dialog route; the picked path goes to Try it.
  f.post(f.e().browse, kit::Clicked{});
  ASSERT_EQ(f.host->dialogs.size(), 1u);
  EXPECT_EQ(f.host->dialogs.back(), request);
  // The count is read afresh, since the first answer has already raised it.
  const int again = f.host->try_wakes.load();
  finish_dialog_request(*f.window, std::string("/picked/book"));
  f.wait_answer(again);
  EXPECT_EQ(std::string(kit::node_widget_mut<kit::TextInput>(f.window->ui, f.e().try_box)->box.text.view()),
            "/picked/book");
}

}  // namespace rules_page_test
}  // namespace velk::app
