/*
 * Decides how a book opens: its layout and whether the cover stands alone. A view mode remembered
 * for the book wins; otherwise the user's rules are tried in order and the first matching rule
 * that sets a field decides that field. The rules are read from and written to JSON here and kept
 * in one process-wide list behind a mutex, which readers copy. Conditions test the book's name,
 * extension, location or contents, and the contents test is passed in as a callback because
 * folders ask the disk while archives search their entry names.
 */
#include "app/core/store/view_rules.h"

#include <algorithm>
#include <mutex>

#include "app/core/base/paths.h"
#include "app/core/book/archive_book.h"
#include "app/core/book/natural_order.h"
#include "app/core/store/record_rows.h"
#include "kit/core/os.h"

namespace velk::app {
namespace {

struct KindWord {
  uint8_t kind;
  std::string_view word;
};
// Used for both reading and writing, so a word changed here also stops matching rules already
// saved with the old one.
constexpr KindWord kKindWords[] = {
    {ViewRule::Contains, "contains"}, {ViewRule::Starts, "starts"}, {ViewRule::Ends, "ends"},
    {ViewRule::Ext, "ext"},           {ViewRule::Under, "under"},   {ViewRule::Holds, "holds"},
};

struct ValueWord {
  uint8_t value;
  std::string_view word;
};
// The unset value has no row in these three tables. value_word then finds nothing and the writer
// leaves the member out.
constexpr ValueWord kViewWords[] = {
    {ViewRule::kViewSingle, "single"}, {ViewRule::kViewDouble, "double"}, {ViewRule::kViewWebtoon, "webtoon"}};
constexpr ValueWord kDirectionWords[] = {{ViewRule::kDirectionRtl, "rtl"}, {ViewRule::kDirectionLtr, "ltr"}};
constexpr ValueWord kCoverWords[] = {{ViewRule::kCoverOn, "on"}, {ViewRule::kCoverOff, "off"}};

// A missing member, a non-string and an unknown word all give the unset value, so one bad field
// does not cost the user the whole rule.
template <size_t N>
uint8_t word_value(const kit::JsonValue& object, std::string_view key, const ValueWord (&words)[N], uint8_t unset) {
  const kit::JsonValue* member = kit::jsonc_object_get(object, key);
  const std::string* text = member ? member->as_string() : nullptr;
  if (!text) return unset;
  for (const ValueWord& row : words)
    if (row.word == *text) return row.value;
  return unset;
}

template <size_t N>
std::optional<std::string_view> value_word(uint8_t value, const ValueWord (&words)[N]) {
  for (const ValueWord& row : words)
    if (row.value == value) return row.word;
  return std::nullopt;
}

// Only the kind is required, since a rule without a known one has no condition to test. The other
// members fall back to defaults.
std::optional<ViewRule> rule_from_json(const kit::JsonValue& element) {
  if (!element.as_object()) return std::nullopt;
  const kit::JsonValue* kind = kit::jsonc_object_get(element, "kind");
  const std::string* kind_word = kind ? kind->as_string() : nullptr;
  if (!kind_word) return std::nullopt;
  ViewRule rule;
  const auto found = std::find_if(std::begin(kKindWords), std::end(kKindWords),
                                  [&](const KindWord& row) { return row.word == *kind_word; });
  if (found == std::end(kKindWords)) return std::nullopt;
  rule.kind = found->kind;
  const kit::JsonValue* on = kit::jsonc_object_get(element, "on");
  const bool* on_flag = on ? on->as_bool() : nullptr;
  // Only a JSON false switches a rule off; a missing member or a number such as 0 leaves it on.
  rule.on = on_flag ? *on_flag : true;
  const kit::JsonValue* text = kit::jsonc_object_get(element, "text");
  if (const std::string* s = text ? text->as_string() : nullptr) rule.text = *s;
  rule.view = word_value(element, "view", kViewWords, ViewRule::kViewUnset);
  rule.direction = word_value(element, "direction", kDirectionWords, ViewRule::kDirectionUnset);
  rule.cover = word_value(element, "cover", kCoverWords, ViewRule::kCoverUnset);
  return rule;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The result is a view into the caller's text and must not outlive it.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

struct NameParts {
  std::string name;  // the stem, or a folder's whole name
  std::optional<std::string> extension;
};

NameParts name_parts(std::string_view tested_path) {
  const std::string_view last = path_last_component(tested_path);
  const auto info = os::path_info(tested_path);
  // A folder keeps its full name, so for a folder "Vol.1" the ".1" is part of the name and no
  // extension. A path the system cannot describe is treated as a file name.
  if (info && info->folder) return {lower_case_text(last), std::nullopt};
  const size_t dot = last.rfind('.');
  // A leading dot starts a name rather than an extension. Otherwise the last dot splits:
  // "a.tar.gz" gives "a.tar" and "gz", and "name." gives an empty extension, which ext_matches
  // refuses.
  if (dot == std::string_view::npos || dot == 0 || last == "..") return {lower_case_text(last), std::nullopt};
  return {lower_case_text(last.substr(0, dot)), lower_case_text(last.substr(dot + 1))};
}

// Expects text and extension already lower-cased. The list "cbz, .cbr" matches "cbr" because
// blanks and leading dots are stripped from each piece, and empty pieces between commas are
// skipped.
bool ext_matches(std::string_view text, const std::optional<std::string>& extension) {
  if (!extension || extension->empty()) return false;
  while (true) {
    const size_t comma = text.find(',');
    std::string_view piece = trimmed(text.substr(0, comma));
    while (piece.starts_with('.')) piece.remove_prefix(1);
    if (!piece.empty() && piece == *extension) return true;
    // Must come before the next step, which would otherwise add one to npos.
    if (comma == std::string_view::npos) return false;
    text.remove_prefix(comma + 1);
  }
}

bool under_matches(std::string_view text, std::string_view tested_path) {
  const std::string folder = normalise_rule_path(text);
  const std::string path = normalise_rule_path(tested_path);
  // The separator check stops the folder "d:\man" from matching "d:\manga\one.cbz", and the size
  // check keeps the read in range and excludes the folder itself. The text "/" is reduced to
  // nothing and so matches every path that begins with a slash.
  return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '\\';
}

// A holds text names something inside the book's folder: no root, drive,
// share or stream, and no ".." component.
bool contained_entry_text(std::string_view text) {
  // A refusal here makes folder_holds answer No before the disk is asked, which keeps the joined
  // path inside the book's folder.
  if (text.empty() || text.front() == '/' || text.front() == '\\') return false;
  if (text.find(':') != std::string_view::npos) return false;
  for (const std::string_view part : path_components(text))
    if (part == "..") return false;
  return true;
}

// Whether some entry's last name component is the text, both lower-cased.
template <class Names, class NameOf>
RuleMatch entry_names_hold(const Names& names, NameOf name_of, std::string_view text) {
  const std::string wanted = lower_case_text(text);
  for (const auto& entry : names)
    if (lower_case_text(path_last_component(name_of(entry))) == wanted) return RuleMatch::Yes;
  return RuleMatch::No;
}

RuleMatch folder_holds(std::string_view folder, std::string_view text) {
  if (!contained_entry_text(text)) return RuleMatch::No;
  // A bare file name has an empty parent, so "." stands in for the current folder. Finding either
  // a file or a folder of that name counts.
  return os::path_info(join_path(folder.empty() ? "." : folder, text)) ? RuleMatch::Yes : RuleMatch::No;
}

std::mutex& rules_lock() {
  static std::mutex lock;
  return lock;
}
// Created on first use with the default rules, so books resolve sensibly before any settings are
// applied. Call it with rules_lock() held, because the reference gives direct access to the shared
// list.
std::vector<ViewRule>& rules_slot() {
  static std::vector<ViewRule> rules = default_layout_rules();
  return rules;
}

}  // namespace

uint8_t layout_of_mode(BookMode mode) {
  switch (mode) {
    case BookMode::TwoPagesLtr: return kLayoutDoubleLtr;
    case BookMode::TwoPagesRtl: return kLayoutDoubleRtl;
    case BookMode::Single: return kLayoutSingle;
    case BookMode::Webtoon: return kLayoutWebtoon;
  }
  // Reached when the value is none of the named modes.
  return kLayoutSingle;
}

// All four start switched off and change nothing until the user enables them. The fields are
// positional and several share a type, so the compiler would not notice two swapped values.
std::vector<ViewRule> default_layout_rules() {
  return {
      {"cbz, cbr, cb7, cbt", false, ViewRule::kDirectionRtl, ViewRule::kCoverUnset, ViewRule::kViewDouble, ViewRule::Ext},
      {".manga", false, ViewRule::kDirectionRtl, ViewRule::kCoverUnset, ViewRule::kViewDouble, ViewRule::Holds},
      {"webtoon", false, ViewRule::kDirectionUnset, ViewRule::kCoverUnset, ViewRule::kViewWebtoon, ViewRule::Contains},
      {"[nocover]", false, ViewRule::kDirectionUnset, ViewRule::kCoverOff, ViewRule::kViewUnset, ViewRule::Contains},
  };
}

std::vector<ViewRule> read_layout_rules_setting(const kit::JsonValue* value) {
  // A missing setting means the defaults, whereas an empty array stays empty, so a user who
  // deleted every rule does not get them back. A value that is no array also gives no rules.
  if (!value) return default_layout_rules();
  std::vector<ViewRule> rules;
  const kit::JsonArray* elements = value->as_array();
  if (!elements) return rules;
  for (const kit::JsonValue& element : *elements)
    if (auto rule = rule_from_json(element)) rules.push_back(std::move(*rule));
  return rules;
}

kit::JsonValue layout_rules_to_json(const std::vector<ViewRule>& rules) {
  kit::JsonArray out;
  for (const ViewRule& rule : rules) {
    kit::JsonObject object;
    object.push_back({"on", kit::JsonValue(rule.on)});
    for (const KindWord& row : kKindWords)
      if (row.kind == rule.kind) object.push_back({"kind", kit::JsonValue(row.word)});
    object.push_back({"text", kit::JsonValue(rule.text)});
    if (auto w = value_word(rule.view, kViewWords)) object.push_back({"view", kit::JsonValue(*w)});
    if (auto w = value_word(rule.direction, kDirectionWords)) object.push_back({"direction", kit::JsonValue(*w)});
    if (auto w = value_word(rule.cover, kCoverWords)) object.push_back({"cover", kit::JsonValue(*w)});
    out.push_back(kit::JsonValue(std::move(object)));
  }
  return kit::JsonValue(std::move(out));
}

void set_view_rules(std::vector<ViewRule> rules) {
  std::lock_guard guard(rules_lock());
  // Swapping leaves the old list in the parameter, which is destroyed after the guard, so its
  // memory is freed outside the lock.
  rules_slot().swap(rules);
}

std::vector<ViewRule> current_view_rules() {
  std::lock_guard guard(rules_lock());
  // The copy is made before the guard releases the lock, so callers can go through it without
  // holding anything.
  return rules_slot();
}

// Brings both sides of a comparison to one form: "D:/Manga/" becomes "d:\manga". The result is
// meant for comparing, not for opening files.
std::string normalise_rule_path(std::string_view text) {
  std::string out(text);
  std::replace(out.begin(), out.end(), '/', '\\');
  while (!out.empty() && out.back() == '\\') out.pop_back();
  return lower_case_text(out);
}

RuleMatch rule_condition_matches(const ViewRule& rule, std::string_view tested_path, const HoldsTest& holds) {
  const std::string_view text = trimmed(rule.text);
  // An empty text has to be refused, since an empty string is found in every name and the rule
  // would match all books.
  if (text.empty() || !rule.on) return RuleMatch::No;
  // Passes the text in the case it was typed, because the archive test lowers both sides itself
  // and the folder test hands the name to the file system.
  if (rule.kind == ViewRule::Holds) return holds ? holds(text) : RuleMatch::No;
  const std::string lower = lower_case_text(text);
  // Answered before name_parts, which would ask the system about the path for nothing.
  if (rule.kind == ViewRule::Under) return under_matches(lower, tested_path) ? RuleMatch::Yes : RuleMatch::No;
  const NameParts parts = name_parts(tested_path);
  bool yes = false;
  switch (rule.kind) {
    case ViewRule::Contains: yes = parts.name.find(lower) != std::string::npos; break;
    case ViewRule::Starts: yes = parts.name.starts_with(lower); break;
    case ViewRule::Ends: yes = parts.name.ends_with(lower); break;
    case ViewRule::Ext: yes = ext_matches(lower, parts.extension); break;
    default: break;
  }
  return yes ? RuleMatch::Yes : RuleMatch::No;
}

RuleMatch book_holds_entry(const PageSource& page, std::string_view text) {
  // For a loose file the book is the folder around it, so the parent is searched.
  if (const auto* file = std::get_if<FilePage>(&page)) return folder_holds(path_parent(file->path), text);
  if (const auto* entry = std::get_if<ArchivePage>(&page)) {
    if (!entry->book) return RuleMatch::No;
    return entry_names_hold(entry->book->entries, [](const BookEntry& e) -> std::string_view { return e.name; }, text);
  }
  return RuleMatch::No;
}

RuleMatch tested_path_holds_entry(std::string_view path, bool archive,
                                  const std::optional<std::vector<std::string>>& entries, std::string_view text) {
  if (!archive) return folder_holds(path, text);
  // Without a list of entries a No would be a guess, so the caller is told that the question is
  // open.
  if (!entries) return RuleMatch::CannotTell;
  return entry_names_hold(*entries, [](const std::string& name) -> std::string_view { return name; }, text);
}

BookView resolve_book_view(const BooksMap& books, const PageSource& page, bool default_rtl) {
  // A remembered cover without a mode is not enough; such a book goes through the rules. A mode
  // without a cover shows the cover.
  if (const auto found = books.find(book_key(page)); found != books.end() && found->second.mode) {
    const RememberedView view{found->second.cover.value_or(true), *found->second.mode};
    return {view.cover, layout_of_mode(view.mode), view};
  }
  // Working on a copy keeps the lock free during disk lookups, and a change of settings cannot
  // disturb the loop.
  const std::vector<ViewRule> rules = current_view_rules();
  const std::string tested_path = page_container_path(page);
  const HoldsTest holds = [&page](std::string_view text) { return book_holds_entry(page, text); };
  uint8_t view = ViewRule::kViewUnset, direction = ViewRule::kDirectionUnset, cover = ViewRule::kCoverUnset;
  for (const ViewRule& rule : rules) {
    // Fields are filled independently. If a first rule sets only the webtoon view and a second
    // sets double and rtl, the second supplies the direction alone, because the view is already
    // taken.
    const bool wants_view = view == ViewRule::kViewUnset && rule.view != ViewRule::kViewUnset;
    const bool wants_direction = direction == ViewRule::kDirectionUnset && rule.direction != ViewRule::kDirectionUnset;
    const bool wants_cover = cover == ViewRule::kCoverUnset && rule.cover != ViewRule::kCoverUnset;
    // Skips rules with nothing left to contribute before their condition is tested, which may need
    // the disk.
    if (!wants_view && !wants_direction && !wants_cover) continue;
    if (rule_condition_matches(rule, tested_path, holds) != RuleMatch::Yes) continue;
    if (wants_view) view = rule.view;
    if (wants_direction) direction = rule.direction;
    if (wants_cover) cover = rule.cover;
    if (view != ViewRule::kViewUnset && direction != ViewRule::kDirectionUnset && cover != ViewRule::kCoverUnset) break;
  }
  BookView out;
  // The direction matters only for two pages. A match that sets just a direction leaves the layout
  // at BookView's default, and a double view without a direction follows default_rtl.
  if (view == ViewRule::kViewDouble) {
    const bool rtl = direction == ViewRule::kDirectionUnset ? default_rtl : direction == ViewRule::kDirectionRtl;
    out.layout = rtl ? kLayoutDoubleRtl : kLayoutDoubleLtr;
  } else if (view == ViewRule::kViewWebtoon) {
    out.layout = kLayoutWebtoon;
  }
  // Unset counts as on, so the cover is turned off only by a rule that says so.
  out.cover = cover != ViewRule::kCoverOff;
  return out;
}

}  // namespace velk::app
