/*
 * Maps key presses and mouse gestures to commands, and turns the same tables into shortcut texts
 * and menus. Two changeable tables, the user's key rows and the mouse bindings, each sit behind
 * their own shared mutex: a setter replaces the whole content, and readers work under a shared
 * lock or on a copy. A key is tried against the user rows first, then against the built-in rows of
 * commands that have no user row, and the shortcut texts give user rows the same precedence. Menus
 * come from walking a description and combining the command's table row, the caller's context and
 * its first shortcut text.
 */
#include "app/core/base/commands.h"

#include <algorithm>
#include <bitset>
#include <mutex>
#include <shared_mutex>

#include "kit/core/fatal.h"

namespace velk::app {
namespace {

// Indexed by the number of the CommandId, which is not the row order of COMMANDS: entry 15 here is
// "Single", while row 15 there is RandomPage. A new name must go at the position of its enum
// value, or command_name and command_from_name pair the wrong command with a name.
constexpr std::array<std::string_view, kCommandCount> kCommandNames = {
    "Next", "Prev", "PanRight", "PanDown", "PanLeft", "PanUp", "JumpForward", "JumpBack", "ShiftForward",
    "ShiftBack", "First", "Last", "NextBook", "PrevBook", "LastRead", "Single", "OriginalView", "Double",
    "Webtoon", "RightToLeft", "Cover", "ZoomIn", "ZoomOut", "Original", "FitWidth", "FitHeight", "FitWindow",
    "OriginalOrFit", "LockZoom", "LockPosition", "RotateCw", "RotateCcw", "Mirror", "Flip", "ResetRotation",
    "PlayPause", "NextFrame", "FirstFrame", "PrevFrame", "LastFrame", "PlayFaster", "PlaySlower", "NormalSpeed",
    "Fullscreen", "Maximize", "Escape", "Exit", "Restart", "OpenMenu", "RevealFile", "Paste", "SetWallpaper",
    "Help", "Palette", "Settings", "Console", "ConsoleDock", "CopyImage", "CopyView", "CopyPath", "CopyFile",
    "OpenFile", "OpenFolder", "ImageInfo", "RandomPage", "Trash", "Delete", "CopyToFavorites",
    "CopyToFavorites2", "Bookmark", "Bookmarks", "OpenInEditor", "AlwaysOnTop", "UiLarger", "UiSmaller",
    "UiReset",
};

// Builds a built-in row; its cmd field is always false, and listed decides only whether
// command_shortcut_texts shows the row, not whether the key works.
constexpr KeyBinding bind(uint16_t key, CommandId command, ModifierRule ctrl, ModifierRule shift, bool alt,
                          bool listed) {
  return KeyBinding{key, uint8_t(command), ctrl, shift, alt, false, listed};
}

}  // namespace

// group, label, keywords, available, in palette, command, reserved.
const std::array<CommandInfo, kCommandCount> COMMANDS = {{
    {104, 129, 133, 1, 1, CommandId::Next, 0},  // 0 command-next
    {104, 165, 169, 1, 1, CommandId::Prev, 0},  // 1 command-prev
    {104, 154, kNoKeywords, 1, 0, CommandId::PanRight, 0},  // 2 command-pan-right
    {104, 152, kNoKeywords, 1, 0, CommandId::PanDown, 0},  // 3 command-pan-down
    {104, 153, kNoKeywords, 1, 0, CommandId::PanLeft, 0},  // 4 command-pan-left
    {104, 155, kNoKeywords, 1, 0, CommandId::PanUp, 0},  // 5 command-pan-up
    {104, 111, kNoKeywords, 1, 1, CommandId::JumpForward, 0},  // 6 command-jump-forward
    {104, 110, kNoKeywords, 1, 1, CommandId::JumpBack, 0},  // 7 command-jump-back
    {104, 190, 191, 1, 1, CommandId::ShiftForward, 0},  // 8 command-shift-forward
    {104, 188, 189, 1, 1, CommandId::ShiftBack, 0},  // 9 command-shift-back
    {104, 82, 85, 1, 1, CommandId::First, 0},  // 10 command-first
    {104, 112, 117, 1, 1, CommandId::Last, 0},  // 11 command-last
    {104, 130, kNoKeywords, 1, 1, CommandId::NextBook, 0},  // 12 command-next-book
    {104, 166, kNoKeywords, 1, 1, CommandId::PrevBook, 0},  // 13 command-prev-book
    {104, 115, 116, 1, 1, CommandId::LastRead, 0},  // 14 command-last-read
    {104, 170, 171, 1, 1, CommandId::RandomPage, 0},  // 15 command-random-page
    {104, 47, 48, 1, 1, CommandId::Bookmark, 0},  // 16 command-bookmark
    {104, 49, 50, 1, 1, CommandId::Bookmarks, 0},  // 17 command-bookmarks
    {105, 196, 197, 1, 1, CommandId::Single, 0},  // 18 command-single
    {105, 192, 193, 1, 1, CommandId::Double, 0},  // 19 command-double
    {105, 205, 206, 1, 1, CommandId::Webtoon, 0},  // 20 command-webtoon
    {105, 194, 195, 1, 1, CommandId::RightToLeft, 0},  // 21 command-right-to-left
    {105, 148, 149, 1, 1, CommandId::OriginalView, 0},  // 22 command-original-view
    {105, 69, 70, 1, 1, CommandId::Cover, 0},  // 23 command-cover
    {105, 99, 100, 1, 1, CommandId::Fullscreen, 0},  // 24 command-fullscreen
    {107, 212, 213, 1, 1, CommandId::ZoomIn, 0},  // 25 command-zoom-in
    {107, 214, 215, 1, 1, CommandId::ZoomOut, 0},  // 26 command-zoom-out
    {107, 145, 150, 1, 1, CommandId::Original, 0},  // 27 command-original
    {107, 88, 89, 1, 1, CommandId::FitWidth, 0},  // 28 command-fit-width
    {107, 86, 87, 1, 1, CommandId::FitHeight, 0},  // 29 command-fit-height
    {107, 90, 91, 1, 1, CommandId::FitWindow, 0},  // 30 command-fit-window
    {107, 146, 147, 1, 1, CommandId::OriginalOrFit, 0},  // 31 command-original-or-fit
    {107, 92, 93, 1, 1, CommandId::LockZoom, 0},  // 32 command-lock-zoom
    {107, 94, 95, 1, 1, CommandId::LockPosition, 0},  // 33 command-lock-position
    {103, 179, 180, 1, 1, CommandId::RotateCw, 0},  // 34 command-rotate-cw
    {103, 177, 178, 1, 1, CommandId::RotateCcw, 0},  // 35 command-rotate-ccw
    {103, 124, 125, 1, 1, CommandId::Mirror, 0},  // 36 command-mirror
    {103, 96, 97, 1, 1, CommandId::Flip, 0},  // 37 command-flip
    {103, 172, 173, 1, 1, CommandId::ResetRotation, 0},  // 38 command-reset-rotation
    {101, 160, 161, 1, 1, CommandId::PlayPause, 0},  // 39 command-play-pause
    {101, 131, 132, 1, 1, CommandId::NextFrame, 0},  // 40 command-next-frame
    {101, 83, 84, 1, 1, CommandId::FirstFrame, 0},  // 41 command-first-frame
    {101, 167, 168, 1, 1, CommandId::PrevFrame, 0},  // 42 command-prev-frame
    {101, 113, 114, 1, 1, CommandId::LastFrame, 0},  // 43 command-last-frame
    {101, 158, 159, 1, 1, CommandId::PlayFaster, 0},  // 44 command-play-faster
    {101, 162, 163, 1, 1, CommandId::PlaySlower, 0},  // 45 command-play-slower
    {101, 134, 135, 1, 1, CommandId::NormalSpeed, 0},  // 46 command-normal-speed
    {102, 201, 202, 1, 1, CommandId::Trash, 0},  // 47 command-trash
    {102, 71, 72, 1, 1, CommandId::Delete, 0},  // 48 command-delete
    {102, 59, 60, 1, 1, CommandId::CopyImage, 0},  // 49 command-copy-image
    {102, 67, 68, 1, 1, CommandId::CopyView, 0},  // 50 command-copy-view
    {102, 61, 62, 1, 1, CommandId::CopyPath, 0},  // 51 command-copy-path
    {102, 57, 58, 1, 1, CommandId::CopyFile, 0},  // 52 command-copy-file
    {102, 137, 138, 1, 1, CommandId::OpenFile, 0},  // 53 command-open-file
    {102, 139, 140, 1, 1, CommandId::OpenFolder, 0},  // 54 command-open-folder
    {102, 174, 175, 1, 1, CommandId::RevealFile, 0},  // 55 command-reveal-file
    {102, 156, 157, 1, 1, CommandId::Paste, 0},  // 56 command-paste
    {102, 184, 185, 1, 1, CommandId::SetWallpaper, 0},  // 57 command-set-wallpaper
    {102, 79, 80, 1, 1, CommandId::ImageInfo, 0},  // 58 command-image-info
    {102, 63, 64, 1, 1, CommandId::CopyToFavorites, 0},  // 59 command-copy-to-favorites
    {102, 65, 66, 1, 1, CommandId::CopyToFavorites2, 0},  // 60 command-copy-to-favorites2
    {102, 141, 142, 1, 1, CommandId::OpenInEditor, 0},  // 61 command-open-in-editor
    {106, 74, kNoKeywords, 1, 0, CommandId::Escape, 0},  // 62 command-escape
    {106, 75, 76, 1, 1, CommandId::Exit, 0},  // 63 command-exit
    {106, 77, 78, 1, 1, CommandId::Restart, 0},  // 64 command-restart
    {106, 143, 144, 1, 1, CommandId::OpenMenu, 0},  // 65 command-open-menu
    {106, 186, 187, 1, 1, CommandId::Settings, 0},  // 66 command-settings
    {106, 53, 56, 1, 1, CommandId::Console, 0},  // 67 command-console
    {106, 54, 55, 1, 1, CommandId::ConsoleDock, 0},  // 68 command-console-dock
    {106, 108, 109, 1, 1, CommandId::Help, 0},  // 69 command-help
    {106, 151, kNoKeywords, 1, 0, CommandId::Palette, 0},  // 70 command-palette
    {106, 44, 45, 1, 1, CommandId::AlwaysOnTop, 0},  // 71 command-always-on-top
    {106, 877, 878, 1, 1, CommandId::UiLarger, 0},  // 72 command-ui-larger
    {106, 879, 880, 1, 1, CommandId::UiSmaller, 0},  // 73 command-ui-smaller
    {106, 881, 882, 1, 1, CommandId::UiReset, 0},  // 74 command-ui-reset
    {106, 120, 121, 1, 1, CommandId::Maximize, 0},  // 75 command-maximize
}};

// key, command, Ctrl, Shift, Alt, listed.
const std::array<KeyBinding, 75> BUILTIN_KEY_BINDINGS = {
    bind(vk::Next, CommandId::JumpForward, kHeld, kEither, 0, 1),  // 0
    bind(vk::Prior, CommandId::JumpBack, kHeld, kEither, 0, 1),  // 1
    bind(vk::Next, CommandId::ShiftForward, kNotHeld, kHeld, 0, 1),  // 2
    bind(vk::Prior, CommandId::ShiftBack, kNotHeld, kHeld, 0, 1),  // 3
    bind(vk::letter('P'), CommandId::Palette, kHeld, kHeld, 0, 0),  // 4
    bind(vk::Right, CommandId::PanRight, kEither, kEither, 0, 1),  // 5
    bind(vk::Down, CommandId::PanDown, kEither, kEither, 0, 1),  // 6
    bind(vk::Left, CommandId::PanLeft, kEither, kEither, 0, 1),  // 7
    bind(vk::Up, CommandId::PanUp, kEither, kEither, 0, 1),  // 8
    bind(vk::Next, CommandId::Next, kEither, kEither, 0, 1),  // 9
    bind(vk::Space, CommandId::Next, kEither, kEither, 0, 1),  // 10
    bind(vk::Prior, CommandId::Prev, kEither, kEither, 0, 1),  // 11
    bind(vk::Back, CommandId::Prev, kEither, kEither, 0, 1),  // 12
    bind(vk::OemPlus, CommandId::ZoomIn, kNotHeld, kEither, 0, 1),  // 13
    bind(vk::Add, CommandId::ZoomIn, kNotHeld, kEither, 0, 0),  // 14
    bind(vk::OemMinus, CommandId::ZoomOut, kNotHeld, kEither, 0, 1),  // 15
    bind(vk::Subtract, CommandId::ZoomOut, kNotHeld, kEither, 0, 0),  // 16
    bind(vk::OemPlus, CommandId::UiLarger, kHeld, kEither, 0, 1),  // 17
    bind(vk::Add, CommandId::UiLarger, kHeld, kEither, 0, 0),  // 18
    bind(vk::OemMinus, CommandId::UiSmaller, kHeld, kEither, 0, 1),  // 19
    bind(vk::Subtract, CommandId::UiSmaller, kHeld, kEither, 0, 0),  // 20
    bind(vk::digit(0), CommandId::UiReset, kHeld, kNotHeld, 0, 1),  // 21
    bind(vk::Numpad0, CommandId::UiReset, kHeld, kNotHeld, 0, 0),  // 22
    bind(vk::digit(0), CommandId::OriginalView, kNotHeld, kNotHeld, 0, 1),  // 23
    bind(vk::digit(8), CommandId::Original, kNotHeld, kHeld, 0, 1),  // 24
    bind(vk::Multiply, CommandId::Original, kNotHeld, kNotHeld, 0, 1),  // 25
    bind(vk::Numpad5, CommandId::Original, kNotHeld, kNotHeld, 0, 0),  // 26
    bind(vk::digit(8), CommandId::FitWidth, kNotHeld, kNotHeld, 0, 1),  // 27
    bind(vk::Home, CommandId::First, kEither, kEither, 0, 1),  // 28
    bind(vk::End, CommandId::Last, kEither, kEither, 0, 1),  // 29
    bind(vk::Oem6, CommandId::NextBook, kNotHeld, kEither, 0, 1),  // 30
    bind(vk::Oem4, CommandId::PrevBook, kNotHeld, kEither, 0, 1),  // 31
    bind(vk::digit(1), CommandId::Single, kNotHeld, kNotHeld, 0, 1),  // 32
    bind(vk::digit(2), CommandId::Double, kNotHeld, kNotHeld, 0, 1),  // 33
    bind(vk::digit(3), CommandId::Webtoon, kNotHeld, kNotHeld, 0, 1),  // 34
    bind(vk::digit(4), CommandId::RightToLeft, kNotHeld, kNotHeld, 0, 1),  // 35
    bind(vk::digit(9), CommandId::FitWindow, kNotHeld, kNotHeld, 0, 1),  // 36
    bind(vk::letter('L'), CommandId::LastRead, kNotHeld, kNotHeld, 0, 1),  // 37
    bind(vk::letter('B'), CommandId::Bookmark, kHeld, kNotHeld, 0, 1),  // 38
    bind(vk::letter('B'), CommandId::Bookmarks, kHeld, kHeld, 0, 1),  // 39
    bind(vk::letter('S'), CommandId::Cover, kNotHeld, kHeld, 0, 1),  // 40
    bind(vk::letter('R'), CommandId::RotateCw, kHeld, kNotHeld, 0, 1),  // 41
    bind(vk::letter('R'), CommandId::RotateCcw, kHeld, kHeld, 0, 1),  // 42
    bind(vk::letter('M'), CommandId::Mirror, kHeld, kNotHeld, 0, 1),  // 43
    bind(vk::letter('F'), CommandId::Flip, kHeld, kNotHeld, 0, 1),  // 44
    bind(vk::F11, CommandId::Fullscreen, kEither, kEither, 0, 1),  // 45
    bind(vk::Pause, CommandId::PlayPause, kEither, kEither, 0, 1),  // 46
    bind(vk::Escape, CommandId::Escape, kEither, kEither, 0, 1),  // 47
    bind(vk::letter('W'), CommandId::Exit, kHeld, kEither, 0, 1),  // 48
    bind(vk::letter('X'), CommandId::Exit, kNotHeld, kNotHeld, 0, 1),  // 49
    bind(vk::Apps, CommandId::OpenMenu, kNotHeld, kNotHeld, 0, 1),  // 50
    bind(vk::F10, CommandId::OpenMenu, kNotHeld, kHeld, 0, 1),  // 51
    bind(vk::letter('V'), CommandId::Paste, kHeld, kNotHeld, 0, 1),  // 52
    bind(vk::Oem2, CommandId::Help, kNotHeld, kNotHeld, 0, 1),  // 53
    bind(vk::Oem3, CommandId::Console, kNotHeld, kNotHeld, 0, 1),  // 54
    bind(vk::Oem3, CommandId::ConsoleDock, kNotHeld, kHeld, 0, 1),  // 55
    bind(vk::Delete, CommandId::Trash, kNotHeld, kNotHeld, 0, 1),  // 56
    bind(vk::Delete, CommandId::Delete, kNotHeld, kHeld, 0, 1),  // 57
    bind(vk::letter('C'), CommandId::CopyImage, kHeld, kNotHeld, 0, 1),  // 58
    bind(vk::Insert, CommandId::CopyToFavorites, kNotHeld, kNotHeld, 0, 1),  // 59
    bind(vk::Insert, CommandId::CopyToFavorites2, kNotHeld, kHeld, 0, 1),  // 60
    bind(vk::letter('C'), CommandId::CopyPath, kHeld, kHeld, 0, 1),  // 61
    bind(vk::letter('O'), CommandId::OpenFile, kHeld, kNotHeld, 0, 1),  // 62
    bind(vk::Tab, CommandId::ImageInfo, kNotHeld, kNotHeld, 0, 1),  // 63
    bind(vk::letter('O'), CommandId::OpenFolder, kHeld, kHeld, 0, 1),  // 64
    bind(vk::Divide, CommandId::Help, kNotHeld, kNotHeld, 0, 0),  // 65
    bind(vk::OemComma, CommandId::Settings, kHeld, kNotHeld, 0, 1),  // 66
    bind(vk::Return, CommandId::Fullscreen, kEither, kEither, 1, 1),  // 67
    bind(vk::Return, CommandId::RevealFile, kHeld, kNotHeld, 0, 1),  // 68
    bind(vk::Up, CommandId::ResetRotation, kEither, kEither, 1, 1),  // 69
    bind(vk::Pause, CommandId::PlayPause, kEither, kEither, 1, 1),  // 70
    bind(vk::Next, CommandId::NextFrame, kEither, kEither, 1, 1),  // 71
    bind(vk::Home, CommandId::FirstFrame, kEither, kEither, 1, 1),  // 72
    bind(vk::Prior, CommandId::PrevFrame, kEither, kEither, 1, 1),  // 73
    bind(vk::End, CommandId::LastFrame, kEither, kEither, 1, 1),  // 74
};

namespace {

// In MouseGesture order, since the position found here is cast straight to the enum and back.
// MouseBindings uses the same order.
constexpr std::array<std::string_view, kMouseGestureCount> kGestureNames = {
    "DoubleLeft", "Middle", "Right", "Back", "Forward", "TiltLeft", "TiltRight",
};

// One command number per gesture, in the order of kGestureNames: a double left click goes to
// Fullscreen, a tilt to the left to PrevBook.
constexpr MouseBindings kDefaultMouse = {
    uint8_t(CommandId::Fullscreen), uint8_t(CommandId::Fullscreen), uint8_t(CommandId::OpenMenu),
    uint8_t(CommandId::Prev),       uint8_t(CommandId::Next),       uint8_t(CommandId::PrevBook),
    uint8_t(CommandId::NextBook),
};

// The user rows, and which commands they cover, replaced together.
struct UserBindings {
  std::shared_mutex lock;
  std::vector<UserKeyBinding> rows;
  // A set bit switches off the built-in keys of that command. It is set by the mere presence of a
  // row, so a row with no chords leaves the command without a key.
  std::bitset<kCommandCount> bound;
};
// A local static is built on the first call, and the language makes that first call thread-safe,
// so the table can be used from any thread and during static initialisation.
UserBindings& user_bindings() {
  static UserBindings table;
  return table;
}

// Kept apart from the key table with its own lock, so changing mouse bindings does not hold up key
// lookups. It starts with the defaults and needs no setup call.
struct MouseTable {
  std::shared_mutex lock;
  MouseBindings bindings = kDefaultMouse;
};
MouseTable& mouse_table() {
  static MouseTable table;
  return table;
}

// A user chord is exact: each modifier becomes held or not held, never kEither. A chord of plain
// Home therefore does not fire with Shift down, although the built-in Home row does.
KeyBinding user_binding(CommandId command, const kit::KeyChord& chord) {
  return KeyBinding{chord.key, uint8_t(command), chord.ctrl ? kHeld : kNotHeld, chord.shift ? kHeld : kNotHeld,
                    chord.alt, chord.cmd, true};
}

// A built-in row as a chord: a requirement of "either" becomes "without".
kit::KeyChord builtin_chord(const KeyBinding& row) {
  // For example Home, which accepts any Ctrl and Shift state, is shown as plain Home. The chord is
  // meant for display and defaults; matching must use the row itself, as the "either" is lost
  // here.
  return kit::KeyChord{row.key, row.ctrl == kHeld, row.shift == kHeld, row.alt, row.cmd};
}

bool requirement_met(ModifierRule requirement, bool held) {
  // For a strict rule both sides must agree: kNotHeld with the modifier up compares false with
  // false and passes, while kNotHeld with it down fails.
  return requirement == kEither || (requirement == kHeld) == held;
}

bool binding_matches(const KeyBinding& b, bool ctrl, bool shift, bool alt, uint16_t key) {
  // The caller passes no state for cmd, so a binding that asks for it never matches here. Alt has
  // no "either": it must equal the row's value, which is why Pause has one built-in row without
  // Alt and one with it.
  return !b.cmd && b.alt == alt && b.key == key && requirement_met(b.ctrl, ctrl) &&
         requirement_met(b.shift, shift);
}

}  // namespace

std::string_view command_name(CommandId id) {
  const size_t i = size_t(id);
  // The enum value may come from a cast number, so it is checked before it indexes the name table.
  if (i >= kCommandCount) fatal("command missing from COMMANDS");
  return kCommandNames[i];
}

// The comparison is exact, including case. An unknown or empty name gives kNoCommand rather than a
// fatal stop, so text from outside can be passed in.
uint8_t command_from_name(std::string_view name) {
  for (const CommandInfo& row : COMMANDS) {
    if (command_name(row.command) == name) return uint8_t(row.command);
  }
  return kNoCommand;
}

// Searches by the command field because the rows are grouped for display and not sorted by number;
// indexing COMMANDS with the id would return another command's row. A command without a row is
// fatal, so callers need no check for a missing result.
const CommandInfo& command_info(CommandId id) {
  for (const CommandInfo& row : COMMANDS) {
    if (row.command == id) return row;
  }
  fatal("command missing from COMMANDS");
}

// Replaces the whole table; an empty list brings all built-in keys back. The cover is worked out
// before locking, so key lookups wait only for the swap.
void set_user_key_bindings(std::vector<UserKeyBinding> rows) {
  std::bitset<kCommandCount> bound;
  for (const UserKeyBinding& row : rows) {
    // bitset::set throws for a position beyond its size, hence the check. Several rows for one
    // command simply set the same bit again.
    if (size_t(row.command) < kCommandCount) bound.set(size_t(row.command));
  }
  UserBindings& table = user_bindings();
  // Rows and cover change under one exclusive lock. Otherwise a lookup could see the new rows with
  // the old cover and find both the user's key and the built-in key of a command, or neither.
  std::unique_lock guard(table.lock);
  table.rows = std::move(rows);
  table.bound = bound;
}

// Returns a copy, so the caller can go through the rows without holding the lock while another
// thread replaces them.
std::vector<UserKeyBinding> current_key_bindings() {
  UserBindings& table = user_bindings();
  std::shared_lock guard(table.lock);
  return table.rows;
}

// Lists user rows first and then the built-in rows that are not covered, the order in which
// command_for_key searches. The first entry that matches a key is thus the one that runs. Rows
// with listed unset are included.
std::vector<KeyBinding> effective_key_bindings() {
  std::vector<KeyBinding> out;
  UserBindings& table = user_bindings();
  std::shared_lock guard(table.lock);
  for (const UserKeyBinding& row : table.rows) {
    for (const kit::KeyChord& chord : row.chords) out.push_back(user_binding(row.command, chord));
  }
  for (const KeyBinding& row : BUILTIN_KEY_BINDINGS) {
    if (!table.bound.test(row.command)) out.push_back(row);
  }
  return out;
}

// The first match wins, so the order of the rows decides between overlapping ones. Ctrl with the
// Next key meets built-in row 0 (JumpForward) before row 9 (Next), which accepts any Ctrl and
// Shift state; without modifiers, rows 0 and 2 fail and row 9 answers. Narrow rows must stay above
// the broad ones for the same key.
uint8_t command_for_key(bool ctrl, bool shift, bool alt, uint16_t key) {
  UserBindings& table = user_bindings();
  std::shared_lock guard(table.lock);
  for (const UserKeyBinding& row : table.rows) {
    for (const kit::KeyChord& chord : row.chords) {
      // User chords are tried before any built-in row, so a user chord also takes a key away from
      // another command's built-in binding. If two user rows share a chord, the earlier one wins.
      if (binding_matches(user_binding(row.command, chord), ctrl, shift, alt, key)) return uint8_t(row.command);
    }
  }
  for (const KeyBinding& row : BUILTIN_KEY_BINDINGS) {
    // Skipping a covered row can expose a broader one below it: once the user gives JumpForward a
    // row of its own, Ctrl with the Next key passes row 0, fails row 2 and reaches row 9, which
    // runs Next.
    if (!table.bound.test(row.command) && binding_matches(row, ctrl, shift, alt, key)) return row.command;
  }
  return kNoCommand;
}

// Reads only the built-in table and takes no lock, so the answer is the same whatever the user has
// set. It also returns chords of rows that are not listed.
std::vector<kit::KeyChord> default_key_chords(CommandId id) {
  std::vector<kit::KeyChord> out;
  for (const KeyBinding& row : BUILTIN_KEY_BINDINGS) {
    if (row.command != uint8_t(id)) continue;
    const kit::KeyChord chord = builtin_chord(row);
    // Two rows that differ only in "either" against "not held" would turn into the same chord, so
    // each chord is kept once, in table order.
    if (std::find(out.begin(), out.end(), chord) == out.end()) out.push_back(chord);
  }
  return out;
}

std::vector<ShortcutText> command_shortcut_texts(CommandId id) {
  std::vector<ShortcutText> out;
  // This entry belongs to no key row, so it is added by hand and stays even when the user binds
  // the palette to something else. The palette's built-in chord is not listed, so by default this
  // is its only text.
  if (id == CommandId::Palette) out.push_back(ShortcutText{{"Shift"}, true});
  const std::vector<UserKeyBinding> user = current_key_bindings();
  const auto row = std::find_if(user.begin(), user.end(), [&](const UserKeyBinding& r) { return r.command == id; });
  // A user row replaces the built-in texts even when it has no chords, in line with the cover used
  // by command_for_key: showing the built-in keys then would name keys that no longer work.
  if (row != user.end()) {
    for (const kit::KeyChord& chord : row->chords) out.push_back(ShortcutText{kit::key_chord_parts(chord), false});
    return out;
  }
  for (const KeyBinding& b : BUILTIN_KEY_BINDINGS) {
    // Unlisted rows work but stay out of the texts: ZoomIn answers to both OemPlus and Add, and
    // only OemPlus is shown.
    if (b.command == uint8_t(id) && b.listed) {
      out.push_back(ShortcutText{kit::key_chord_parts(builtin_chord(b)), false});
    }
  }
  return out;
}

// Joins the texts of two commands in argument order and puts the extra text last. Nothing is
// merged, so a text both commands share appears twice, and an empty extra still adds an entry.
std::vector<ShortcutText> help_shortcut_rows(CommandId first, CommandId second, std::string extra) {
  std::vector<ShortcutText> out = command_shortcut_texts(first);
  std::vector<ShortcutText> more = command_shortcut_texts(second);
  out.insert(out.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  out.push_back(ShortcutText{{std::move(extra)}, false});
  return out;
}

// at() throws std::out_of_range for a gesture number beyond the table.
std::string_view mouse_gesture_name(MouseGesture gesture) { return kGestureNames.at(size_t(gesture)); }

// The position of the matching name is the gesture's number. The match is exact, and an unknown
// name gives no value.
std::optional<MouseGesture> mouse_gesture_from_name(std::string_view name) {
  for (size_t i = 0; i < kGestureNames.size(); ++i) {
    if (kGestureNames[i] == name) return MouseGesture(i);
  }
  return std::nullopt;
}

MouseBindings default_mouse_bindings() { return kDefaultMouse; }

// Stores the numbers as given, without checking that they name a command, so a reader of the
// bindings has to allow for one that does not.
void set_mouse_bindings(const MouseBindings& bindings) {
  MouseTable& table = mouse_table();
  std::unique_lock guard(table.lock);
  table.bindings = bindings;
}

MouseBindings current_mouse_bindings() {
  MouseTable& table = mouse_table();
  std::shared_lock guard(table.lock);
  return table.bindings;
}

// Works on a copy taken under the lock, so the lock is already released when the caller runs the
// command.
uint8_t mouse_gesture_command(MouseGesture gesture) { return current_mouse_bindings().at(size_t(gesture)); }

namespace {

// Says which kind of mark a marked entry gets, not whether it is marked. The page layouts and the
// plain zoom choices listed here get a radio mark; others, such as Cover or RightToLeft, get a
// check mark.
kit::MenuItem::Mark mark_style(CommandId id) {
  switch (id) {
    case CommandId::Single:
    case CommandId::Double:
    case CommandId::Webtoon:
    case CommandId::Original:
    case CommandId::FitWidth:
    case CommandId::FitHeight:
    case CommandId::FitWindow:
      return kit::MenuItem::Mark::Radio;
    default:
      return kit::MenuItem::Mark::Check;
  }
}

bool contains(const std::vector<CommandId>& list, CommandId id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

// Next, Prev and Bookmark have menu wording of their own, and Bookmark's depends on whether the
// page already has one. The rest use the label from COMMANDS.
MessageIndex menu_label(CommandId id, const MenuContext& context) {
  switch (id) {
    case CommandId::Next: return msg::kMenuNext;
    case CommandId::Prev: return msg::kMenuPrev;
    case CommandId::Bookmark: return context.page_bookmarked ? msg::kMenuBookmarkRemove : msg::kMenuBookmarkAdd;
    default: return command_info(id).label;
  }
}

kit::MenuItem command_entry(CommandId id, const MenuContext& context, const MessageText& text) {
  const CommandInfo& info = command_info(id);
  // The entry is enabled only if the table calls the command available and the context does not
  // list it as disabled; a disabled command still appears in the menu.
  kit::MenuItem entry = kit::MenuItem::action(text(menu_label(id, context)),
                                              info.available && !contains(context.disabled, id));
  const std::vector<ShortcutText> shortcuts = command_shortcut_texts(id);
  // A menu entry has room for one shortcut, so the first text wins: the user's first chord, or
  // else the first listed built-in row. For Next that is row 9 (the Next key) and not row 10
  // (Space), so reordering the table changes what menus show.
  if (!shortcuts.empty()) entry.shortcut = shortcuts.front().parts;
  if (contains(context.marked, id)) entry.mark = mark_style(id);
  entry.command = uint8_t(id);
  return entry;
}

}  // namespace

// Produces one entry per description item, in the same order, and calls itself for submenus with
// the same context, so marks and disabled commands apply at every depth. The labels are fetched
// through text on each build, so a menu must be built again to show changed wording, marks or
// shortcuts.
std::vector<kit::MenuItem> build_command_menu(std::span<const MenuDescItem> items, const MenuContext& context,
                                              const MessageText& text) {
  std::vector<kit::MenuItem> out;
  out.reserve(items.size());
  for (const MenuDescItem& item : items) {
    switch (item.kind) {
      case MenuDescItem::Kind::Separator:
        out.push_back(kit::MenuItem::separator());
        break;
      case MenuDescItem::Kind::Submenu: {
        kit::MenuItem sub = kit::MenuItem::submenu(text(item.label), build_command_menu(item.items, context, text));
        // Only the direct children are searched. Separators and nested submenus before the first
        // command are passed over.
        const auto first = std::find_if(item.items.begin(), item.items.end(),
                                        [](const MenuDescItem& c) { return c.kind == MenuDescItem::Kind::Command; });
        // The submenu takes the number of its first command, while a submenu with no direct
        // command keeps the field's default. The number alone therefore does not tell a submenu
        // from the command entry inside it.
        if (first != item.items.end()) sub.command = uint8_t(first->command);
        out.push_back(std::move(sub));
        break;
      }
      case MenuDescItem::Kind::Command:
        out.push_back(command_entry(item.command, context, text));
        break;
    }
  }
  return out;
}

}  // namespace velk::app
