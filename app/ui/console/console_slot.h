// The owning handle of the one console view, usable where the view's own
// header (and the widget headers it brings) cannot be included, as in the
// viewer's state record next to windows.h.
#pragma once

#include <memory>

namespace velk::app {

struct ConsoleView;
struct ConsoleViewDelete {
  void operator()(ConsoleView* view) const;
};
using ConsoleViewPtr = std::unique_ptr<ConsoleView, ConsoleViewDelete>;

}  // namespace velk::app
