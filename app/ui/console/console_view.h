// The console view: the log's lines in a widget tree of their own (level
// tabs with counts, category chooser, filter field, actions menu, the log
// list, a command row), the model behind it and the events it hands to its
// host. One `ConsoleView` per run; it moves whole between the viewer's dock
// and the console window and is never shared. UI thread only.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "app/ui/console/console_slot.h"
#include "app/ui/console/console_store.h"
#include "app/ui/window_closures.h"
#include "kit/core/ui_window.h"

namespace velk::app {

// The event forms the widgets report (the `ConsoleCommand` forms).
enum class ConsoleEventKind : uint8_t {
  LevelFilter = 0,
  CategoryFilter = 1,
  FilterText = 2,
  CopyAll = 3,
  Clear = 4,
  SaveAs = 5,
  Refilter = 6,
  OpenLogFolder = 7,
  ToggleDock = 8,
  Close = 9,
  Milliseconds = 10,
};

struct ConsoleViewIds {
  std::array<kit::NodeId, 5> tabs;  // All, Error, Warning, Notice, Info
  kit::NodeId top;
  kit::NodeId category;
  kit::NodeId filter;
  kit::NodeId actions;
  kit::NodeId scroll_view;
  kit::NodeId viewport;
  kit::NodeId list;
  kit::NodeId undock;
  kit::NodeId close;
  kit::NodeId dock;
};

struct ConsoleView {
  kit::UiWindow window;
  ConsoleModel model;
  ConsoleViewIds ids;
  ConsoleCommands events = std::make_shared<std::vector<ConsoleCommand>>();
  uint64_t listed_first_serial = 0;  // the store's first serial at the last refresh
  bool docked = true;
};

// Builds the view's tree under `parent`, its widgets reporting into `events`.
ConsoleViewIds console_view(kit::UiWindow& window, kit::NodeId parent, ConsoleCommands events);
// A view in a UI window of its own (root: a fill-by-fill column), showing
// the model's lines; the milliseconds choice comes from the model.
ConsoleViewPtr new_console_view(ConsoleModel model, float ui_scale);

// Rows, counts, tabs and the list brought up to date, the window laid out;
// a list that was at its end stays there.
void console_refresh(ConsoleView& view, kit::TextMeasure& measure);

struct ConsoleProcessed {
  std::vector<ConsoleCommand> handed_on;  // forms 3, 5, 7, 8, 9 and 10
  bool repaint = false;
};
ConsoleProcessed console_process_events(ConsoleView& view, std::vector<ConsoleCommand> events,
                                        kit::TextMeasure& measure);
// Takes the events the widgets reported since the last call.
std::vector<ConsoleCommand> take_console_events(ConsoleView& view);

void console_set_docked(ConsoleView& view, bool docked);
void console_set_scale(ConsoleView& view, float scale);

// Drops every node's cached measurement and marks the tree for layout.
void console_forget_measures(kit::UiWindow& window);
// Whether the list's viewport is scrolled to its end (within a pixel).
bool console_list_at_end(const ConsoleView& view);

}  // namespace velk::app
