/*
 * Checks the licence notices from the compressed document to the page that shows them. Bytes go
 * through XZ decompression, a UTF-8 check, JSON parsing and the lookup of three arrays; a failure
 * names its step, and success gives rows that point by index into a list of texts. The page tests
 * open such content in a settings window, post search, click and copy messages, and read back the
 * list, the selection and the detail. Small documents are compressed on the spot, and the one
 * embedded in the program is tested too. The language has to be set before the page opens, since
 * the row names are made in the language of that moment.
 */
#include <gtest/gtest.h>
#include <lzma.h>

#include <algorithm>
#include <set>

#include "app/core/base/app_log.h"
#include "app/ui/settings/notices_page.h"
#include "app/ui/settings/tests/fake_settings_host.h"
#include "kit/core/i18n.h"
#include "kit/core/jsonc.h"
#include "kit/core/ui_tree.h"
#include "kit/ui/label.h"
#include "kit/ui/widgets/buttons.h"
#include "kit/ui/widgets/scroll.h"
#include "kit/ui/widgets/text_input.h"
#include "kit/ui/widgets/text_view.h"

namespace velk::app {
namespace notices_page_test {

using test::SettingsFixture;

// Compresses the text into one complete XZ stream. The check can be chosen because the reader
// refuses a stream without one.
std::vector<uint8_t> xz_of(std::string_view text, lzma_check check = LZMA_CHECK_CRC64) {
  // liblzma encodes into a buffer of fixed size. The bound covers the worst case, and the unused
  // tail is cut off below, since bytes after the stream would make the reader refuse the document.
  std::vector<uint8_t> out(lzma_stream_buffer_bound(text.size()));
  size_t written = 0;
  const lzma_ret r = lzma_easy_buffer_encode(6, check, nullptr, reinterpret_cast<const uint8_t*>(text.data()),
                                             text.size(), out.data(), &written, out.size());
  EXPECT_EQ(r, LZMA_OK);
  out.resize(written);
  return out;
}

// A small document: a package under two licences, names in mixed case, a
// component that is no object, non-string notices and packages, a licence
// without packages, tabs and CR LF line ends.
constexpr std::string_view kDocument = R"({
  "notices": ["First notice.", 7, "Second\tnotice."],
  "components": [
    {"name": "Zeta", "license": "MIT", "text": "zeta\ttext"},
    {"name": "alpha", "license": "BSD-2-Clause", "text": "alpha\r\nline two\r\n"},
    "not an object"
  ],
  "licenses": [
    {"name": "Apache License 2.0", "id": "Apache-2.0", "text": "apache text", "packages": ["Beta", "shared", 3]},
    {"name": "GNU General Public License v2.0 or later", "id": "GPL-2.0-or-later", "text": "", "packages": ["shared"]},
    {"name": "Orphan", "id": "X", "text": "orphan text"}
  ]
})";

std::vector<std::pair<std::string, std::string>> names_and_licenses(const NoticesContent& c) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const NoticeRow& r : c.rows) out.emplace_back(r.name, r.license);
  return out;
}

