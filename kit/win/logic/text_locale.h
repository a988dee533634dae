// The locales handed to DirectWrite so that Han characters take the regional
// forms and fallback fonts of the user's CJK language.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velk::kit {

// For a tag whose primary language is ja, ko or zh: a bare tag becomes
// "ja-JP", "ko-KR" or "zh-CN", a longer one is kept with '_' made '-'.
// Any other language: none.
std::optional<std::string> cjk_locale(std::string_view tag);

struct TextLocales {
  std::string english_ui;
  std::string korean_ui;
  friend bool operator==(const TextLocales&, const TextLocales&) = default;
};

// From the user's preferred UI languages (in order) and default locale name.
TextLocales choose_text_locales(std::span<const std::string> preferred, std::string_view default_locale);

}  // namespace velk::kit
