// How a program dialog closes itself: the owner it disabled and dimmed gets
// its input and colours back, then the dialog window goes. The Windows
// implementation lives with the windows; tests use a recording one.
#pragma once

namespace velk::app {

class DialogCloser {
 public:
  virtual ~DialogCloser() = default;
  // Takes the owner state: a modal dialog's owner is undimmed and enabled
  // again; then destroys the dialog window. Only the first call acts.
  virtual void close() = 0;
};

}  // namespace velk::app