TEST(NoticesDocument, EmbeddedDocumentHoldsEveryArrayAndNoEmptyText) {
  const std::span<const uint8_t> embedded = embedded_notices_document();
  // One XZ stream with a CRC-64 check: the stream flags' check id is 4.
  ASSERT_GT(embedded.size(), 12u);
  // An XZ stream starts with six magic bytes and two flag bytes, so the check id sits in byte 7.
  // The whole header is 12 bytes long, hence the size test first.
  EXPECT_EQ(embedded[7], 4);
  Result<std::string, NoticesError> json = decompress_notices(embedded);
  ASSERT_TRUE(json) << json.error().text();
  Result<kit::JsoncDocument, kit::JsoncError> parsed = kit::jsonc_parse(*json);
  ASSERT_TRUE(parsed && parsed->root);
  const kit::JsoncNode& root = *parsed->root;
  const kit::JsoncNode::Object* members = root.as_object();
  ASSERT_TRUE(members);
  std::vector<std::string> keys;
  for (const kit::JsoncMember& m : *members) keys.push_back(m.key);
  // Compared as a list, so the order of the three members counts too, and a fourth one would fail.
  EXPECT_EQ(keys, (std::vector<std::string>{"notices", "components", "licenses"}));

  // Gives an empty string both for a missing key and for a value that is no string, so one
  // emptiness check below covers both.
  const auto text_of = [](const kit::JsoncNode& object, std::string_view key) {
    const kit::JsoncNode* n = kit::jsonc_node_get(object, key);
    return n && n->as_string() ? *n->as_string() : std::string();
  };
  const kit::JsoncNode::Array& notices = *kit::jsonc_node_get(root, "notices")->as_array();
  ASSERT_FALSE(notices.empty());
  bool ijg = false;
  for (const kit::JsoncNode& n : notices) {
    ASSERT_TRUE(n.as_string());
    EXPECT_FALSE(n.as_string()->empty());
    ijg |= n.as_string()->find("Independent JPEG Group") != std::string::npos;
  }
  EXPECT_TRUE(ijg);
  size_t package_rows = 0;
  std::set<std::string> component_names, package_names;
  for (const kit::JsoncNode& c : *kit::jsonc_node_get(root, "components")->as_array()) {
    for (const char* key : {"name", "license", "text"}) EXPECT_FALSE(text_of(c, key).empty()) << key;
    component_names.insert(text_of(c, "name"));
  }
  std::string previous_id;
  for (const kit::JsoncNode& l : *kit::jsonc_node_get(root, "licenses")->as_array()) {
    for (const char* key : {"name", "id", "text"}) EXPECT_FALSE(text_of(l, key).empty()) << key;
    // Strictly ascending, which also rules out two licences with the same id. The first id is
    // compared with an empty string and passes as long as it is not empty itself.
    EXPECT_LT(previous_id, text_of(l, "id"));
    previous_id = text_of(l, "id");
    const kit::JsoncNode* packages = kit::jsonc_node_get(l, "packages");
    // Asserts where the lines around it expect, because the array is dereferenced right below.
    ASSERT_TRUE(packages && packages->as_array());
    EXPECT_FALSE(packages->as_array()->empty()) << previous_id;
    // Package names are looked up as whole lines of the licence text, between two line breaks, so
    // a longer name that merely contains one does not count.
    for (const kit::JsoncNode& p : *packages->as_array()) {
      ASSERT_TRUE(p.as_string());
      EXPECT_FALSE(p.as_string()->empty());
      // The shared text names each package's holders.
      EXPECT_NE(text_of(l, "text").find("\n" + *p.as_string() + "\n"), std::string::npos) << *p.as_string();
      package_names.insert(*p.as_string());
    }
    package_rows += packages->as_array()->size();
  }
  // Libraries the program links and opens, its icons and its interface fonts.
  for (const char* name :
       {"zlib", "libjpeg-turbo", "XZ Utils", "ICU", "librsvg", "FFmpeg", "OpenSSL", "Lucide", "Pretendard"})
    EXPECT_TRUE(component_names.count(name) || package_names.count(name)) << name;

  Result<NoticesContent, NoticesError> content = read_notices_document(embedded);
  ASSERT_TRUE(content);
  // One row for the notices, one per component and one per package of a licence, so a package
  // under two licences counts twice. The component names come from a set: two components of the
  // same name would make this fail.
  EXPECT_EQ(content->rows.size(), 1 + component_names.size() + package_rows);
  // Packages add no texts of their own, since they point to their licence's.
  EXPECT_EQ(content->texts.size(), 1 + component_names.size() + kit::jsonc_node_get(root, "licenses")->as_array()->size());
}

