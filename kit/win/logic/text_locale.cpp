/*
 * Picks DirectWrite locale names from language tags: the first CJK tag among the preferred ones
 * decides both names, otherwise the default locale sets the English one and the Korean one is
 * ko-KR.
 */
#include "kit/win/logic/text_locale.h"

#include <algorithm>

namespace velk::kit {

std::optional<std::string> cjk_locale(std::string_view tag) {
  const size_t end = tag.find_first_of("_-");
  std::string primary(tag.substr(0, end));
  // Lower-cases ASCII only, for the comparison alone: "ZH_tw" matches zh and comes back as
  // "ZH-tw".
  std::transform(primary.begin(), primary.end(), primary.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  const char* bare = nullptr;
  if (primary == "ja") bare = "ja-JP";
  else if (primary == "ko") bare = "ko-KR";
  else if (primary == "zh") bare = "zh-CN";
  else return std::nullopt;
  if (end == std::string_view::npos) return std::string(bare);
  std::string whole(tag);
  std::replace(whole.begin(), whole.end(), '_', '-');
  return whole;
}

TextLocales choose_text_locales(std::span<const std::string> preferred, std::string_view default_locale) {
  std::optional<std::string> first_cjk;
  for (const std::string& tag : preferred) {
    if (tag.empty()) continue;
    // Assigns and tests in one step. Tags of other languages are passed over, so en-US then ja
    // gives ja-JP.
    if ((first_cjk = cjk_locale(tag))) break;
  }
  TextLocales out;
  if (first_cjk) {
    out.english_ui = *first_cjk;
    out.korean_ui = *first_cjk;
    return out;
  }
  if (auto from_default = cjk_locale(default_locale)) out.english_ui = *from_default;
  else if (!default_locale.empty()) out.english_ui = std::string(default_locale);
  else out.english_ui = "en-US";
  out.korean_ui = "ko-KR";
  return out;
}

}  // namespace velk::kit
