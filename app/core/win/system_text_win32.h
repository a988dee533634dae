// The system's own text for an error code (a Win32 error or an HRESULT), in
// the user's language, without its line end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velk::app {

// None when the system has no text for the code.
std::optional<std::string> system_message(uint32_t code);

// The system's text, else "error <code>".
std::string system_error_text(uint32_t code);

}  // namespace velk::app