TEST(NoticesDocument, RowsSortByLowerCaseNameThenLicenseAndElementsReadLeniently) {
  kit::set_ui_language(2);
  Result<NoticesContent, NoticesError> c = read_notices_document(xz_of(kDocument));
  ASSERT_TRUE(c) << c.error().text();
  // The notices row stands first, outside the sort. The component that is no object still gives a
  // row, whose empty name sorts before the others. Ignoring case puts alpha before Beta; by plain
  // bytes Beta and Zeta would both come before alpha. The two rows named shared are ordered by
  // licence.
  EXPECT_EQ(names_and_licenses(*c), (std::vector<std::pair<std::string, std::string>>{
                                        {"Notices", "Notices the licenses ask VelkView to show"},
                                        {"", ""},
                                        {"alpha", "BSD-2-Clause"},
                                        {"Beta", "Apache-2.0"},
                                        {"shared", "Apache-2.0"},
                                        {"shared", "GPL-2.0-or-later"},
                                        {"Zeta", "MIT"}}));
  // Three components, three licences (the one without packages too) and the notices.
  ASSERT_EQ(c->texts.size(), 7u);
  // The 7 in the notices array is skipped, and the two strings are joined with a blank line
  // between them.
  EXPECT_EQ(c->texts[c->rows[0].text], "First notice.\n\nSecond\tnotice.");
  EXPECT_EQ(c->texts[c->rows[3].text], "apache text");
  EXPECT_EQ(c->rows[3].text, c->rows[4].text);  // one text for the licence's packages
  EXPECT_EQ(c->texts[c->rows[6].text], "zeta\ttext");
  // The search key is the lower-cased name and licence, here followed by a further word, notices,
  // by which the row can still be found when its name is Korean.
  EXPECT_EQ(c->rows[0].key, "notices notices the licenses ask velkview to show notices");
  // A package's key ends with the licence's full name; a component's key, as in row 6, has no such
  // part.
  EXPECT_EQ(c->rows[3].key, "beta apache-2.0 apache license 2.0");
  EXPECT_EQ(c->rows[6].key, "zeta mit");
}

TEST(NoticesDocument, BrokenDocumentsNameTheStep) {
  const std::vector<uint8_t> good = xz_of(kDocument);
  // Both a single zero byte after the stream and a second whole stream are refused: the document
  // must be exactly one stream, although the XZ format itself lets streams follow one another.
  std::vector<uint8_t> trailing = good;
  trailing.push_back(0);
  std::vector<uint8_t> two_streams = good;
  const std::vector<uint8_t> second = xz_of(kDocument);
  two_streams.insert(two_streams.end(), second.begin(), second.end());
  std::vector<uint8_t> damaged = good;
  // Flips four bits of one byte in the middle, leaving the length as it was.
  damaged[damaged.size() / 2] ^= 0x55;
  const std::string no_notices = R"({"components": [], "licenses": []})";
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    NoticesStep step;
  };
  // The cases follow the order of the reader's steps, and each input is good up to the step it
  // names. C3 28 is a UTF-8 lead byte without its continuation byte. A document of just a comment
  // has no root value, so it fails in parsing. Licenses given as an object are present but are no
  // array.
  const std::vector<Case> cases = {
      {"truncated", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2), NoticesStep::Decompress},
      {"trailing byte", trailing, NoticesStep::Decompress},
      {"two streams", two_streams, NoticesStep::Decompress},
      {"damaged", damaged, NoticesStep::Decompress},
      {"not xz", std::vector<uint8_t>(kDocument.begin(), kDocument.end()), NoticesStep::Decompress},
      {"no check", xz_of(kDocument, LZMA_CHECK_NONE), NoticesStep::Decompress},
      {"empty", {}, NoticesStep::Decompress},
      {"not UTF-8", xz_of("{\"notices\": [\"\xC3\x28\"], \"components\": [], \"licenses\": []}"), NoticesStep::Utf8},
      {"not JSON", xz_of("{\"notices\": ["), NoticesStep::Parse},
      {"only a comment", xz_of("// nothing"), NoticesStep::Parse},
      {"no notices", xz_of(no_notices), NoticesStep::Arrays},
      {"no components", xz_of(R"({"notices": [], "licenses": []})"), NoticesStep::Arrays},
      {"no licenses", xz_of(R"({"notices": [], "components": []})"), NoticesStep::Arrays},
      {"licenses not an array", xz_of(R"({"notices": [], "components": [], "licenses": {}})"), NoticesStep::Arrays},
      {"root an array", xz_of("[]"), NoticesStep::Arrays},
  };
  for (const Case& c : cases) {
    Result<NoticesContent, NoticesError> read = read_notices_document(c.bytes);
    ASSERT_FALSE(read) << c.name;
    EXPECT_EQ(read.error().step, c.step) << c.name << ": " << read.error().text();
  }
  // Empty arrays are a document.
  Result<NoticesContent, NoticesError> empty =
      read_notices_document(xz_of(R"({"notices": [], "components": [], "licenses": []})"));
  ASSERT_TRUE(empty);
  // The one row left is the notices row, which exists even when there are no notices to put in it.
  EXPECT_EQ(empty->rows.size(), 1u);
}

