/*
 * Fills a dialog that lists missing folders: a title, a text, a label above a path for each listed
 * folder, and two buttons that answer through one shared state. A long list ends in a row that
 * counts the rest, so the number of rows stays bounded.
 */
#include "app/ui/folders.h"

#include <algorithm>
#include <string>
#include <utility>

#include "app/core/base/app_messages.h"
#include "app/ui/dialog_texts.h"

namespace velk::app {

namespace {

constexpr size_t kFolderRows = 5;

}  // namespace

FoldersViewNodes folders_view(kit::NewUiTree& dialog, std::span<const MissingFolder> folders,
                              std::shared_ptr<DialogAnswerState> state) {
  kit::UiWindow& w = dialog.window;
  FoldersViewNodes n;
  n.title = add_dialog_text(w, dialog.body, std::string(app_msg_text(AppMsg::FoldersTitle)), 18, 24, false,
                            {0, 0, 0, 0}, true);
  n.text = add_dialog_text(w, dialog.body, std::string(app_msg_text(AppMsg::FoldersText)), 14, 20, true,
                           {0, 8, 0, 0}, false, true);
  // Five folders get five rows. With six, four are listed and the last row stands for the other
  // two, so that row never counts just one folder.
  const bool counted = folders.size() > kFolderRows;
  const size_t listed = counted ? kFolderRows - 1 : folders.size();
  for (size_t i = 0; i < listed; ++i) {
    const kit::NodeId row = kit::node_set_margins(kit::node_fill_width(kit::add_fit_child(w, dialog.body)),
                                                  {0, i == 0 ? 14.0f : 10.0f, 0, 0}).id;
    kit::node_at(w.tree, row).layout = kit::ContainerLayout{.align_items = kit::Align::Stretch};
    add_dialog_text(w, row, folders[i].label, 14, 20, false, {0, 0, 0, 0});
    add_dialog_text(w, row, folders[i].path, 12, 18, true, {0, 0, 0, 0}, false, true);
    n.rows.push_back(row);
  }
  if (counted) {
    const std::string more = app_text_with_args(AppMsg::FoldersMore, {{"count", double(folders.size() - listed)}});
    n.rows.push_back(add_dialog_text(w, dialog.body, more, 14, 20, false, {0, 10, 0, 0}));
  }
  // The state is copied into this button and moved into the next one, so the order matters: moving
  // it first would leave Skip with an empty pointer.
  n.skip = add_dialog_answer_button(w, dialog.buttons, app_msg_text(AppMsg::FoldersSkip), kit::ButtonStyle::Outline,
                                    static_cast<uint8_t>(FoldersChoice::Skip), state);
  n.create = add_dialog_answer_button(w, dialog.buttons, app_msg_text(AppMsg::FoldersCreate), kit::ButtonStyle::Accent,
                                      static_cast<uint8_t>(FoldersChoice::Create), std::move(state));
  w.focus_request = kit::EventContext::FocusRequest{n.create};
  return n;
}

}  // namespace velk::app
