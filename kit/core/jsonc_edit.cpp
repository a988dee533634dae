/*
 * Edits JSONC text through splices computed from the byte offsets that the parsed tree keeps for
 * its nodes. Setting or removing a member looks up the path from the root, builds the splices that
 * insert, replace or delete, applies them to a copy of the text and parses the result, which then
 * replaces both text and tree. Nodes found before a successful edit must not be used after it, so
 * each edit starts with a fresh lookup. Synchronising an object is a run of such single edits,
 * each with its own parse.
 */
#include "kit/core/jsonc_edit.h"

#include <algorithm>

#include "kit/core/internal/jsonc_text.h"

namespace velk::kit {
namespace {

constexpr std::string_view kIndentStep = "    ";

// One change of the text: `length` bytes at `offset` become `text`.
struct Splice {
  size_t offset;
  size_t length;
  std::string text;
};

// Applies the splices from the highest offset to the lowest; false when two
// of them overlap (the document then stays as it is).
bool apply_splices(const std::string& text, std::vector<Splice> splices, std::string& out) {
  // Of two insertions at one offset, the one listed first ends up last.
  std::stable_sort(splices.begin(), splices.end(),
                   [](const Splice& a, const Splice& b) { return a.offset > b.offset; });
  out = text;
  // The lowest offset changed so far. The text before it still matches the old offsets, which is
  // why the splices run from high to low.
  size_t floor = text.size();
  for (const Splice& s : splices) {
    // Touching is allowed: two insertions at offset 10 both pass, while a splice of 4 bytes at
    // offset 8 fails after an edit at 10, since it would end at 12.
    if (s.offset + s.length > floor) return false;
    out.replace(s.offset, s.length, s.text);
    floor = s.offset;
  }
  return true;
}

// One CRLF anywhere selects CRLF for every new line. The result views a literal, not `text`, so it
// stays valid when the document is replaced.
std::string_view line_ending_of(std::string_view text) {
  return text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
}

bool is_blank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return is_jsonc_space(c); });
}

std::string_view trim_end(std::string_view s) {
  while (!s.empty() && is_jsonc_space(s.back())) s.remove_suffix(1);
  return s;
}

// Whether a value `depth` containers deep still parses: nothing inside it may
// sit deeper than the reader's limit.
bool fits_depth(const JsonValue& v, size_t depth) {
  // Scalars count too. A value set at a path of two keys starts at depth 2, and the elements of an
  // array there are checked at depth 3.
  if (depth > static_cast<size_t>(kJsoncMaxDepth)) return false;
  if (const JsonArray* a = v.as_array()) {
    for (const JsonValue& e : *a) {
      if (!fits_depth(e, depth + 1)) return false;
    }
  } else if (const JsonObject* o = v.as_object()) {
    for (const JsonMember& m : *o) {
      if (!fits_depth(m.value, depth + 1)) return false;
    }
  }
  return true;
}

// The value wrapped in one single-member object per key, innermost first.
JsonValue wrap_in_objects(JsonPath keys, const JsonValue& value) {
  JsonValue out = clone_json_value(value);
  // Keys a and b with the value 1 give {"a": {"b": 1}}: the first pass wraps the value in b, the
  // second wraps that in a.
  for (size_t i = keys.size(); i-- > 0;) {
    JsonObject o;
    o.push_back(JsonMember{std::string(keys[i]), std::move(out)});
    out = JsonValue(std::move(o));
  }
  return out;
}

// The index of the last member named `key`, or kNoOffset.
size_t find_last(const JsoncNode::Object& members, std::string_view key) {
  // Searching from the back makes path lookup, replacement and removal agree on the last of
  // several members with one name.
  for (size_t i = members.size(); i-- > 0;) {
    if (members[i].key == key) return i;
  }
  return kNoOffset;
}

