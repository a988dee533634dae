// A long list of log records in four columns (time, level, category,
// message), read on demand from a row source that its owner keeps. Selection
// and expansion are kept by row key; row tops come from prefix sums of the
// expanded rows' extra heights. UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/core/widget.h"

namespace velk::kit {

enum class LogLevel : uint8_t { Error = 0, Warning = 1, Notice = 2, Info = 3 };

struct LogRow {
  std::string time;
  std::string level_name;
  std::string category;
  std::string text;
  uint64_t key = 0;  // stable while the row exists
  uint8_t level = 3;
};

// The rows a log view shows; it only asks for indices below `len`.
class LogSource {
 public:
  virtual ~LogSource() = default;
  virtual uint64_t len() const = 0;
  virtual bool is_empty() const = 0;
  virtual std::optional<LogRow> row(uint64_t index) const = 0;
  virtual uint64_t key(uint64_t index) const = 0;
  virtual std::optional<uint64_t> index_of(uint64_t key) const = 0;
  // A few times the time column must fit.
  virtual std::vector<std::string> time_samples() const = 0;
};

// The source of a new view: no rows; reading one is a broken invariant.
std::shared_ptr<LogSource> empty_log_source();

// Posted to the owner.
struct LogClearRequest {};
struct LogMillisecondsToggled {
  bool shown = false;
};

inline constexpr float kLogRowHeight = 22;

class LogView : public WidgetOf<LogView> {
 public:
  struct Layout {
    std::vector<std::pair<uint64_t, float>> expanded_rows;  // (index, extra height), by index
    std::vector<float> extra_prefix{0};
    uint64_t row_count = 0;
    float layout_width = -1;  // -1: invalid
    bool busy = false;
  };

  std::shared_ptr<LogSource> source = empty_log_source();
  std::set<uint64_t> selected;
  std::set<uint64_t> expanded;
  std::optional<uint64_t> cursor;
  std::optional<uint64_t> anchor;
  std::optional<uint64_t> hover;
  std::optional<std::pair<float, float>> last_pointer;
  float time_width = 0;
  bool hide_milliseconds = false;
  bool keyboard_mode = false;
  bool focused = false;
  mutable Layout layout;

  void paint(DrawContext& context, const Rect& rect, const PaintState& state) override;
  bool event(const WidgetEvent& event, NodeContext& context) override;
  bool interactive() const override { return !source->is_empty(); }
  Size measure(bool has_width, float width, TextMeasure& measure) override;
};

LogView log_view_new();
// After the rows changed in any way: forgets keys whose rows are gone.
void log_view_rows_changed(LogView& view, TextMeasure* measure);
void log_view_set_milliseconds(LogView& view, bool shown, TextMeasure* measure);
float log_view_column_width(const LogSource& source, bool milliseconds_shown, TextMeasure& measure);
// "time\tlevel\tcategory\ttext\n"
std::string log_row_text(const LogSource& source, uint64_t index);
// The time without a final full stop and three digits; else the time whole.
std::string_view log_cut_milliseconds(std::string_view time);

float log_row_top(const LogView& view, uint64_t index);
float log_row_height(const LogView& view, uint64_t index);
float log_total_height(const LogView& view);
std::optional<uint64_t> log_row_at_y(const LogView& view, float y);

void log_select_only(LogView& view, uint64_t index);
void log_toggle_selected(LogView& view, uint64_t index);
void log_select_range(LogView& view, uint64_t index);
// The clipboard text of Copy (whole rows) or Copy Message; none without a row.
std::optional<std::string> log_copy_text(const LogView& view, bool messages_only);

}  // namespace velk::kit
