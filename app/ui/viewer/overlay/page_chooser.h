// The page-target chooser's view of a pending page choice and its content
// tree: the header, one card per choice with small previews, the keys hint
// and the Cancel and confirm buttons. The window that holds it is the
// Windows program's. UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/base/commands.h"
#include "image/decoded_image.h"
#include "kit/core/text_measure.h"
#include "kit/core/ui_window.h"

namespace velk::app {

// The chooser's answers to the viewer (WM_APP+23): select, select and
// confirm, cancel, confirm, a key.
inline constexpr uint64_t kChooserSelect = 0, kChooserSelectConfirm = 1, kChooserCancel = 2, kChooserConfirm = 3,
                          kChooserKey = 4;

enum class ChoiceState : uint8_t { None, Pending, Selected };

struct ChoicePreviewView {
  std::shared_ptr<const image::DecodedImage> image;  // none when the page has no preview
  bool covered = false;
};

struct ChoiceEntryView {
  std::string label;
  std::string names;  // the covered pages' base names joined with ", "
  std::vector<ChoicePreviewView> previews;
};

struct PageChoiceView {
  ChoiceState state = ChoiceState::None;
  std::optional<size_t> selected;
  CommandId command = CommandId::RevealFile;
  std::string title;
  std::string question;
  std::vector<ChoiceEntryView> entries;
  bool destructive = false;
  bool vertical = false;
};

inline constexpr float kChooserWidth = 460;

// (answer kind, choice index): the chooser's tree answers through it.
using ChooserAnswerFn = std::function<void(uint8_t answer, std::optional<uint64_t> entry)>;

// The chooser's nodes under `root` (a column 460 wide); answers go to
// `answer`. The laid-out height comes back.
struct ChooserNodes {
  std::vector<kit::NodeId> cards;
  kit::NodeId cancel;
  kit::NodeId confirm;
};
ChooserNodes build_chooser_content(kit::UiWindow& window, kit::NodeId root, const PageChoiceView& view,
                                   ChooserAnswerFn answer);
// A fresh window's tree at its scale: the root column, its content, laid out
// 460 wide; answers the content's height.
float build_chooser_tree(kit::UiWindow& window, const PageChoiceView& view, ChooserAnswerFn answer,
                         kit::TextMeasure& measure);

}  // namespace velk::app
