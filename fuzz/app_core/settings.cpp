// settings.json as read at start-up: any text is read without failing, and
// writing the record back into a document whose root is an object gives a
// text that parses and reads back as the same record.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/core/store/settings.h"

using namespace velk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const app::StoredText stored = app::stored_text_from_bytes({data, size});
  auto parsed = kit::jsonc_parse(stored.text);
  if (!parsed) return 0;
  app::ConfigDocument doc{std::move(parsed).value(), false};
  const app::SettingsRead first = app::settings_from_json(doc.doc);
  (void)app::read_extension_list_setting(doc.doc, "image_exts_extra");
  (void)app::settings_direction_rtl(doc.doc);
  const bool object_root = !doc.doc.root || doc.doc.root->kind() == kit::JsonKind::Object;
  app::save_settings(nullptr, "fuzz-settings", first.record, true, doc);
  auto again = kit::jsonc_parse(doc.doc.text);
  if (!again) __builtin_trap();
  if (!object_root) return 0;
  const app::SettingsRead second = app::settings_from_json(*again);
  if (!second.rejected.empty() || !(second.record == first.record)) __builtin_trap();
  return 0;
}
