// The view rules: an ordered list of conditions on a book's name, extension,
// folder or contents, each of which may set the layout, the reading
// direction and the cover. A remembered book's own view comes first. The
// list is process-wide behind one lock, held only to swap or copy it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/book/layout_codes.h"
#include "app/core/book/page_source.h"
#include "app/core/store/remembered_books.h"
#include "kit/core/jsonc.h"

namespace velk::app {

struct ViewRule {
  enum Kind : uint8_t { Contains = 0, Starts = 1, Ends = 2, Ext = 3, Under = 4, Holds = 5 };
  static constexpr uint8_t kDirectionLtr = 0, kDirectionRtl = 1, kDirectionUnset = 2;
  static constexpr uint8_t kCoverOff = 0, kCoverOn = 1, kCoverUnset = 2;
  static constexpr uint8_t kViewSingle = 0, kViewDouble = 1, kViewWebtoon = 2, kViewUnset = 255;

  std::string text;
  bool on = true;
  uint8_t direction = kDirectionUnset;
  uint8_t cover = kCoverUnset;
  uint8_t view = kViewUnset;
  uint8_t kind = Contains;
  bool operator==(const ViewRule&) const = default;
};

struct RememberedView {
  bool cover = true;
  BookMode mode = BookMode::Single;
  bool operator==(const RememberedView&) const = default;
};

struct BookView {
  bool cover = true;
  uint8_t layout = kLayoutSingle;
  std::optional<RememberedView> remembered;  // none when the rules chose
  bool operator==(const BookView&) const = default;
};

// A remembered mode's layout code.
uint8_t layout_of_mode(BookMode mode);

// The four built-in rules, all off.
std::vector<ViewRule> default_layout_rules();
// The rules of a layout_rules value: none (no such member) gives the
// built-in rules, an array its valid elements, anything else no rules.
std::vector<ViewRule> read_layout_rules_setting(const kit::JsonValue* value);
// The array written back: "on", "kind", "text", then what the rule sets.
kit::JsonValue layout_rules_to_json(const std::vector<ViewRule>& rules);

void set_view_rules(std::vector<ViewRule> rules);
std::vector<ViewRule> current_view_rules();

enum class RuleMatch : uint8_t { No, Yes, CannotTell };
// Answers a holds condition for the rule's trimmed text.
using HoldsTest = std::function<RuleMatch(std::string_view text)>;

RuleMatch rule_condition_matches(const ViewRule& rule, std::string_view tested_path, const HoldsTest& holds);

// Whether the book of the page holds the entry: a file or folder of that
// name beside a plain page, an entry of that last name in an archive. Texts
// that could reach outside the book's folder (rooted, a drive, a share, a
// ".." component) answer no.
RuleMatch book_holds_entry(const PageSource& page, std::string_view text);
// The same for the settings window's tester: a folder, or an archive's
// entry names; cannot tell when an archive's names were not available.
RuleMatch tested_path_holds_entry(std::string_view path, bool archive,
                                  const std::optional<std::vector<std::string>>& entries, std::string_view text);

// Slashes turned into backslashes, trailing backslashes removed, lower-cased.
std::string normalise_rule_path(std::string_view text);

// The remembered view when the book has one with a mode, else the rules'.
BookView resolve_book_view(const BooksMap& books, const PageSource& page, bool default_rtl);

}  // namespace velk::app
