/*
 * Builds, binds and measures the delete confirmation. The view function fills the dialog skeleton
 * and returns node ids; binding needs those ids and the same request, because the request decides
 * which optional nodes exist. Permanent deletion takes precedence over the archive case in both
 * the title and the explanation. Layout comes after building, since it measures the finished tree
 * in DIP, and the conversion to pixels is a separate step that touches no tree.
 */
#include "app/ui/confirm.h"

#include <cmath>
#include <string>
#include <utility>

#include "app/core/base/app_messages.h"
#include "app/ui/dialog_texts.h"
#include "app/ui/window_builders.h"
#include "app/ui/window_closures.h"
#include "app/ui/window_widgets.h"
#include "kit/core/ui_layout.h"
#include "kit/ui/check_box.h"
#include "kit/ui/label.h"
#include "kit/ui/widgets/buttons.h"

namespace velk::app {

namespace {

constexpr float kDialogWidth = 420;
constexpr float kPreviewSide = 88;

kit::Label line_label(std::string text, float size, kit::LabelColor color) {
  kit::Label label;
  label.text = std::move(text);
  label.font.size = size;
  label.color = static_cast<uint8_t>(color);
  return label;
}

// A one-line text in a node 20 DIP high filling the column.
kit::NodeId add_line(kit::UiWindow& w, kit::NodeId parent, std::string text, kit::LabelColor color,
                     std::array<float, 4> margins = {}) {
  kit::Label label = line_label(std::move(text), 14, color);
  label.line_height = 20;
  const kit::NodeRef ref = kit::node_fill_width_fixed_height(kit::add_widget_child(w, parent, std::move(label)), 20);
  kit::node_set_margins(ref, margins);
  return ref.id;
}

// An explanation: as many 20 DIP lines as its text needs at the column's width.
kit::NodeId add_wrapped_lines(kit::UiWindow& w, kit::NodeId parent, std::string text, kit::LabelColor color,
                              std::array<float, 4> margins = {}) {
  const kit::NodeId id = add_dialog_text(w, parent, std::move(text), 14, 20, true, margins, false,
                                         color == kit::LabelColor::Secondary);
  // add_dialog_text is told only whether the text is secondary, so a colour such as Error has to
  // be set on the finished label.
  if (auto* label = kit::node_widget_mut<kit::Label>(w, id)) label->color = static_cast<uint8_t>(color);
  return id;
}

std::string text_of(AppMsg id) { return std::string(app_msg_text(id)); }

}  // namespace

AppMsg delete_confirmation_title(const DeleteConfirmRequest& request) {
  if (request.permanent) return AppMsg::ConfirmDeletePermanently;
  return request.archive ? AppMsg::ConfirmMoveArchiveRecycleBin : AppMsg::ConfirmMoveRecycleBin;
}

DeleteConfirmationNodes delete_confirmation_view(kit::NewUiTree& dialog, const DeleteConfirmRequest& request) {
  kit::UiWindow& w = dialog.window;
  DeleteConfirmationNodes n;

  const kit::NodeId row = kit::node_fill_width(kit::add_fit_child(w, dialog.body)).id;
  // Start alignment keeps the preview at the top of the row when the text column grows taller than
  // its 88 DIP.
  kit::node_at(w.tree, row).layout =
      kit::ContainerLayout{.gap = 16, .align_items = kit::Align::Start, .direction = kit::Direction::Row};
  ImagePreview preview;
  preview.image = request.preview;
  preview.corner_radius = 4;
  n.preview = kit::node_fixed_size(kit::add_widget_child(w, row, std::move(preview)), kPreviewSide, kPreviewSide).id;

  // With weight 1 the column takes the width that the preview's 88 and the gap's 16 leave over;
  // its height follows its lines.
  const kit::NodeId column =
      kit::node_fill_width_weight(kit::add_fit_child(w, row), 1, kit::SizeKind::Fit).id;
  kit::node_at(w.tree, column).layout =
      kit::ContainerLayout{.align_items = kit::Align::Stretch, .direction = kit::Direction::Column};
  kit::Label heading = line_label(text_of(delete_confirmation_title(request)), 18, kit::LabelColor::Text);
  heading.font.weight = 1;
  heading.line_height = 24;
  heading.line_limit = 0;
  // The title's height fits its text, unlike the name and detail lines below it, which are fixed
  // at 20.
  n.title = kit::node_style_size(kit::add_widget_child(w, column, std::move(heading)), {kit::SizeKind::Fill, 1},
                                 {kit::SizeKind::Fit, 0})
                .id;
  n.name = add_line(w, column, request.name, kit::LabelColor::Text, {0, 4, 0, 0});
  n.detail = add_line(w, column, request.detail, kit::LabelColor::Secondary);
  if (request.permanent) {
    const AppMsg second = request.no_recycle_bin ? AppMsg::ConfirmNoRecycleBin : AppMsg::ConfirmDeletesRightAwayWithout;
    n.second_detail = add_wrapped_lines(w, column, text_of(second), kit::LabelColor::Secondary, {0, 4, 0, 0});
  }

  const kit::NodeRef box = kit::node_set_margins(kit::node_fill_width(kit::add_fit_child(w, dialog.body)), {0, 16, 0, 0});
  kit::node_at(w.tree, box.id).layout =
      kit::ContainerLayout{.align_items = kit::Align::Stretch, .direction = kit::Direction::Column};
  // The three cases exclude each other, and only the last one makes a check box. In the other two
  // n.dont_ask stays empty, and binding receives it that way.
  if (request.permanent) {
    add_wrapped_lines(w, box.id, text_of(AppMsg::ConfirmDeletedFilesCannotRestored), kit::LabelColor::Error);
  } else if (request.archive) {
    add_wrapped_lines(w, box.id, text_of(AppMsg::ConfirmArchiveInside), kit::LabelColor::Secondary);
    add_wrapped_lines(w, box.id, text_of(AppMsg::ConfirmArchiveWhole), kit::LabelColor::Secondary);
  } else {
    kit::CheckBox check;
    check.label = text_of(AppMsg::ConfirmDonTAskAgain);
    check.checked = request.dont_ask;
    n.dont_ask = kit::node_fill_width_fixed_height(kit::add_widget_child(w, box.id, std::move(check)), 20).id;
  }

  n.cancel = add_dialog_button(w, dialog.buttons, text_of(AppMsg::ConfirmCancel), kit::ButtonStyle::Outline);
  n.confirm = add_dialog_button(w, dialog.buttons,
                                text_of(request.permanent ? AppMsg::ConfirmDelete : AppMsg::ConfirmMoveRecycleBin2),
                                kit::ButtonStyle::Danger);
  return n;
}

std::function<void(bool)> bind_delete_confirmation_view(kit::UiWindow& window, const DeleteConfirmationNodes& nodes,
                                                        const DeleteConfirmRequest& request,
                                                        std::function<void(bool, bool)> answer,
                                                        std::shared_ptr<DialogCloser> closer) {
  // The bound widgets and the returned function share this one state, so an answer from the tree
  // and one from outside it act on the same record.
  auto state = std::make_shared<DeleteConfirmation>();
  state->options = kit::ConfirmOptions{
      .dont_ask_again = request.dont_ask, .ask_forced = request.permanent, .from_recycle = request.archive};
  state->result = std::move(answer);
  state->closer = std::move(closer);
  bind_delete_confirmation(window, nodes.confirm, nodes.cancel, nodes.dont_ask, state);
  // The captured shared pointer keeps the state alive for as long as the caller holds this
  // function.
  return [state](bool confirmed) { finish_delete_confirmation(*state, confirmed); };
}

float lay_out_dialog(kit::NewUiTree& dialog, kit::TextMeasure& measure) {
  kit::UiTree& tree = dialog.window.tree;
  // The first pass gives the root far more height than a dialog needs, so that the frame's own
  // height can be read from the result.
  kit::set_node_rect(tree, tree.root, {0, 0, kDialogWidth, 10000});
  kit::layout_ui_window(dialog.window, measure);
  const float height = std::ceil(kit::node_at(tree, dialog.frame).rect.height);
  // The second pass places the nodes again inside the final root. A frame 231.2 high gives a root
  // of 232, so rounding never cuts off the last fraction.
  kit::set_node_rect(tree, tree.root, {0, 0, kDialogWidth, height});
  kit::layout_ui_window(dialog.window, measure);
  return height;
}

DialogPixels dialog_pixels(float width_dip, float height_dip, uint32_t dpi) {
  // 96 DPI is one pixel per DIP. At 144 the factor is 1.5, so 420 by 231 DIP becomes 630 by 347:
  // lround takes the half in 346.5 away from zero.
  const double s = double(dpi) / 96.0;
  return {int32_t(std::lround(width_dip * s)), int32_t(std::lround(height_dip * s))};
}

}  // namespace velk::app
