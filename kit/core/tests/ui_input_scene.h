// A window with a recording host for the dispatch, keyboard and update-step
// tests (the dispatch fuzz target uses it too): probes log what they receive
// and `seen` reads the log back as "name Kind" lines.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kit/core/tests/ui_test_widgets.h"
#include "kit/core/ui_input.h"

namespace velk::kit::test {

inline const char* event_kind_name(WidgetEventKind kind) {
  switch (kind) {
    case WidgetEventKind::Composition: return "Composition";
    case WidgetEventKind::Commit: return "Commit";
    case WidgetEventKind::CompositionCancelled: return "CompositionCancelled";
    case WidgetEventKind::Reconvert: return "Reconvert";
    case WidgetEventKind::HoverEnter: return "HoverEnter";
    case WidgetEventKind::HoverLeave: return "HoverLeave";
    case WidgetEventKind::PointerDown: return "PointerDown";
    case WidgetEventKind::PointerMove: return "PointerMove";
    case WidgetEventKind::PointerUp: return "PointerUp";
    case WidgetEventKind::Click: return "Click";
    case WidgetEventKind::CaptureLost: return "CaptureLost";
    case WidgetEventKind::Wheel: return "Wheel";
    case WidgetEventKind::Key: return "Key";
    case WidgetEventKind::Text: return "Text";
    case WidgetEventKind::FocusGained: return "FocusGained";
    case WidgetEventKind::FocusLost: return "FocusLost";
    case WidgetEventKind::LayerClosed: return "LayerClosed";
    case WidgetEventKind::ContextMenu: return "ContextMenu";
    case WidgetEventKind::MenuReplyValue: return "MenuReplyValue";
    case WidgetEventKind::MenuReplyEmpty: return "MenuReplyEmpty";
    case WidgetEventKind::MenuReplyOptional: return "MenuReplyOptional";
    case WidgetEventKind::MenuReplyPair: return "MenuReplyPair";
    case WidgetEventKind::MenuMode: return "MenuMode";
    case WidgetEventKind::AccessKey: return "AccessKey";
  }
  return "?";
}

struct Scene {
  UiWindow window;
  CallLog log;
  std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();

  explicit Scene(Rect root = {0, 0, 400, 300}) {
    node_at(window.tree, window.tree.root).rect = root;
    window.host = host;
    window.clock_ns = fake_clock;
  }
  UiTree& tree() { return window.tree; }

  NodeId add(NodeId parent, std::string name, Rect rect, bool interactive = false) {
    const NodeId id = add_probe(window.tree, parent, std::move(name), &log, rect);
    probe(window.tree, id).is_interactive = interactive;
    node_at(window.tree, id).interactive = interactive;
    return id;
  }
  Probe& widget(NodeId id) { return probe(window.tree, id); }

  DispatchOutcome send(InputEvent event, Modifiers modifiers = {}, uint8_t system_key = 0) {
    return dispatch_input(window, nullptr, std::move(event), modifiers, system_key);
  }
  bool key(uint16_t code, Modifiers m = {}, bool down = true) {
    if (code == 18 && down) m.alt = 1;  // Alt itself is held while it goes down
    return send(InputEvent::key_event(code, down), m, m.alt || code == 121).handled;
  }
  bool tap(uint16_t code, Modifiers m = {}) {
    key(code, m, true);
    return key(code, m, false);
  }

  // Widget events received since the last call, as "name Kind" (the
  // capture phase and other slots left out).
  std::vector<std::string> seen() {
    std::vector<std::string> out;
    for (size_t i = 0; i < log.calls.size(); ++i) {
      const std::string& call = log.calls[i];
      const size_t colon = call.find(':');
      if (call.compare(colon + 1, std::string::npos, "event") != 0) continue;
      out.push_back(call.substr(0, colon) + " " + event_kind_name(log.events[event_index(i)].kind));
    }
    log = CallLog{};
    return out;
  }
  // The events of one kind received since the last `seen`, without clearing.
  std::vector<WidgetEvent> events_of(WidgetEventKind kind) const {
    std::vector<WidgetEvent> out;
    for (const WidgetEvent& e : log.events) {
      if (e.kind == kind) out.push_back(e);
    }
    return out;
  }

 private:
  // Events are logged only by event and capture slots; other slots log a call alone.
  size_t event_index(size_t call) const {
    size_t n = 0;
    for (size_t i = 0; i < call; ++i) {
      const std::string& c = log.calls[i];
      const std::string_view slot = std::string_view(c).substr(c.find(':') + 1);
      n += slot == "event" || slot == "capture";
    }
    return n;
  }
};

}  // namespace velk::kit::test