// The splices that insert the member `key: value` at the end of `object`.
std::vector<Splice> insert_member(std::string_view text, const JsoncNode& object, std::string_view key,
                                  const JsonValue& value, std::string_view eol) {
  const JsoncNode::Object& members = *object.as_object();
  const size_t brace = object.end - 1;  // the closing brace
  const std::string key_text = write_json_string(key);
  std::vector<Splice> out;

  if (members.empty()) {
    // For an empty object on a line indented by four blanks, the member gets eight and the closing
    // brace returns to four.
    const std::string brace_indent(line_indent(text, object.start));
    const std::string inner = brace_indent + std::string(kIndentStep);
    const std::string member_line = inner + key_text + ": " + write_json_value(value, inner, eol);
    const std::string_view between = text.substr(object.start + 1, brace - object.start - 1);
    std::string replacement;
    // Comments in an otherwise empty object stay ahead of the new member. The line end appended
    // next closes a // comment, which would otherwise swallow the member.
    if (!is_blank(between)) replacement = std::string(trim_end(between));
    replacement.append(eol).append(member_line).append(eol).append(brace_indent);
    out.push_back({object.start + 1, between.size(), std::move(replacement)});
    return out;
  }

  const JsoncMember& last = members.back();
  const size_t value_end = last.value.end;
  if (text.substr(object.start, object.end - object.start).find('\n') == std::string_view::npos) {
    // Goes right after the last value, ahead of a trailing comma: {"a": 1,} becomes {"a": 1, "b":
    // 2,}.
    out.push_back({value_end, 0, ", " + key_text + ": " + write_json_value(value, "", eol)});
    return out;
  }

  const std::string indent(line_indent(text, last.key_start));
  const std::string member_line = indent + key_text + ": " + write_json_value(value, indent, eol);
  const size_t next = skip_trivia_between(text, value_end, brace);
  const bool had_comma = next < brace && text[next] == ',';
  size_t at = had_comma ? next + 1 : value_end;
  // A blank or comment-only rest of the line stays with the last member.
  const size_t lf = text.substr(0, brace).find('\n', at);
  const size_t rest_end = lf == std::string_view::npos ? brace : lf;
  const std::string_view rest = text.substr(at, rest_end - at);
  // After "a": 1 // note the new line goes behind the note. A block comment that runs on to the
  // next line fails this test, and the member then goes directly behind the value or its comma.
  if (is_blank(rest) || is_comment_line(rest)) {
    if (rest_end == lf) {
      // Inserting before the CR keeps the CRLF pair whole; that pair then ends the new member's
      // line.
      at = rest_end > at && text[rest_end - 1] == '\r' ? rest_end - 1 : rest_end;
    } else {
      // The closing brace shares the line: the member goes before it.
      at += trim_end(rest).size();
    }
  }
  std::string inserted = std::string(eol) + member_line;
  // The old last member had a trailing comma, so the new last one gets one as well.
  if (had_comma) inserted.push_back(',');
  out.push_back({at, 0, std::move(inserted)});
  // When both insertions fall on value_end, this one is listed second and so ends up in front: the
  // comma, then the line end and the member.
  if (!had_comma) out.push_back({value_end, 0, ","});
  return out;
}

