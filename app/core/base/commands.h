// The command table: every action a key, mouse button, menu, palette or the
// shortcut sheet can trigger, its group, label and search words, the built-in
// key bindings, the user and mouse bindings, the lookup from a key press to a
// command, the shortcut texts and the menu built from a menu description.
// Everything runs on the UI thread; the user key bindings and the mouse
// bindings are process-wide behind reader-writer locks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kit/core/key_chord.h"
#include "kit/core/menu.h"

namespace velk::app {

enum class CommandId : uint8_t {
  Next, Prev, PanRight, PanDown, PanLeft, PanUp, JumpForward, JumpBack, ShiftForward, ShiftBack,
  First, Last, NextBook, PrevBook, LastRead, Single, OriginalView, Double, Webtoon, RightToLeft,
  Cover, ZoomIn, ZoomOut, Original, FitWidth, FitHeight, FitWindow, OriginalOrFit, LockZoom, LockPosition,
  RotateCw, RotateCcw, Mirror, Flip, ResetRotation, PlayPause, NextFrame, FirstFrame, PrevFrame, LastFrame,
  PlayFaster, PlaySlower, NormalSpeed, Fullscreen, Maximize, Escape, Exit, Restart, OpenMenu, RevealFile,
  Paste, SetWallpaper, Help, Palette, Settings, Console, ConsoleDock, CopyImage, CopyView, CopyPath,
  CopyFile, OpenFile, OpenFolder, ImageInfo, RandomPage, Trash, Delete, CopyToFavorites, CopyToFavorites2,
  Bookmark, Bookmarks, OpenInEditor, AlwaysOnTop, UiLarger, UiSmaller, UiReset,
};
inline constexpr size_t kCommandCount = 76;
// No command, where an optional command is stored in one byte.
inline constexpr uint8_t kNoCommand = 255;

// The command's name in keys.json and the recent-command list ("CopyToFavorites2").
std::string_view command_name(CommandId id);
// The command whose name is exactly `name` (case-sensitive), or kNoCommand.
uint8_t command_from_name(std::string_view name);

// A message index of the program catalogue.
using MessageIndex = uint16_t;
inline constexpr MessageIndex kNoKeywords = 0xFFFF;

// One row of the command table, 10 bytes.
struct CommandInfo {
  MessageIndex group;     // the group heading
  MessageIndex label;     // the command's label
  MessageIndex keywords;  // extra palette search words, or kNoKeywords
  bool available;         // enabled in menus unless the context disables it
  bool in_palette;        // the palette offers it
  CommandId command;
  uint8_t reserved;
};
static_assert(sizeof(CommandInfo) == 10);

// The 76 rows in display order (settings' shortcut list, help sheet, palette).
extern const std::array<CommandInfo, kCommandCount> COMMANDS;
// The row of a command; a command without one is a broken invariant.
const CommandInfo& command_info(CommandId id);

// Message indexes the table and the menu use besides the rows' own.
namespace msg {
inline constexpr MessageIndex kMenuBookmarkAdd = 343;
inline constexpr MessageIndex kMenuBookmarkRemove = 344;
inline constexpr MessageIndex kMenuNext = 348;
inline constexpr MessageIndex kMenuPrev = 349;
}  // namespace msg

// Windows virtual-key codes of the keys the built-in bindings use.
namespace vk {
inline constexpr uint16_t Back = 0x08, Tab = 0x09, Return = 0x0D, Pause = 0x13, Escape = 0x1B, Space = 0x20;
inline constexpr uint16_t Prior = 0x21, Next = 0x22, End = 0x23, Home = 0x24;
inline constexpr uint16_t Left = 0x25, Up = 0x26, Right = 0x27, Down = 0x28, Insert = 0x2D, Delete = 0x2E;
inline constexpr uint16_t Apps = 0x5D, Numpad0 = 0x60, Numpad5 = 0x65;
inline constexpr uint16_t Multiply = 0x6A, Add = 0x6B, Subtract = 0x6D, Divide = 0x6F;
inline constexpr uint16_t F10 = 0x79, F11 = 0x7A;
inline constexpr uint16_t OemPlus = 0xBB, OemComma = 0xBC, OemMinus = 0xBD, Oem2 = 0xBF, Oem3 = 0xC0;
inline constexpr uint16_t Oem4 = 0xDB, Oem6 = 0xDD;
// The digit and letter keys of the main keyboard.
constexpr uint16_t digit(int d) { return uint16_t(0x30 + d); }
constexpr uint16_t letter(char c) { return uint16_t(c); }
}  // namespace vk

// A modifier requirement of a built-in binding.
enum class ModifierRule : uint8_t { Either, Held, NotHeld };
inline constexpr ModifierRule kEither = ModifierRule::Either, kHeld = ModifierRule::Held,
                              kNotHeld = ModifierRule::NotHeld;

// One key binding, 8 bytes. `alt` and `cmd` match exactly.
struct KeyBinding {
  uint16_t key;
  uint8_t command;  // CommandId
  ModifierRule ctrl;
  ModifierRule shift;
  bool alt;
  bool cmd;
  bool listed;  // shown as a shortcut
};
static_assert(sizeof(KeyBinding) == 8);

// The built-in bindings, searched in order (the first match wins).
extern const std::array<KeyBinding, 75> BUILTIN_KEY_BINDINGS;

// A command the user bound: exactly these chords (possibly none) replace its
// built-in bindings.
struct UserKeyBinding {
  CommandId command;
  std::vector<kit::KeyChord> chords;
};
// Replaces the user bindings as a whole (keys.json read, shortcuts edited).
void set_user_key_bindings(std::vector<UserKeyBinding> rows);
// A copy taken under the read lock.
std::vector<UserKeyBinding> current_key_bindings();

// The bindings in force: the user chords (exact modifiers, listed), then the
// built-in rows of commands the user did not bind.
std::vector<KeyBinding> effective_key_bindings();
// The command of the first binding in force that matches, or kNoCommand.
// Allocates nothing.
uint8_t command_for_key(bool ctrl, bool shift, bool alt, uint16_t key);
// The chords of the command's built-in rows, duplicates left out.
std::vector<kit::KeyChord> default_key_chords(CommandId id);

// What a menu, the help sheet or the palette shows for one shortcut.
struct ShortcutText {
  std::vector<std::string> parts;  // as key_chord_parts gives them
  bool press_twice = false;        // the palette's Shift, pressed twice
  friend bool operator==(const ShortcutText&, const ShortcutText&) = default;
};
std::vector<ShortcutText> command_shortcut_texts(CommandId id);
// Both commands' texts, then one item holding `extra` as its only part.
std::vector<ShortcutText> help_shortcut_rows(CommandId first, CommandId second, std::string extra);

enum class MouseGesture : uint8_t { DoubleLeft, Middle, Right, Back, Forward, TiltLeft, TiltRight };
inline constexpr size_t kMouseGestureCount = 7;
using MouseBindings = std::array<uint8_t, kMouseGestureCount>;  // CommandId per gesture, kNoCommand for none
// The gesture's name in mouse.json ("TiltLeft"), and back.
std::string_view mouse_gesture_name(MouseGesture gesture);
std::optional<MouseGesture> mouse_gesture_from_name(std::string_view name);
MouseBindings default_mouse_bindings();
void set_mouse_bindings(const MouseBindings& bindings);
uint8_t mouse_gesture_command(MouseGesture gesture);
MouseBindings current_mouse_bindings();

// A menu description, as the viewer builds it.
struct MenuDescItem {
  enum class Kind : uint8_t { Command, Submenu, Separator };
  Kind kind = Kind::Command;
  CommandId command = CommandId::Next;  // Command
  MessageIndex label = 0;               // Submenu
  std::vector<MenuDescItem> items;      // Submenu

  static MenuDescItem of(CommandId id) { return {Kind::Command, id, 0, {}}; }
  static MenuDescItem submenu(MessageIndex label, std::vector<MenuDescItem> items) {
    return {Kind::Submenu, CommandId::Next, label, std::move(items)};
  }
  static MenuDescItem separator() { return {Kind::Separator, CommandId::Next, 0, {}}; }
};

struct MenuContext {
  std::vector<CommandId> marked;
  std::vector<CommandId> disabled;
  bool page_bookmarked = false;
};

// The catalogue's cached text of a message in the current language.
using MessageText = std::function<std::string(MessageIndex)>;

std::vector<kit::MenuItem> build_command_menu(std::span<const MenuDescItem> items, const MenuContext& context,
                                              const MessageText& text);

}  // namespace velk::app
