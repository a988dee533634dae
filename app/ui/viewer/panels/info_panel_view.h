// The info panel's widgets in the viewer's overlay: the node that
// `set_info_panel_node` describes, turned into the overlay tree's surface,
// header, scroll view with its rows and footer, with the controls' presses
// registered as info-panel events. UI thread only.
#pragma once

#include <optional>

#include "app/ui/viewer/core/info_panel_node.h"
#include "kit/core/widget.h"

namespace velk::app {

struct ViewerOverlay;

// A row of the panel: paints nothing; the context-menu request opens the
// one-item menu ("Copy") titled "Image info", at the pointer when the
// request came from it, else at the row's bottom-left corner; choosing the
// item posts the row's press. A focus stop: a click selects the row for the
// menu keys.
class InfoRow final : public kit::WidgetOf<InfoRow> {
 public:
  bool event(const kit::WidgetEvent& event, kit::NodeContext& context) override;
  bool interactive() const override { return true; }
};

// Builds the panel's widgets under the overlay root for `node` (when
// `rebuilt`, or when the overlay holds none yet), else only moves them;
// null removes them. The scroll view starts at the node's scroll offset.
void place_info_panel_view(ViewerOverlay& overlay, const InfoPanelNode* node, bool rebuilt);

// The panel's vertical scroll offset in the overlay; none without a panel.
std::optional<float> info_panel_scroll_offset(const ViewerOverlay& overlay);

}  // namespace velk::app