// The splices that remove members[index] of `object`.
std::vector<Splice> remove_member(std::string_view text, const JsoncNode& object, size_t index) {
  const JsoncNode::Object& members = *object.as_object();
  const JsoncMember& member = members[index];
  const size_t key = member.key_start;
  const size_t value_end = member.value.end;
  const size_t brace = object.end - 1;
  const size_t next = skip_trivia_between(text, value_end, brace);
  const bool has_comma = next < brace && text[next] == ',';
  const bool comma_on_later_line =
      has_comma && text.substr(value_end, next - value_end).find('\n') != std::string_view::npos;
  // A comma on the value's own line goes with the member. One on a later line is cut by a splice
  // of its own at the end, so that the text between them is not swept up with it.
  const size_t member_end = has_comma && !comma_on_later_line ? next + 1 : value_end;

  size_t line_start = key;
  while (line_start > 0 && text[line_start - 1] != '\n') --line_start;
  const bool key_starts_line = is_blank(text.substr(line_start, key - line_start));
  size_t rest_start = member_end;
  while (rest_start < text.size() && (text[rest_start] == ' ' || text[rest_start] == '\t')) ++rest_start;
  const size_t lf = text.find('\n', rest_start);
  const size_t rest_end = lf == std::string_view::npos ? text.size() : lf;
  const std::string_view rest = text.substr(rest_start, rest_end - rest_start);

  std::vector<Splice> out;
  // The member has its lines to itself, apart from a comment behind it, so whole lines go,
  // including that comment and the line end. No blank line is left behind.
  if (key_starts_line && (is_blank(rest) || is_comment_line(rest))) {
    const size_t through = lf == std::string_view::npos ? text.size() : lf + 1;
    out.push_back({line_start, through - line_start, {}});
    // Without its last member the object would end in the previous member's comma. That comma goes
    // too, because this object had no trailing comma before.
    if (index > 0 && index + 1 == members.size() && !has_comma) {
      const size_t comma = skip_trivia_between(text, members[index - 1].value.end, brace);
      if (comma < brace && text[comma] == ',') out.push_back({comma, 1, {}});
    }
  } else if (member_end > value_end) {
    // The blanks after the comma go as well: removing a from {"a": 1, "b": 2} leaves {"b": 2}.
    size_t end = member_end;
    while (end < text.size() && (text[end] == ' ' || text[end] == '\t')) ++end;
    out.push_back({key, end - key, {}});
  } else if (has_comma || index == 0) {
    out.push_back({key, value_end - key, {}});
  } else {
    // The last member on a shared line: cutting from the end of the previous value takes the
    // separating comma along, so {"a": 1, "b": 2} without b becomes {"a": 1}.
    const size_t from = members[index - 1].value.end;
    out.push_back({from, value_end - from, {}});
  }
  if (comma_on_later_line) out.push_back({next, 1, {}});
  return out;
}

// Follows all keys but the last through objects. Null when the root or a
// member on the way is not an object; `*missing` is the index of the first
// key that is absent (path.size() - 1 when all are present).
const JsoncNode* follow_path(const JsoncNode& root, JsonPath path, size_t* missing) {
  const JsoncNode* cur = &root;
  for (size_t i = 0;; ++i) {
    // Tested before the end of the path is, so a node that is returned is always an object and
    // callers may dereference as_object(). The path must not be empty; both callers check that
    // first.
    if (!cur->as_object()) return nullptr;
    // The last key is not looked up here; the caller searches for it in the returned object.
    if (i + 1 == path.size()) {
      *missing = i;
      return cur;
    }
    const size_t found = find_last(*cur->as_object(), path[i]);
    if (found == kNoOffset) {
      *missing = i;
      return cur;
    }
    cur = &(*cur->as_object())[found].value;
  }
}

// The splices own their text, so they do not depend on the document that the parse replaces.
// Overlapping splices or a result that does not parse leave it untouched.
bool apply_and_reparse(JsoncDocument& doc, std::vector<Splice> splices) {
  std::string edited;
  if (!apply_splices(doc.text, std::move(splices), edited)) return false;
  return reparse_document(doc, std::move(edited)).ok();
}

}  // namespace

// Finds the start of the line holding `offset` and returns its leading blanks and tabs, whatever
// else stands before the offset. The result views `text`, so callers copy it before an edit.
std::string_view line_indent(std::string_view text, size_t offset) {
  size_t start = std::min(offset, text.size());
  while (start > 0 && text[start - 1] != '\n') --start;
  size_t end = start;
  while (end < text.size() && (text[end] == ' ' || text[end] == '\t')) ++end;
  return text.substr(start, end - start);
}

bool is_comment_line(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size() && is_jsonc_space(text[pos])) ++pos;
  // Text with only blanks ends here with false, which is why callers test is_blank as well.
  if (text.substr(pos, 2) != "//" && text.substr(pos, 2) != "/*") return false;
  size_t unclosed = kNoOffset;
  return skip_jsonc_trivia(text, pos, text.size(), &unclosed) == text.size() && unclosed == kNoOffset;
}

Result<void, JsoncError> reparse_document(JsoncDocument& doc, std::string text) {
  auto parsed = jsonc_parse(text);
  if (!parsed) return Err(std::move(parsed).error());
  doc = std::move(parsed).value();
  return {};
}

