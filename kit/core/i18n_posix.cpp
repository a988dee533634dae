// The system UI language outside Windows: the locale environment, as the C
// library reads it for messages (LC_ALL, then LC_MESSAGES, then LANG).
#include <cstdlib>

#include "kit/core/i18n.h"

namespace velk::kit {

uint16_t system_ui_language_id() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) return language_id_from_locale(value);
  }
  return language_id_from_locale("");
}

}  // namespace velk::kit
