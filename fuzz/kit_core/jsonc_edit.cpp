// Edits of arbitrary JSONC documents: every edit leaves text that parses into
// exactly the values a plain model of the edit predicts, and an edit fails
// only where the model says the path cannot be set.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "kit/core/jsonc.h"
#include "kit/core/jsonc_edit.h"

using namespace velk::kit;

namespace {

using Root = std::optional<JsonValue>;

// Runs up to four random edits on one parsed document and holds each against a model that works on
// plain value trees. A step copies the document's tree, works out the expected tree from that
// copy, then runs the real edit and compares both its success and its result. The next step starts
// from whatever the last one left. An empty Root has two meanings: a document with no value, and,
// from the set and remove models, an edit that cannot be done.
const char* const kKeys[] = {"a", "b", "zoom", "keys", "k\"q\\", "\xED\x95\x9C", "", "line\nfeed"};

// The caller draws 0 to 13, so default stands for 13 alone. Case 12 repeats the key "x" on
// purpose, to put duplicate members into documents.
JsonValue pick_value(int i) {
  switch (i) {
    case 0: return nullptr;
    case 1: return true;
    case 2: return 3;
    case 3: return 0.5;
    case 4: return -0.0;
    case 5: return 1e300;
    case 6: return "s";
    case 7: return "tab\t/ \x01 \xF0\x9F\x98\x80";
    case 8: return JsonArray{};
    case 9: return JsonObject{};
    case 10: return JsonArray{1, JsonArray{2}};
    case 11: return JsonObject{{"x", 1}};
    case 12: return JsonObject{{"x", JsonObject{{"y", JsonArray{}}}}, {"x", 2}};
    default: return JsonArray{JsonObject{{"key", "F5"}}, JsonObject{{"k", JsonArray{1}}}, 2};
  }
}

// Draws 0 to 15: the first 8 numbers take a fixed key, the rest wrap around the root's own
// members. With 3 members, 12 gives (12 - 8) % 3, the member at index 1. A root that is missing,
// empty or not an object falls through to "a".
std::string pick_key(FuzzedDataProvider& fdp, const Root& root) {
  const size_t i = fdp.ConsumeIntegralInRange<size_t>(0, 15);
  if (i < std::size(kKeys)) return kKeys[i];
  // Keys the document already has.
  if (root) {
    if (const JsonObject* o = root->as_object(); o && !o->empty()) return (*o)[(i - std::size(kKeys)) % o->size()].key;
  }
  return "a";
}

// Builds from the innermost key outwards: keys a and b with from 0 and value 3 give {"a": {"b":
// 3}}. When from equals the number of keys, the result is a plain copy of the value.
JsonValue wrap(const std::vector<std::string>& keys, size_t from, const JsonValue& value) {
  JsonValue out = clone_json_value(value);
  for (size_t i = keys.size(); i-- > from;) out = JsonObject{{keys[i], std::move(out)}};
  return out;
}

// Searches backwards because the last of several equal keys is the one that counts. The pointer
// leads into the object's own storage, so it must be used before members are added or erased.
JsonMember* find_last(JsonObject& o, const std::string& key) {
  for (size_t i = o.size(); i-- > 0;) {
    if (o[i].key == key) return &o[i];
  }
  return nullptr;
}

// The model of jsonc_set; nothing when the path cannot be set.
Root model_set(const Root& root, const std::vector<std::string>& path, const JsonValue& value) {
  if (!root) return wrap(path, 0, value);
  JsonValue out = clone_json_value(*root);
  JsonValue* cur = &out;
  for (size_t i = 0; i < path.size(); ++i) {
    JsonObject* o = cur->as_object();
    // A value that is not an object is never replaced to make way for a deeper key; the whole edit
    // fails instead.
    if (!o) return std::nullopt;
    JsonMember* m = find_last(*o, path[i]);
    if (!m) {
      // The missing member takes the rest of the path with it, hence i + 1: setting a, b in {}
      // adds "a" holding {"b": value}.
      o->push_back(JsonMember{path[i], wrap(path, i + 1, value)});
      return out;
    }
    if (i + 1 == path.size()) {
      m->value = clone_json_value(value);
      return out;
    }
    cur = &m->value;
  }
  // Only an empty path gets here, as the last key returns inside the loop.
  return std::nullopt;
}

// The model of jsonc_remove; nothing when there is no such member.
Root model_remove(const Root& root, const std::vector<std::string>& path) {
  if (!root) return std::nullopt;
  JsonValue out = clone_json_value(*root);
  JsonValue* cur = &out;
  for (size_t i = 0; i < path.size(); ++i) {
    JsonObject* o = cur->as_object();
    if (!o) return std::nullopt;
    JsonMember* m = find_last(*o, path[i]);
    if (!m) return std::nullopt;
    if (i + 1 == path.size()) {
      // Only the last duplicate goes, so removing "a" from {"a": 1, "a": 2} leaves {"a": 1}.
      o->erase(o->begin() + (m - o->data()));
      return out;
    }
    cur = &m->value;
  }
  return std::nullopt;
}

using Entries = std::vector<std::pair<std::string, JsonValue>>;

// No entries means the key goes away. If the key already holds an object, that object is edited in
// place; otherwise a new object replaces the value or is added.
Root model_sync(const Root& root, const std::string& key, const Entries& entries) {
  if (entries.empty()) {
    Root out = root ? Root(clone_json_value(*root)) : std::nullopt;
    // Each call removes one duplicate, so this repeats until none is left. The failed last call
    // leaves out at its latest good state.
    for (Root next; (next = model_remove(out, {key}));) out = std::move(next);
    return out;
  }
  const JsonValue* current = root ? jsonc_object_get(*root, key) : nullptr;
  if (current && current->as_object()) {
    Root out = clone_json_value(*root);
    JsonObject& o = *find_last(*out->as_object(), key)->value.as_object();
    // Unlisted members go first. Listed ones keep their places, and of several with the same name
    // only the last gets the new value below.
    std::erase_if(o, [&](const JsonMember& m) {
      for (const auto& e : entries) {
        if (e.first == m.key) return false;
      }
      return true;
    });
    for (const auto& [name, value] : entries) out = model_set(out, {key, name}, value);
    return out;
  }
  JsonObject o;
  // Names repeated in entries become separate members here, whereas the in-place branch sets the
  // same member again.
  for (const auto& [name, value] : entries) o.push_back(JsonMember{name, clone_json_value(value)});
  return model_set(root, {key}, JsonValue(std::move(o)));
}

Root tree_of(const JsoncDocument& doc) { return doc.root ? Root(clone_json_value(*doc.root)) : std::nullopt; }

bool same(const Root& a, const Root& b) {
  return a.has_value() == b.has_value() && (!a || json_values_equal(*a, *b));
}

// The document's tree is the one its text parses into.
void check_consistent(const JsoncDocument& doc) {
  auto again = jsonc_parse(doc.text);
  if (!again || !same(tree_of(*again), tree_of(doc))) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider fdp(data, size);
  // The edits are chosen by bytes at the end of the input; the document is
  // what comes before them.
  const size_t control_size = fdp.ConsumeIntegralInRange<size_t>(0, 24);
  std::vector<uint8_t> control;
  while (control.size() < control_size && fdp.remaining_bytes() > 0) control.push_back(fdp.ConsumeIntegral<uint8_t>());
  auto parsed = jsonc_parse(fdp.ConsumeRemainingBytesAsString());
  if (!parsed) return 0;
  JsoncDocument doc = std::move(parsed).value();

  FuzzedDataProvider ops(control.data(), control.size());
  for (int step = 0; step < 4 && ops.remaining_bytes() > 0; ++step) {
    const Root before = tree_of(doc);
    const std::string text_before = doc.text;
    const int kind = ops.ConsumeIntegralInRange(0, 2);
    std::vector<std::string> path{pick_key(ops, before)};
    if (ops.ConsumeBool()) {
      // The second key is drawn from the members of the value under the first, so that nested
      // paths often exist.
      const JsonValue* inner = before ? jsonc_object_get(*before, path[0]) : nullptr;
      path.push_back(pick_key(ops, inner ? Root(clone_json_value(*inner)) : std::nullopt));
    }
    // These views point into the strings of path, which must stay unchanged until the edit is
    // done.
    const std::vector<std::string_view> keys(path.begin(), path.end());
    Root expected;
    bool ok = false;
    if (kind == 0) {
      const JsonValue value = pick_value(ops.ConsumeIntegralInRange(0, 13));
      expected = model_set(before, path, value);
      ok = jsonc_set(doc, keys, value);
      if (ok != expected.has_value()) std::abort();
    } else if (kind == 1) {
      expected = model_remove(before, path);
      ok = jsonc_remove(doc, keys);
      if (ok != expected.has_value()) std::abort();
    } else {
      Entries entries;
      const int n = ops.ConsumeIntegralInRange(0, 3);
      // With no root passed, names come from the fixed keys or "a", so entries can repeat a name.
      for (int i = 0; i < n; ++i) entries.emplace_back(pick_key(ops, std::nullopt), pick_value(ops.ConsumeIntegralInRange(0, 13)));
      expected = model_sync(before, path[0], entries);
      ok = jsonc_sync_object(doc, path[0], entries);
      if (entries.empty() && !ok) std::abort();
      // Syncing no entries into an empty document is the one success for which the model has no
      // tree to show.
      if (ok != (expected.has_value() || (entries.empty() && !before))) std::abort();
    }
    if (ok) {
      if (!same(tree_of(doc), expected)) std::abort();
    } else if (doc.text != text_before) {
      // A refused edit must leave the text exactly as it was, byte for byte.
      std::abort();
    }
    check_consistent(doc);
  }
  return 0;
}
