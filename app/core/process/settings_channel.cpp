/*
 * Turns settings messages into window posts and back. On the way out the message's variant
 * position picks its code, and its type decides what lParam carries: a box's id, the preview's
 * kind or 0. On the way in the code picks the type to take from the shared payload table, so both
 * sides must agree on the box type of each code. The window's opened, closed and placement posts
 * share the channel but have functions of their own.
 */
#include "app/core/process/settings_channel.h"

#include <type_traits>

namespace velk::app {
namespace {

uint64_t code_of(SettingsCode code) { return static_cast<uint64_t>(code); }

bool post_plain(PostParamsFn post, uintptr_t window, SettingsCode code, int64_t lparam) {
  return post && post(window, kSettingsChannel, code_of(code), lparam);
}

}  // namespace

SettingsCode settings_message_code(const SettingsMessage& message) {
  // Listed in the variant's order, not by code number: PathSet sits at index 4 and has code 6. The
  // assert compares counts alone, so two swapped entries would still compile and send the wrong
  // code.
  static constexpr SettingsCode kCodes[] = {
      SettingsCode::Changed,      SettingsCode::ClearHistory,           SettingsCode::KeysChanged,
      SettingsCode::MouseChanged, SettingsCode::PathSet,                SettingsCode::PathCleared,
      SettingsCode::ImageExtensionsChanged, SettingsCode::Preview,     SettingsCode::LayoutRulesChanged,
      SettingsCode::ClearRememberedLayouts};
  static_assert(std::size(kCodes) == std::variant_size_v<SettingsMessage>);
  return kCodes[message.index()];
}

bool post_settings_message(PostParamsFn post, uintptr_t viewer, const SettingsMessage& message) {
  const uint64_t code = code_of(settings_message_code(message));
  return std::visit(
      [&](const auto& m) -> bool {
        using M = std::decay_t<decltype(m)>;
        // The member's name is the test: a message whose data isn't called box falls through to
        // the last branch and is posted with 0 in lParam.
        if constexpr (requires { m.box; }) {
          return post_payload(post, viewer, kSettingsChannel, code, m.box);
        } else if constexpr (std::is_same_v<M, Preview>) {
          return post_plain(post, viewer, SettingsCode::Preview, m.kind);
        } else {
          return post && post(viewer, kSettingsChannel, code, 0);
        }
      },
      message);
}

std::optional<SettingsMessage> take_settings_message(uint64_t wparam, int64_t lparam) {
  PostedPayloads& table = posted_payloads();
  const uint64_t id = static_cast<uint64_t>(lparam);
  switch (static_cast<SettingsCode>(wparam)) {
    case SettingsCode::Changed:
      if (auto box = table.take<SettingsRecordBox>(id)) return SettingsChanged{std::move(*box)};
      return std::nullopt;
    case SettingsCode::ClearHistory: return ClearHistory{};
    case SettingsCode::KeysChanged: return KeysChanged{};
    case SettingsCode::MouseChanged: return MouseChanged{};
    case SettingsCode::PathSet:
      if (auto box = table.take<PathSetBox>(id)) return PathSet{std::move(*box)};
      return std::nullopt;
    case SettingsCode::PathCleared:
      if (auto box = table.take<PathClearedBox>(id)) return PathCleared{*box};
      return std::nullopt;
    case SettingsCode::ImageExtensionsChanged:
      if (auto box = table.take<ImageExtensionsBox>(id)) return ImageExtensionsChanged{std::move(*box)};
      return std::nullopt;
    case SettingsCode::Preview:
      // Checked before the cast to eight bits, which would turn 256 into the valid kind 0.
      if (lparam < 0 || lparam > 6) return std::nullopt;
      return Preview{static_cast<uint8_t>(lparam)};
    case SettingsCode::LayoutRulesChanged: return LayoutRulesChanged{};
    case SettingsCode::ClearRememberedLayouts: return ClearRememberedLayouts{};
    // The window codes end here too. A placement's box then stays in the table until
    // take_settings_placement is given its id.
    default: return std::nullopt;
  }
}

bool post_settings_opened(PostParamsFn post, uintptr_t viewer, uintptr_t settings_window) {
  // The handle itself travels in lParam, without a box, so a refused post leaves nothing to take
  // back.
  return post_plain(post, viewer, SettingsCode::WindowOpened, static_cast<int64_t>(settings_window));
}

bool post_settings_closed(PostParamsFn post, uintptr_t viewer) {
  return post_plain(post, viewer, SettingsCode::WindowClosed, 0);
}

bool post_settings_placement(PostParamsFn post, uintptr_t viewer, const SettingsPlacementBox& placement) {
  return post_payload(post, viewer, kSettingsChannel, code_of(SettingsCode::WindowPlacement), placement);
}

std::optional<SettingsPlacementBox> take_settings_placement(int64_t lparam) {
  return posted_payloads().take<SettingsPlacementBox>(static_cast<uint64_t>(lparam));
}

// The message number alone says what this is, hence the 0 in wParam.
bool post_viewer_record(PostParamsFn post, uintptr_t settings_window, const SettingsRecordBox& box) {
  return post_payload(post, settings_window, kSettingsRecordMessage, 0, box);
}

std::optional<SettingsRecordBox> take_viewer_record(int64_t lparam) {
  return posted_payloads().take<SettingsRecordBox>(static_cast<uint64_t>(lparam));
}

}  // namespace velk::app
