/*
 * Keeps the process-wide UI language and turns message indexes into text through one lazily parsed
 * Fluent bundle per language. set_ui_language resolves the setting to a language, and text lookups
 * read it afresh. On a cache miss the inline text() calls fill, which formats the message, tries
 * English next, then settles for the id, and publishes the result in a slot that text() reads
 * without a lock. Texts with arguments use the same fallbacks but skip the cache.
 */
#include "kit/core/i18n.h"

#include <string>

#include "kit/core/fatal.h"
#include "kit/core/fluent_internal.h"

namespace velk::kit {
namespace {

// Written by the UI thread, read by any thread: a reader sees the old or the
// new language, never anything else.
std::atomic<uint8_t> g_ui_language{0};

fluent::Value platform(std::span<const fluent::Value>) { return fluent::Value{fluent::Value::Kind::Text, "windows"}; }

}  // namespace

UiLanguage ui_language() {
  return g_ui_language.load(std::memory_order_relaxed) == 1 ? UiLanguage::Korean : UiLanguage::English;
}

bool is_korean_language_id(uint16_t language_id) { return (language_id & 0x3FF) == 0x12; }

uint16_t language_id_from_locale(std::string_view locale) {
  // The character after "ko" must end the language part, so "ko" and "ko-KR" match while "kok_IN"
  // doesn't. The comparison is case-sensitive.
  const bool korean = locale.size() >= 2 && locale.substr(0, 2) == "ko" &&
                      (locale.size() == 2 || locale[2] == '_' || locale[2] == '-' || locale[2] == '.' || locale[2] == '@');
  return korean ? 0x0412 : 0x0409;
}

void set_ui_language(uint8_t setting) {
  UiLanguage language = UiLanguage::English;
  // Only 0 consults the system; 2 and any unknown value keep English.
  if (setting == 1) {
    language = UiLanguage::Korean;
  } else if (setting == 0 && is_korean_language_id(system_ui_language_id())) {
    language = UiLanguage::Korean;
  }
  g_ui_language.store(static_cast<uint8_t>(language), std::memory_order_relaxed);
}

const fluent::Bundle* build_message_bundle(UiLanguage language, std::string_view ftl) {
  auto* bundle = new fluent::Bundle(language == UiLanguage::Korean ? fluent::PluralRules::Korean
                                                                   : fluent::PluralRules::English);
  bundle->add_function("PLATFORM", platform);
  bundle->add_resource(fluent::parse(ftl));  // junk and duplicate ids are dropped
  return bundle;
}

std::string_view MessageCatalog::id(size_t index) const {
  check_index(index);
  return ids_[index];
}

void MessageCatalog::check_index(size_t index) const {
  if (index >= count_) fatal("message index " + std::to_string(index) + " outside a catalogue of " + std::to_string(count_));
}

const fluent::Bundle& MessageCatalog::bundle(size_t language) {
  // Built on first use and kept until the process ends.
  std::call_once(bundle_once_[language], [&] {
    bundles_[language] = build_message_bundle(language == 1 ? UiLanguage::Korean : UiLanguage::English, ftl_[language]);
  });
  return *bundles_[language];
}

std::optional<std::string> MessageCatalog::format_message(UiLanguage language, size_t index,
                                                          std::span<const MessageArg> args) {
  // ids_ is a bare pointer without bounds, so the index is checked before use.
  check_index(index);
  return bundle(slot_language(language)).format(ids_[index], args);
}

std::string_view MessageCatalog::fill(size_t language, size_t index) {
  std::lock_guard lock(fill_lock_);
  // With 10 messages, index 3 is slot 3 in English and slot 13 in Korean.
  TextSlot& slot = slots_[language * count_ + index];
  // Checked again under the lock, because another thread may have filled the slot while this one
  // waited; otherwise a second copy would be allocated and kept forever.
  if (const std::string* cached = slot.text.load(std::memory_order_acquire)) return *cached;
  const UiLanguage lang = language == 1 ? UiLanguage::Korean : UiLanguage::English;
  std::optional<std::string> formatted = format_message(lang, index, {});
  // An English fallback lands in the Korean slot, so the failed lookup isn't repeated.
  if (!formatted && lang != UiLanguage::English) formatted = format_message(UiLanguage::English, index, {});
  // Never freed: handed-out views stay valid until the process ends.
  auto* text = new std::string(formatted ? std::move(*formatted) : std::string(ids_[index]));
  text->shrink_to_fit();
  // Pairs with the acquire load in text(): a reader that sees the pointer also sees the finished
  // string.
  slot.text.store(text, std::memory_order_release);
  return *text;
}

std::string MessageCatalog::text_with_args(size_t index, std::span<const MessageArg> args) {
  const UiLanguage language = ui_language();
  std::optional<std::string> formatted = format_message(language, index, args);
  if (!formatted && language != UiLanguage::English) formatted = format_message(UiLanguage::English, index, args);
  return formatted ? std::move(*formatted) : std::string(ids_[index]);
}

}  // namespace velk::kit