bool jsonc_set(JsoncDocument& doc, JsonPath path, const JsonValue& value) {
  if (path.empty() || !fits_depth(value, path.size())) return false;
  const std::string_view eol = line_ending_of(doc.text);

  if (!doc.root) {
    std::string text = doc.text;
    // The line end keeps a // comment on the last line from swallowing the new root object.
    // is_blank is true for empty text, so back() is not reached then.
    if (!is_blank(text) && text.back() != '\n') text += eol;
    text += write_json_value(wrap_in_objects(path, value), "", eol);
    text += eol;
    return reparse_document(doc, std::move(text)).ok();
  }

  size_t missing = 0;
  const JsoncNode* object = follow_path(*doc.root, path, &missing);
  if (!object) return false;
  const std::string_view key = path[missing];
  // Only the first absent key is inserted; the rest is wrapped into its value. For the path a, b,
  // c with only a present, b is added to a with the value {"c": value}.
  if (missing + 1 < path.size()) {
    const JsonValue wrapped = wrap_in_objects(path.subspan(missing + 1), value);
    return apply_and_reparse(doc, insert_member(doc.text, *object, key, wrapped, eol));
  }
  const JsoncNode::Object& members = *object->as_object();
  const size_t found = find_last(members, key);
  if (found == kNoOffset) return apply_and_reparse(doc, insert_member(doc.text, *object, key, value, eol));

  const JsoncMember& member = members[found];
  // An equal value is not rewritten, so its own formatting and inner comments stay.
  if (json_values_equal(clone_json_value(member.value), value)) return true;
  const std::string indent(line_indent(doc.text, member.key_start));
  std::vector<Splice> splices;
  splices.push_back({member.value.start, member.value.end - member.value.start, write_json_value(value, indent, eol)});
  return apply_and_reparse(doc, std::move(splices));
}

bool jsonc_remove(JsoncDocument& doc, JsonPath path) {
  if (path.empty() || !doc.root) return false;
  size_t missing = 0;
  const JsoncNode* object = follow_path(*doc.root, path, &missing);
  // A key absent before the last one means there is nothing to remove.
  if (!object || missing + 1 < path.size()) return false;
  const size_t found = find_last(*object->as_object(), path.back());
  if (found == kNoOffset) return false;
  return apply_and_reparse(doc, remove_member(doc.text, *object, found));
}

bool jsonc_sync_object(JsoncDocument& doc, std::string_view key,
                       const std::vector<std::pair<std::string, JsonValue>>& entries) {
  const std::string_view top[] = {key};
  if (entries.empty()) {
    // Each call removes one member, so the loop runs until no duplicate of the name is left.
    // Having had none is a success too.
    while (jsonc_remove(doc, top)) {
    }
    return true;
  }
  const JsoncNode* current = doc.root ? jsonc_node_get(*doc.root, key) : nullptr;
  if (current && current->as_object()) {
    // Names are copied, because the first removal replaces the tree that `current` and its members
    // belong to.
    std::vector<std::string> stale;
    for (const JsoncMember& m : *current->as_object()) {
      const bool listed = std::any_of(entries.begin(), entries.end(), [&](const auto& e) { return e.first == m.key; });
      if (!listed && std::find(stale.begin(), stale.end(), m.key) == stale.end()) stale.push_back(m.key);
    }
    for (const std::string& name : stale) {
      const std::string_view path[] = {key, name};
      while (jsonc_remove(doc, path)) {
      }
    }
    bool ok = true;
    for (const auto& [name, value] : entries) {
      const std::string_view path[] = {key, name};
      // The set stands before `&& ok` so that it still runs after an earlier entry has failed.
      ok = jsonc_set(doc, path, value) && ok;
    }
    return ok;
  }
  // The key is absent or holds something other than an object; the whole member is then written in
  // one edit.
  JsonObject object;
  for (const auto& [name, value] : entries) object.push_back(JsonMember{name, clone_json_value(value)});
  return jsonc_set(doc, top, JsonValue(std::move(object)));
}

}  // namespace velk::kit
