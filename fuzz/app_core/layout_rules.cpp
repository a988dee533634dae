// layout_rules on any JSONC text: the rules read back from what is written
// are the rules read, and matching them on names answers without trouble.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/core/store/view_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velk::app;
  auto doc = velk::kit::jsonc_parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!doc || !doc->root) return 0;
  const velk::kit::JsonValue value = velk::kit::clone_json_value(*doc->root);
  const auto rules = read_layout_rules_setting(&value);
  const velk::kit::JsonValue written = layout_rules_to_json(rules);
  if (read_layout_rules_setting(&written) != rules) __builtin_trap();
  for (const ViewRule& rule : rules) {
    if (rule.kind == ViewRule::Holds) {
      (void)tested_path_holds_entry("/nonexistent-velk/a.zip", true, std::vector<std::string>{rule.text}, rule.text);
      continue;
    }
    (void)rule_condition_matches(rule, "/nonexistent-velk/Vol 1.cbz", nullptr);
    (void)rule_condition_matches(rule, "D:\\nonexistent-velk\\Series\\Vol 1", nullptr);
  }
  return 0;
}
