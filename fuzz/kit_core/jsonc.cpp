// The JSONC reader on arbitrary bytes: no crash, errors inside the text, and
// every document written back out reads as the same values.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kit/core/jsonc.h"
#include "kit/core/jsonc_edit.h"

using namespace velk::kit;

namespace {

// What the writer makes of a value: infinities become null.
void finite_only(JsonValue& v) {
  if (const double* d = v.as_number(); d && !std::isfinite(*d)) v = JsonValue();
  if (JsonArray* a = v.as_array()) {
    for (JsonValue& e : *a) finite_only(e);
  } else if (JsonObject* o = v.as_object()) {
    for (JsonMember& m : *o) finite_only(m.value);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto doc = jsonc_parse(text);
  if (!doc) {
    const JsoncError& e = doc.error();
    if (e.line < 1 || e.column < 1 || e.message.empty() || e.text().empty()) std::abort();
    return 0;
  }
  if (doc->text != text) std::abort();
  if (!doc->root) return 0;
  const JsoncNode& root = *doc->root;
  if (root.start > root.end || root.end > text.size()) std::abort();

  JsonValue value = clone_json_value(root);
  if (!json_values_equal(value, clone_json_value(value))) std::abort();
  for (const char* eol : {"\n", "\r\n"}) {
    auto again = jsonc_parse(write_json_value(value, "  ", eol));
    if (!again || !again->root) std::abort();
    JsonValue expected = clone_json_value(value);
    finite_only(expected);
    if (!json_values_equal(clone_json_value(*again->root), expected)) std::abort();
  }
  return 0;
}
