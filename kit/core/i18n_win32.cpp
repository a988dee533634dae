// The system UI language on Windows.
#include <windows.h>

#include "kit/core/i18n.h"

namespace velk::kit {

uint16_t system_ui_language_id() { return GetUserDefaultUILanguage(); }

}  // namespace velk::kit
