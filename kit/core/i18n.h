// Message catalogues: the process-wide UI language and the machinery each
// catalogue (the toolkit's, the image library's, the program's) is an
// instance of: two embedded FTL texts, a lazily built bundle per language and
// a cache of formatted texts addressed by message index.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "kit/core/message_arg.h"

namespace velk::kit {

enum class UiLanguage : uint8_t { English = 0, Korean = 1 };

// The language every catalogue answers in; English until set_ui_language.
UiLanguage ui_language();

// The language setting: 0 follows the system, 1 Korean, 2 English.
void set_ui_language(uint8_t setting);

// The system's UI language as a Windows language id (the seam: Win32 asks
// GetUserDefaultUILanguage, POSIX reads the locale environment).
uint16_t system_ui_language_id();
// Korean when the primary language (the low 10 bits) is Korean (0x12).
bool is_korean_language_id(uint16_t language_id);
// The language id a POSIX locale name stands for ("ko_KR.UTF-8" is 0x0412;
// anything else 0x0409).
uint16_t language_id_from_locale(std::string_view locale);

namespace fluent {
class Bundle;
}

// A lock that is constant-initialised on every platform (MinGW's std::mutex
// is not): a waiter yields until the holder lets go. It guards the first
// formatting of a message only. (MinGW's C++ library can miss the wake-up of
// an atomic wait, so none is used.)
class ConstinitLock {
 public:
  void lock() {
    while (locked_.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
  }
  void unlock() {
    locked_.clear(std::memory_order_release);
  }

 private:
  std::atomic_flag locked_;
};

// One formatted text, filled once and kept until the process ends.
struct TextSlot {
  std::atomic<const std::string*> text{nullptr};
};

class MessageCatalog {
 public:
  constexpr MessageCatalog(const std::string_view* ids, size_t count, std::string_view english_ftl,
                           std::string_view korean_ftl, TextSlot* slots)
      : ids_(ids), count_(count), ftl_{english_ftl, korean_ftl}, slots_(slots) {}
  MessageCatalog(const MessageCatalog&) = delete;
  MessageCatalog& operator=(const MessageCatalog&) = delete;

  size_t size() const { return count_; }
  std::string_view id(size_t index) const;
  std::string_view ftl(UiLanguage language) const { return ftl_[slot_language(language)]; }

  // The message formatted without arguments in the current language, falling
  // back to English, then to the id. Cached: after the first call per message
  // and language it is one atomic read.
  std::string_view text(size_t index) {
    const size_t language = slot_language(ui_language());
    check_index(index);
    if (const std::string* cached = slots_[language * count_ + index].text.load(std::memory_order_acquire))
      [[likely]] return *cached;
    return fill(language, index);
  }

  // The message formatted with arguments, with the same fallbacks; not cached.
  std::string text_with_args(size_t index, std::span<const MessageArg> args);

  // The message in one language, or nothing when that language's text has no
  // usable message of that id.
  std::optional<std::string> format_message(UiLanguage language, size_t index, std::span<const MessageArg> args);

 private:
  static constexpr size_t slot_language(UiLanguage language) { return language == UiLanguage::Korean ? 1 : 0; }
  void check_index(size_t index) const;
  std::string_view fill(size_t language, size_t index);
  const fluent::Bundle& bundle(size_t language);

  const std::string_view* ids_;
  size_t count_;
  std::string_view ftl_[2];
  TextSlot* slots_;  // English then Korean, count_ each
  std::once_flag bundle_once_[2];
  const fluent::Bundle* bundles_[2] = {nullptr, nullptr};
  ConstinitLock fill_lock_;
};

// The bundle of one catalogue and language: the FTL text parsed (junk
// skipped), the plural rules of "en-US" or "ko", `PLATFORM()` answering
// "windows", first definitions kept.
const fluent::Bundle* build_message_bundle(UiLanguage language, std::string_view ftl);

namespace detail {
template <size_t N>
struct CatalogSlots {
  std::array<TextSlot, 2 * N> slots{};
};
}  // namespace detail

// A catalogue with its slots in static storage: declare it `constinit`.
template <size_t N>
class StaticMessageCatalog : private detail::CatalogSlots<N>, public MessageCatalog {
 public:
  constexpr StaticMessageCatalog(const std::array<std::string_view, N>& ids, std::string_view english_ftl,
                                 std::string_view korean_ftl)
      : detail::CatalogSlots<N>(),
        MessageCatalog(ids.data(), N, english_ftl, korean_ftl, this->slots.data()) {}
};

}  // namespace velk::kit