TEST(NoticesDocument, TextLinesExpandTabsAndDropCarriageReturns) {
  struct Case {
    std::string_view text;
    std::vector<std::string> lines;
  };
  // A tab becomes four spaces wherever it stands, not a jump to the next stop: stops at every
  // fourth column would leave three spaces between a and b. A carriage return is dropped only when
  // a line feed follows it. A final line feed ends its line without starting another, so an empty
  // text has no lines and a lone line feed has one.
  const std::vector<Case> cases = {
      {"", {}},
      {"one", {"one"}},
      {"one\n", {"one"}},
      {"one\n\ntwo", {"one", "", "two"}},
      {"\ta\tb", {"    a    b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\rb\r", {"a\rb\r"}},
      {"\n", {""}},
  };
  for (const Case& c : cases) EXPECT_EQ(notice_text_lines(c.text), c.lines) << c.text;
}

// Holds a settings window on the fake host and drives the page through the messages its widgets
// would send. The helpers lay out again after opening, searching and clicking, so that the tests
// read current nodes and sizes. The log is emptied before a test because the warnings in it are
// counted.
class NoticesPageTest : public testing::Test {
 protected:
  void SetUp() override {
    kit::set_ui_language(2);
    clear_recent_log_lines();
  }
  void TearDown() override { kit::set_ui_language(2); }

  bool open(std::span<const uint8_t> document) {
    const bool opened = open_notices_page(*f.window, document);
    f.layout();
    return opened;
  }
  NoticesPage& page() { return *f.window->notices; }
  // built pairs a row's index in rows with its list node and holds just the rows the search lets
  // through. The index does not depend on the search, so Zeta is row 6 in a short list too.
  std::vector<std::string> listed() {
    std::vector<std::string> out;
    for (const auto& [row, node] : page().built) out.push_back(page().rows[row].name + "/" + page().rows[row].license);
    return out;
  }
  void search(std::string text) {
    f.post(page().search, kit::TextChanged{Secret(std::move(text))});
    f.layout();
  }
  // Does nothing when the search has left that row out of the list.
  void click(size_t row) {
    for (const auto& [index, node] : page().built)
      if (index == row) f.post(node, kit::Clicked{});
    f.layout();
  }
  // The detail's texts: the name, the licence, then the text view's text.
  std::vector<std::string> detail() {
    std::vector<std::string> out;
    std::vector<kit::NodeId> stack{page().detail};
    while (!stack.empty()) {
      const kit::NodeId id = stack.back();
      stack.pop_back();
      const kit::UiNode& node = kit::node_at(f.window->ui.tree, id);
      if (const kit::Label* l = kit::node_widget_mut<kit::Label>(f.window->ui, id)) out.push_back(l->text);
      if (const kit::TextView* t = kit::node_widget_mut<kit::TextView>(f.window->ui, id)) out.push_back(t->text);
      // Pushed in reverse, so that the first child is popped first and the texts come out in the
      // order of the tree.
      for (auto it = node.children.rbegin(); it != node.children.rend(); ++it) stack.push_back(*it);
    }
    return out;
  }
  // Counts settings warnings alone, so log lines of other levels or categories cannot upset the
  // totals.
  std::vector<LogLine> warnings() {
    std::vector<LogLine> out;
    for (const LogLine& l : recent_log_lines())
      if (l.level == LogLevel::Warning && l.category == LogCategory::Settings) out.push_back(l);
    return out;
  }

  SettingsFixture f;
  std::vector<uint8_t> document = xz_of(kDocument);
};

TEST_F(NoticesPageTest, OpensWithTheNoticesRowSelectedAndTheSearchFocused) {
  ASSERT_TRUE(open(document));
  SettingsWindow& w = *f.window;
  ASSERT_TRUE(w.notices && w.subpage);
  EXPECT_EQ(page().selected, 0u);
  EXPECT_EQ(listed().size(), 7u);
  EXPECT_TRUE(kit::node_widget_mut<NoticeListRow>(w.ui, page().built[0].second)->selected);
  EXPECT_FALSE(kit::node_widget_mut<NoticeListRow>(w.ui, page().built[1].second)->selected);
  // The list remembers the selected row as its place for the focus, although the focus itself is
  // requested for the search box.
  EXPECT_EQ(kit::node_at(w.ui.tree, page().list).remembered_focus, page().built[0].second);
  // The text view gets the text with its tab already turned into four spaces; the stored text
  // keeps the tab.
  EXPECT_EQ(detail(), (std::vector<std::string>{"Notices", "Notices the licenses ask VelkView to show",
                                                "First notice.\n\nSecond    notice."}));
  ASSERT_TRUE(w.ui.focus_request);
  EXPECT_EQ(w.ui.focus_request->node, page().search);
  // Two columns: the list at its 300 px cap, the detail taking the rest.
  const kit::Rect list = kit::node_at(w.ui.tree, *kit::node_at(w.ui.tree, page().list_view).parent).rect;
  const kit::Rect detail = kit::node_at(w.ui.tree, page().detail).rect;
  EXPECT_FLOAT_EQ(list.width, 300);
  EXPECT_FLOAT_EQ(detail.x - (list.x + list.width), 16);
  // Of the window's 1120, the 236, the 64, the gap of 16 and the list's 300 are taken, which
  // leaves 504.
  EXPECT_FLOAT_EQ(detail.width, 1120 - 236 - 64 - 16 - 300);
  const kit::Rect search = kit::node_at(w.ui.tree, page().search).rect;
  EXPECT_FLOAT_EQ(search.height, 32);
  EXPECT_FLOAT_EQ(search.width, 300 - 20);
  const kit::Rect row = kit::node_at(w.ui.tree, page().built[0].second).rect;
  EXPECT_FLOAT_EQ(row.height, 52);
}

TEST_F(NoticesPageTest, ABrokenDocumentOpensNothingAndLogsTheStep) {
  struct Case {
    std::vector<uint8_t> bytes;
    const char* step;
  };
  const std::vector<Case> cases = {
      {std::vector<uint8_t>(document.begin(), document.end() - 20), "decompressing"},
      {xz_of("{\"notices\": [\"\xFF\"], \"components\": [], \"licenses\": []}"), "checking UTF-8"},
      {xz_of(R"({"notices": [], "components": []})"), "reading the arrays"},
  };
  // The cases share one window, so a refused document that left something behind would upset the
  // next case as well.
  for (const Case& c : cases) {
    clear_recent_log_lines();
    const size_t builds = f.window->builds;
    EXPECT_FALSE(open(c.bytes)) << c.step;
    EXPECT_FALSE(f.window->notices);
    EXPECT_FALSE(f.window->subpage);
    EXPECT_EQ(f.window->builds, builds);  // the page stayed as it was
    const std::vector<LogLine> logged = warnings();
    ASSERT_EQ(logged.size(), 1u) << c.step;
    EXPECT_NE(logged[0].text.find(std::string("licence notices: ") + c.step), std::string::npos) << logged[0].text;
  }
}

TEST_F(NoticesPageTest, SearchMatchesTrimmedLowerCaseKeys) {
  ASSERT_TRUE(open(document));
  struct Case {
    std::string query;
    std::vector<std::string> rows;
  };
  // Spaces at both ends are cut and case is ignored. A query of spaces alone becomes empty and
  // lets all seven rows through. The query mit is found in the key "zeta mit" and in no other.
  const std::vector<Case> cases = {
      {"  SHARED ", {"shared/Apache-2.0", "shared/GPL-2.0-or-later"}},
      {"   ", {"Notices/Notices the licenses ask VelkView to show", "/", "alpha/BSD-2-Clause", "Beta/Apache-2.0",
              "shared/Apache-2.0", "shared/GPL-2.0-or-later", "Zeta/MIT"}},
      // A licence's full name finds its packages; components only by name and licence.
      {"apache license", {"Beta/Apache-2.0", "shared/Apache-2.0"}},
      {"general public", {"shared/GPL-2.0-or-later"}},
      {"mit", {"Zeta/MIT"}},
      {"notices", {"Notices/Notices the licenses ask VelkView to show"}},
  };
  for (const Case& c : cases) {
    search(c.query);
    EXPECT_EQ(listed(), c.rows) << c.query;
    EXPECT_EQ(page().query, settings_query_of(c.query));
  }
}

TEST_F(NoticesPageTest, NoticesIsFoundInKorean) {
  kit::set_ui_language(1);
  // The language is already Korean here, so the row gets its Korean name while the document is
  // read. TearDown puts the language back for later tests.
  ASSERT_TRUE(open(document));
  EXPECT_EQ(page().rows[0].name, "고지 사항");
  search("Notices");
  ASSERT_EQ(page().built.size(), 1u);
  EXPECT_EQ(page().built[0].first, 0u);
}

TEST_F(NoticesPageTest, NoMatchesEmptiesTheDetailAndClearingBringsItBack) {
  ASSERT_TRUE(open(document));
  click(6);  // Zeta
  search("zzqq");
  EXPECT_TRUE(page().built.empty());
  const std::vector<kit::NodeId>& children = kit::node_at(f.window->ui.tree, page().list).children;
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(kit::node_widget_mut<kit::Label>(f.window->ui, children[0])->text, "No matches");
  EXPECT_TRUE(detail().empty());
  // The selection outlives a search without results: row 6 stays selected while the detail is
  // empty, which is how clearing the box brings Zeta's text back.
  EXPECT_EQ(page().selected, 6u);
  search("");
  EXPECT_EQ(page().built.size(), 7u);
  EXPECT_EQ(detail(), (std::vector<std::string>{"Zeta", "MIT", "zeta    text"}));
  // A search without the selected row moves the selection to its first result.
  search("shared");
  // Rows 4 and 5 match and the selected row 6 does not, so the selection goes to the first of the
  // two.
  EXPECT_EQ(page().selected, 4u);
  EXPECT_EQ(detail()[1], "Apache-2.0");
}

TEST_F(NoticesPageTest, ClicksMoveTheHighlightWithoutRebuildingTheList) {
  ASSERT_TRUE(open(document));
  // A copy, not a reference, to be compared with the page's own list after the clicks. Equal node
  // ids mean that the rows were kept.
  const auto built = page().built;
  const kit::NodeId detail_before = kit::node_at(f.window->ui.tree, page().detail).children.at(0);
  click(0);  // already selected: nothing changes
  EXPECT_EQ(kit::node_at(f.window->ui.tree, page().detail).children.at(0), detail_before);
  click(5);
  EXPECT_EQ(page().selected, 5u);
  ASSERT_EQ(page().built, built);
  for (const auto& [row, node] : built)
    EXPECT_EQ(kit::node_widget_mut<NoticeListRow>(f.window->ui, node)->selected, row == 5) << row;
  EXPECT_EQ(kit::node_at(f.window->ui.tree, page().list).remembered_focus, built[5].second);
  // An empty text still shows a line's height.
  EXPECT_EQ(detail(), (std::vector<std::string>{"shared", "GPL-2.0-or-later", ""}));
  const kit::NodeId port = kit::scroll_view_viewport(f.window->ui.tree, *page().text_view);
  // A line is 18 high and 32 is added once, so a text without lines takes the same 50 as a single
  // line.
  EXPECT_FLOAT_EQ(kit::node_at(f.window->ui.tree, port).content_size.height, 18 + 32);
}

// The text fills the detail's width and wraps there: a narrow window gives
// it more lines, never a sideways scroll.
TEST_F(NoticesPageTest, TheTextWrapsAtTheDetailsWidth) {
  f.measure.widths['i'] = 60;  // "line two" 105 DIP wide at 12 DIP
  ASSERT_TRUE(open(document));
  click(2);  // alpha: CR LF line ends
  EXPECT_EQ(detail().back(), "alpha\nline two");
  // Returns the viewport's rectangle and that of the text inside it. On the way it checks that the
  // content is no wider than the viewport, allowing 0.01 for rounding.
  const auto text_rect = [&] {
    const kit::NodeId port = kit::scroll_view_viewport(f.window->ui.tree, *page().text_view);
    const kit::UiNode& node = kit::node_at(f.window->ui.tree, port);
    EXPECT_LE(node.content_size.width, node.rect.width + 0.01f) << "no sideways scroll";
    return std::pair{node.rect, kit::node_at(f.window->ui.tree, node.children.at(0)).rect};
  };
  auto [port, text] = text_rect();
  EXPECT_FLOAT_EQ(text.width, port.width) << "the detail's whole width";
  EXPECT_FLOAT_EQ(text.height, 2 * 18 + 32);

  // 660 DIP: the detail at its least, 144 wide, 104 inside the padding.
  kit::set_node_rect(f.window->ui.tree, f.window->ui.tree.root, {0, 0, 660, 720});
  f.layout();
  std::tie(port, text) = text_rect();
  EXPECT_FLOAT_EQ(text.width, port.width);
  EXPECT_FLOAT_EQ(port.width, 144);
  // At 105 wide, "line two" does not fit into 104 and breaks at its space. Three lines make 3 x 18
  // + 32 = 86, against 68 in the wide window.
  EXPECT_FLOAT_EQ(text.height, 3 * 18 + 32) << "alpha / line / two";
}

TEST_F(NoticesPageTest, CopyAllTakesTheStoredTextAndFlashesCopied) {
  ASSERT_TRUE(open(document));
  click(6);
  const kit::NodeId copy = *page().copy;
  EXPECT_EQ(kit::node_widget_mut<kit::Button>(f.window->ui, copy)->label, "Copy all");
  f.post(copy, kit::Clicked{});
  ASSERT_EQ(f.host->clipboard, std::vector<std::string>{"zeta\ttext"});  // the tab kept
  const kit::Button* button = kit::node_widget_mut<kit::Button>(f.window->ui, copy);
  ASSERT_TRUE(button->flash.text);
  EXPECT_EQ(*button->flash.text, "Copied");
  EXPECT_TRUE(warnings().empty());

  // A clipboard that refuses the text: no "Copied", a warning instead.
  click(0);
  // The fake host records the text even when told to refuse it, so the attempt itself can be
  // checked too.
  f.host->clipboard_works = false;
  // The button is looked up again through page().copy, because choosing another row can rebuild
  // the detail and with it the button.
  f.post(*page().copy, kit::Clicked{});
  EXPECT_EQ(f.host->clipboard.back(), "First notice.\n\nSecond\tnotice.");
  EXPECT_FALSE(kit::node_widget_mut<kit::Button>(f.window->ui, *page().copy)->flash.text);
  EXPECT_EQ(warnings().size(), 1u);
}

TEST_F(NoticesPageTest, TheAboutButtonOpensTheEmbeddedNoticesAndBackDropsThem) {
  // Action 30 opens the page on the embedded document: the more than 20 rows expected below could
  // not come from the small document, which gives 7.
  handle_settings_action(*f.window, 30);
  f.layout();
  ASSERT_TRUE(f.window->notices);
  const size_t rows = f.window->notices->rows.size();
  EXPECT_GT(rows, 20u);
  EXPECT_EQ(page().built.size(), rows);
  EXPECT_NE(detail().back().find("Independent JPEG Group"), std::string::npos);
  settings_navigate(*f.window, NavBack{});
  // Going back drops the page's content along with the subpage. A message sent earlier may still
  // arrive after that, so the two handlers called below have to cope with notices being null.
  EXPECT_FALSE(f.window->notices);
  EXPECT_FALSE(f.window->subpage);
  // Handlers of a page gone do nothing.
  on_notices_search_changed(*f.window, "x");
  on_notice_row_clicked(*f.window, 3);
  EXPECT_FALSE(f.window->notices);
}

}  // namespace notices_page_test
}  // namespace velk::app
