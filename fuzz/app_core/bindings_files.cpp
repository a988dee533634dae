// keys.json and mouse.json readers on any text; the entries written for what
// was read, put into a fresh document, read back as the same commands.
#include <cstddef>
#include <cstdint>

#include "app/core/store/bindings_files.h"

using namespace velk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const app::StoredText stored = app::stored_text_from_bytes({data, size});
  auto parsed = kit::jsonc_parse(stored.text);
  if (!parsed) return 0;
  const auto rows = app::read_key_bindings(*parsed);
  const auto mouse = app::read_mouse_bindings(*parsed);
  (void)app::bindings_foreign_platform(*parsed);
  for (const auto& row : rows)
    if (row.command == app::CommandId::Escape) __builtin_trap();

  kit::JsoncDocument fresh;
  app::apply_binding_entries(fresh, "keys", app::key_binding_entries(rows));
  app::apply_binding_entries(fresh, "mouse", app::mouse_binding_entries(mouse));
  if (app::read_mouse_bindings(fresh) != mouse) __builtin_trap();
  const auto back = app::read_key_bindings(fresh);
  if (back.size() != rows.size()) __builtin_trap();
  for (size_t i = 0; i < rows.size(); ++i)
    if (back[i].command != rows[i].command) __builtin_trap();
  return 0;
}
