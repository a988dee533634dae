// Every WM_APP+n the viewer receives and every timer it arms, in one place,
// with the route table that says which of them the viewer handles. Workers
// include this to post; the viewer's message handler reads the table.
// Payload messages carry an id in lParam, never a pointer.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "app/core/base/ui_notifier.h"
#include "app/core/loading/folder_watch.h"
#include "app/core/loading/slow_read.h"

namespace velk::app {

// WM_APP + n. The numbers already named by their workers' headers are the same
// values: kMsgLoaderResult (1), kMsgSourceListing (2), kMsgCopyImageResult (13),
// kMsgFolderChanged (18).
constexpr uint32_t viewer_message(uint32_t n) { return kWmApp + n; }
inline constexpr uint32_t kMsgDeviceReady = viewer_message(3);
inline constexpr uint32_t kMsgLastRead = viewer_message(4);
inline constexpr uint32_t kMsgRelayout = viewer_message(5);  // the title bar's pre-filter posts it
inline constexpr uint32_t kMsgAnimationFrame = viewer_message(6);
inline constexpr uint32_t kMsgBookListing = viewer_message(7);
inline constexpr uint32_t kMsgBookOpened = viewer_message(9);
inline constexpr uint32_t kMsgColourConverted = viewer_message(10);
inline constexpr uint32_t kMsgPaletteChoice = viewer_message(11);
inline constexpr uint32_t kMsgSettingsChanged = viewer_message(12);
inline constexpr uint32_t kMsgFileChosen = viewer_message(14);
inline constexpr uint32_t kMsgInfoReady = viewer_message(15);
inline constexpr uint32_t kMsgHandoff = viewer_message(16);
inline constexpr uint32_t kMsgTextWarm = viewer_message(17);
inline constexpr uint32_t kMsgMenuChoice = viewer_message(20);
inline constexpr uint32_t kMsgDeleteConfirmed = viewer_message(22);
inline constexpr uint32_t kMsgTargetChooser = viewer_message(23);
inline constexpr uint32_t kMsgPageSizes = viewer_message(25);
inline constexpr uint32_t kMsgTexturesReady = viewer_message(28);
inline constexpr uint32_t kLastViewerMessage = 28;

static_assert(kMsgLoaderResult == viewer_message(1) && kMsgSourceListing == viewer_message(2) &&
              kMsgCopyImageResult == viewer_message(13) && kMsgFolderChanged == viewer_message(18));

// What a WM_APP+n carries.
enum class Carries : uint8_t { Nothing, Channel, Payload };

// The viewer's handler of one WM_APP+n; None for the wake-up-only numbers.
enum class AppRoute : uint8_t {
  None, Decoded, SourceOpened, DeviceReady, LastRead, Relayout, AnimationFrame, BookListing, BookOpened,
  ColourConverted, PaletteChoice, SettingsChanged, ImageCopied, FileChosen, InfoReady, Handoff, TextWarm,
  FolderChanged, MenuChoice, DeleteConfirmed, TargetChooser, PageSizes, TexturesReady,
};

struct AppRouteRow {
  AppRoute route = AppRoute::None;
  Carries carries = Carries::Nothing;
};

// Row n - 1 for WM_APP + n.
inline constexpr std::array<AppRouteRow, kLastViewerMessage> kAppRoutes{{
    {AppRoute::Decoded, Carries::Channel},          // 1
    {AppRoute::SourceOpened, Carries::Channel},     // 2
    {AppRoute::DeviceReady, Carries::Channel},      // 3
    {AppRoute::LastRead, Carries::Channel},         // 4
    {AppRoute::Relayout, Carries::Nothing},         // 5
    {AppRoute::AnimationFrame, Carries::Channel},   // 6
    {AppRoute::BookListing, Carries::Channel},      // 7
    {AppRoute::None, Carries::Nothing},             // 8
    {AppRoute::BookOpened, Carries::Channel},       // 9
    {AppRoute::ColourConverted, Carries::Channel},  // 10
    {AppRoute::PaletteChoice, Carries::Payload},    // 11
    {AppRoute::SettingsChanged, Carries::Payload},  // 12
    {AppRoute::ImageCopied, Carries::Channel},      // 13
    {AppRoute::FileChosen, Carries::Channel},       // 14
    {AppRoute::InfoReady, Carries::Channel},        // 15
    {AppRoute::Handoff, Carries::Payload},          // 16
    {AppRoute::TextWarm, Carries::Nothing},         // 17
    {AppRoute::FolderChanged, Carries::Nothing},    // 18
    {AppRoute::None, Carries::Nothing},             // 19
    {AppRoute::MenuChoice, Carries::Payload},       // 20
    {AppRoute::None, Carries::Nothing},             // 21
    {AppRoute::DeleteConfirmed, Carries::Payload},  // 22
    {AppRoute::TargetChooser, Carries::Payload},    // 23
    {AppRoute::None, Carries::Nothing},             // 24
    {AppRoute::PageSizes, Carries::Channel},        // 25
    {AppRoute::None, Carries::Nothing},             // 26
    {AppRoute::None, Carries::Nothing},             // 27
    {AppRoute::TexturesReady, Carries::Channel},    // 28
}};

// The route of a window message; none outside WM_APP+1..28.
constexpr std::optional<AppRouteRow> app_route(uint32_t message) {
  if (message <= kWmApp || message > viewer_message(kLastViewerMessage)) return std::nullopt;
  return kAppRoutes[message - kWmApp - 1];
}

// The viewer's window timers.
inline constexpr uint32_t kHistoryTimer = 1;      // 2000 ms
inline constexpr uint32_t kNoticeTimer = 2;       // 1000 / 5000 ms
inline constexpr uint32_t kBarsTimer = 3;         // 2000 ms
inline constexpr uint32_t kUndoBarTimer = 4;      // 6000 / 2000 ms
inline constexpr uint32_t kPendingDeleteTimer = 5;  // 100 ms
inline constexpr uint32_t kSwapChainWatchTimer = 8;  // 8 ms
inline constexpr uint32_t kUiTimer = 9;
inline constexpr uint32_t kRedrawTimer = 10;      // 16 ms
inline constexpr uint32_t kCursorTimer = 11;      // 2000 ms
inline constexpr uint32_t kConsoleTimer = 13;     // 250 ms
inline constexpr uint32_t kSettleTimer = 14;      // 150 ms
inline constexpr uint32_t kInfoLoadingTimer = 15;  // 400 ms, once: "Reading info…"
static_assert(kSlowReadTimer == 12);

inline constexpr uint32_t kRedrawTimerMs = 16;
inline constexpr uint32_t kSettleTimerMs = 150;
inline constexpr uint32_t kSwapChainWatchMs = 8;

// Timers 1 to 5 and 8 to 15 are the viewer's; 6, 7 and above 15 are not.
constexpr bool viewer_timer(uint32_t id) { return (id >= 1 && id <= 5) || (id >= 8 && id <= 15); }

}  // namespace velk::app
