// The settings window owned by a fake viewer, at the prefix's dpi: the
// viewer logs every WM_APP+12 it gets (code, payload, box taken), saves
// code 3 with the real save_settings into a configuration folder of its
// own, stores code 7 in state.json, writes keys.json and mouse.json on codes
// 5 and 12 and posts WM_APP+1 when asked. Clicks
// and typed characters reach the window as window messages; its pixels
// are read back.
#include <gtest/gtest.h>

// Before windows.h: the widget headers name a member that rpcndr.h defines away.
#include "kit/ui/widgets/boxes.h"
#include "kit/ui/widgets/buttons.h"
#include "kit/ui/widgets/chips.h"
#include "kit/ui/widgets/choices.h"
#include "kit/ui/widgets/select.h"
#include "kit/ui/widgets/text_input.h"

#include "app/win/settings_dialogs_win.h"
#include "app/win/settings_window.h"

#include <windows.h>
#include <shobjidl.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "app/core/store/bindings_files.h"
#include "app/core/store/stored_files.h"
#include "app/core/store/window_state.h"
#include "app/core/tests/saved_requests.h"
#include "app/core/win/system_paths_win32.h"
#include "app/ui/settings/settings_actions.h"
#include "kit/core/ui_layout.h"
#include "kit/core/ui_tree.h"
#include "kit/core/utf.h"
#include "kit/ui/theme.h"
#include "kit/ui/widgets/text_view.h"
#include "kit/win/dialog_window.h"
#include "kit/win/dialogs.h"
#include "kit/win/frame.h"
#include "kit/win/tests/backend_support.h"

namespace velk::app {
namespace settings_window_test {

using kit::test::client_pixel;
using kit::test::close_to;
using kit::test::pump_until;

// The requests pass this value on as the viewer's dpi and the tests compute expected sizes from
// it, so the same checks hold at 96 dpi, 144 dpi or whatever dpi the run is given.
uint32_t screen_dpi() { return GetDpiForSystem(); }

// A folder of each test's own, so no save of one test is pending in another.
std::string config_dir() {
  // The name of a parameterised test ends in "/0" or "/1", so each language gets a folder of its
  // own below the test's. The fallback "none" is for a call made while no test is running.
  const char* dir = std::getenv("VELK_SETTINGS_CONFIG");
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::string(dir ? dir : "settings-config") + "/" + (test ? test->name() : "none");
}

// A failed read returns the text "<unreadable>" instead of ending the test. The caller's
// comparison or search then fails and can show that text in its message.
std::string file_text(const std::string& path) {
  auto bytes = read_file_or_pending(path);
  return bytes.ok() ? std::string(bytes->begin(), bytes->end()) : std::string("<unreadable>");
}

// The assertion returns from this helper only. After a failed write the test is marked as failed
// but its next statement still runs.
void write_text(const std::string& path, const std::string& text) {
  const std::vector<uint8_t> bytes(text.begin(), text.end());
  ASSERT_TRUE(save_file_atomically(path, bytes).ok()) << path;
}

// One WM_APP+12 as the fake viewer saw it.
struct Logged {
  // The WPARAM of the message. It decides which of the fields below is filled: code 7 fills
  // placement, codes 1 and 2 fill neither optional, and the remaining codes fill message.
  uint64_t code = 0;
  bool payload = false;  // a box (or a handle) came with it and was taken
  std::optional<SettingsMessage> message;
  std::optional<SettingsPlacementBox> placement;
};

// Stands in for the viewer: a plain test window that records what arrives on the settings channel
// and stores the changes in the test's folder. The settings window and this object share one
// thread, so nothing is logged until a test pumps messages through open, wait_for or pump_until.
class FakeViewer {
 public:
  // Construction reads the configuration folder, so a test that needs other file contents writes
  // them first. The message handler captures this object, which therefore has to stay where it was
  // built while its window exists.
  FakeViewer() {
    window_ = kit::test::open_test_window(40, 40, 900, 640, WS_OVERLAPPEDWINDOW);
    window_->handler->on_message = [this](HWND, UINT message, WPARAM wparam, LPARAM lparam) -> std::optional<LRESULT> {
      if (message != kSettingsChannel) return std::nullopt;
      on_channel(wparam, lparam);
      return 0;
    };
    // Loading keeps the parsed document beside the record. Later saves pass that document along,
    // which is how comments and unknown keys get back into the file.
    settings_ = load_settings(config_dir());
    // Loading also installs the bindings in the program-wide tables. A test that wants its own key
    // table has to set it after constructing the viewer, or this call replaces it.
    std::tie(keys_, mouse_) = load_bindings(config_dir());
  }
  ~FakeViewer() {
    // The settings window has to go while the viewer window still exists. Pumping until the handle
    // is cleared lets the messages posted during the close reach on_channel, which takes their
    // boxes.
    if (const HWND s = settings_window_handle()) DestroyWindow(s);
    pump_until([&] { return settings_window_handle() == nullptr; }, 5000);
  }

  HWND hwnd() const { return window_->window; }
  // Entries stand in order of arrival. Tests compare positions to check which message came first,
  // and compare the size to check that nothing was sent.
  std::vector<Logged> log;
  // Set from the handle that comes with code 1 and cleared by code 2, so it follows what the
  // viewer was told and not what the window system knows.
  HWND opened = nullptr;
  int saved = 0;

  // Builds a new request from the record as last changed, since on_channel copies each received
  // change into settings_. Tests alter the returned copy, such as its placement or paths, before
  // they pass it to open.
  SettingsWindowRequest request() {
    SettingsWindowRequest r;
    r.config_dir = config_dir();
    r.record.record = settings_.record;
    r.viewer = hwnd();
    r.viewer_dpi = screen_dpi();
    r.cache = kit::test::test_cache();
    return r;
  }
  // Creation is only queued here and runs with the deferred work. The handle becomes known when
  // the code 1 message is pumped, so the wait covers both that message and the first paint. After
  // 15 seconds without a window the result is null, which callers assert on.
  HWND open(SettingsWindowRequest r) {
    queue_create_settings_window(std::move(r));
    kit::run_deferred_work();
    pump_until([&] { return opened && kit::is_window_painted(opened); }, 15000);
    return opened;
  }
  size_t count(uint64_t code) const {
    size_t n = 0;
    for (const Logged& l : log) n += l.code == code;
    return n;
  }
  // The number is a total since the viewer was constructed, not since this call. A test that
  // expects a second change therefore asks for 2, or adds to a count it took earlier.
  bool wait_for(uint64_t code, size_t n = 1) {
    return pump_until([&] { return count(code) >= n; }, 10000);
  }
  // Searches from the newest entry back and returns null when no record was sent. The pointer
  // leads into the log, so use it before more messages are pumped: a growing vector may move its
  // entries.
  const SettingsRecord* last_record() const {
    for (auto it = log.rbegin(); it != log.rend(); ++it) {
      const auto* c = it->message ? std::get_if<SettingsChanged>(&*it->message) : nullptr;
      if (c) return &c->box.record;
    }
    return nullptr;
  }
  // Call this before reading a file that the viewer wrote. The saves go through the sender of
  // saves_, so receiving the message does not yet mean that the file is on the disk.
  void finish_saves() { saves_.finish(); }

 private:
  // Sorts the message by its code, because the LPARAM is a window handle for code 1 and a posted
  // box for others. Each box is taken exactly once. The entry joins the log last, so when wait_for
  // sees it the matching save has already been handed over.
  void on_channel(WPARAM wparam, LPARAM lparam) {
    Logged l{.code = wparam};
    if (wparam == 1) {
      opened = reinterpret_cast<HWND>(lparam);
      l.payload = lparam != 0;
    } else if (wparam == 2) {
      opened = nullptr;
    } else if (wparam == 7) {
      // Taking the box removes it from the posted payloads. Tests that compare the number of
      // payloads before and after rely on this.
      l.placement = take_settings_placement(lparam);
      l.payload = l.placement.has_value();
      if (l.placement) {
        // The state file is read again for each placement and only the settings window's entry is
        // set in it, so the other content of the document is written back with it.
        ConfigDocument state = load_state_file(config_dir());
        state_set_settings_window_placement(state.doc, WindowPlacement{l.placement->x, l.placement->y,
                                                                       l.placement->width, l.placement->height,
                                                                       l.placement->maximized != 0});
        save_state_file(state, saves_.sender(), config_dir());
      }
    } else {
      // Reached by every code except 1, 2 and 7. A box that was not taken here would stay among
      // the posted payloads and fail the tests that count them.
      l.message = take_settings_message(wparam, lparam);
      l.payload = l.message.has_value();
      // The viewer's own files of the bindings, as it writes them.
      if (wparam == 5) {
        // The entries come from the installed table and not from the message, so the editor has to
        // install a change before it sends code 5. They are applied to the document loaded at
        // construction, which is then saved whole.
        apply_binding_entries(keys_.doc, "keys", key_binding_entries(current_key_bindings()));
        save_json_with_platform(keys_, saves_.sender(), config_dir() + "/keys.json");
      } else if (wparam == 12) {
        apply_binding_entries(mouse_.doc, "mouse", mouse_binding_entries(current_mouse_bindings()));
        save_json_with_platform(mouse_, saves_.sender(), config_dir() + "/mouse.json");
      }
      const auto* c = l.message ? std::get_if<SettingsChanged>(&*l.message) : nullptr;
      if (c) {
        // Keeping the record here makes a later request() start from the changed settings. The
        // loaded document goes into the save so that the text around the known values survives.
        settings_.record = c->box.record;
        save_settings(saves_.sender(), config_dir(), c->box.record, c->box.rtl != 0, settings_.document);
        ++saved;
      }
    }
    // Logged after the work above, so a test that has seen the code can call finish_saves and then
    // find the new content.
    log.push_back(std::move(l));
  }

  // Members are destroyed in reverse order, so this one, declared before window_, outlives it. The
  // window's message handler uses it to save.
  testing::SaveThread saves_;
  std::unique_ptr<kit::test::TestWindow> window_;
  LoadedSettings settings_;
  ConfigDocument keys_;
  ConfigDocument mouse_;
};

// Carries the address of the state out of the callback. It stays null when the callback does not
// run, and it must not be used once the window is destroyed.
SettingsWindow* state_of(HWND window) {
  SettingsWindow* out = nullptr;
  kit::with_window_handler<SettingsWindowHandler>(
      window, std::function<void(SettingsWindowHandler&)>([&](SettingsWindowHandler& h) { out = &h.state(); }));
  return out;
}

// Finds a row among those currently built. A search builds a different set of rows, so the pointer
// is only good until the next search or rebuild, and null means that the row is not on the page
// now.
const BuiltRow* built(SettingsWindow& w, SettingId id) {
  for (const BuiltRow& b : w.rows)
    if (b.row->id == id) return &b;
  return nullptr;
}

// A click at a point of the page in DIP: the pointer moved there, pressed, released.
void click_at(HWND window, SettingsWindow& w, float x, float y) {
  // The tree is laid out in DIP while mouse messages carry client pixels. At 144 dpi and an
  // interface size of 100% the scale is 1.5, so a point at 100, 40 is sent as 150, 60.
  const float s = w.ui.ui_scale;
  const LPARAM at = MAKELPARAM(static_cast<WORD>(x * s), static_cast<WORD>(y * s));
  SendMessageW(window, WM_MOUSEMOVE, 0, at);
  SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at);
  SendMessageW(window, WM_LBUTTONUP, 0, at);
}

// A click at a node's centre.
void click_node(HWND window, SettingsWindow& w, kit::NodeId node) {
  // The rectangle is that of the last layout. After a change to the page, lay it out again first,
  // or the click lands where the node used to be.
  const kit::Rect r = kit::node_layer_rect(w.ui.tree, node);
  click_at(window, w, r.x + r.width / 2, r.y + r.height / 2);
}

// A click at a node's centre, then the work it queued and the page laid out
// again (an open sub-page fitted) for what follows.
void click_and_settle(HWND window, SettingsWindow& w, kit::NodeId node) {
  // The order matters: the queued work may rebuild the page, the layout then gives the new nodes
  // their rectangles, and the fitting needs those to decide what a sub-page can show.
  click_node(window, w, node);
  kit::run_deferred_work();
  kit::layout_ui_window(w.ui, *w.ui.text_measure);
  fit_settings_subpage(w);
}

// A Select opened by a click, then its option `index` clicked with the list
// scrolled to its top; false when the list did not open.
bool choose_option(HWND window, SettingsWindow& w, kit::NodeId select, size_t index) {
  click_and_settle(window, w, select);
  auto* widget = kit::node_widget_mut<kit::Select>(w.ui, select);
  // The click may have missed or the node may not be a Select. Stopping here keeps the option
  // click from landing on whatever lies under the place of the list.
  if (!widget || !widget->model->open) return false;
  // The rows' parent is the scrolling box. With its offset at 0 the place of an option depends on
  // its index alone, whichever option was selected when the list opened.
  kit::set_scroll_offset(w.ui.tree, *kit::node_at(w.ui.tree, widget->rows).parent, 0, 0);
  kit::layout_ui_window(w.ui, *w.ui.text_measure);
  const kit::Rect rows = kit::node_layer_rect(w.ui.tree, widget->rows);
  // The half row aims at the middle of the option: index 2 gives 2.5 row heights below the top of
  // the list, the centre of its third row.
  click_at(window, w, rows.x + 20, rows.y + kit::kSelectRowHeight * (static_cast<float>(index) + 0.5f));
  return true;
}

// Typed into the search box, which a click focuses first; the page is laid
// out again for the clicks that follow.
void search_for(HWND window, SettingsWindow& w, const std::u16string& text) {
  // The box is not cleared first, so this suits a search box that is still empty. Each UTF-16 unit
  // is sent as one WM_CHAR.
  click_node(window, w, w.nodes.search);
  for (char16_t unit : text) SendMessageW(window, WM_CHAR, unit, 1);
  kit::layout_ui_window(w.ui, *w.ui.text_measure);
}

// With VELK_SETTINGS_SHOTS naming a folder, the window's screen pixels go to
// <name>-<dpi>.bmp there.
void save_screen_shot(HWND window, const std::string& name) {
  const char* folder = std::getenv("VELK_SETTINGS_SHOTS");
  if (!folder) return;
  velk::kit::test::save_window_bmp(window,
                                   std::string(folder) + "/" + name + "-" + std::to_string(screen_dpi()) + ".bmp");
}

// Repaints now and waits until the window has painted again.
void repaint(HWND window) { RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW); }

// Theme and language are set for the whole process, so they are set again for each test. The light
// theme is what the expected colours refer to, and the searches type English labels.
class SettingsWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kit::set_theme_flag(1);
    kit::set_ui_language(2);
    // The file has two comments and a key the program does not know, so that a test can check that
    // a save leaves them in place.
    write_text(config_dir() + "/settings.json",
               "// mine\n{\n  \"osd\": true, // keep this\n  \"my_own_key\": 7\n}\n");
  }
};

TEST_F(SettingsWindowTest, OpensOnceWithItsSizeAndTellsTheViewer) {
  // When the run names a dpi, this confirms that the system really uses it. Without the check, a
  // run meant for 144 dpi could pass at 96 and prove nothing about scaling.
  if (const char* want = std::getenv("VELK_EXPECT_DPI")) {
    ASSERT_EQ(screen_dpi(), static_cast<uint32_t>(std::atoi(want)));
  }
  FakeViewer viewer;
  const HWND window = viewer.open(viewer.request());
  ASSERT_TRUE(window);
  EXPECT_EQ(viewer.count(1), 1u);
  // Settings again: the same window, brought to the front.
  queue_create_settings_window(viewer.request());
  kit::run_deferred_work();
  EXPECT_EQ(settings_window_handle(), window);
  EXPECT_EQ(viewer.count(1), 1u);

  SettingsWindow* w = state_of(window);
  ASSERT_TRUE(w);
  const float e = settings_scale_factor(100, screen_dpi());
  EXPECT_FLOAT_EQ(w->ui.ui_scale, e);
  MINMAXINFO info{};
  // Asks the window directly for its limits, as Windows does while the user resizes it. The
  // minimum is 760 by 480 DIP, which makes 1140 by 720 pixels at 144 dpi.
  SendMessageW(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  EXPECT_EQ(info.ptMinTrackSize.x, static_cast<LONG>(760 * e));
  EXPECT_EQ(info.ptMinTrackSize.y, static_cast<LONG>(480 * e));
  wchar_t title[64]{};
  GetWindowTextW(window, title, 64);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(title)), u"Settings - VelkView");
}

TEST_F(SettingsWindowTest, AToggleClickReachesSettingsJsonKeepingCommentsAndUnknownKeys) {
  FakeViewer viewer;
  const HWND window = viewer.open(viewer.request());
  ASSERT_TRUE(window);
  SettingsWindow* w = state_of(window);
  ASSERT_TRUE(w);
  // Payloads are compared with the number at this point and not with zero, so the test depends
  // only on what its own messages leave behind.
  const size_t boxes = posted_payloads().size();
  // "Always on top", the sixth section's third row: shown with the search.
  search_for(window, *w, u"always on top");
  ASSERT_TRUE(built(*w, 7));
  click_node(window, *w, *built(*w, 7)->control);
  ASSERT_TRUE(viewer.wait_for(3));
  EXPECT_TRUE(viewer.log.back().payload);
  EXPECT_EQ(viewer.last_record()->topmost, 1);
  EXPECT_EQ(posted_payloads().size(), boxes);  // every box taken
  // Without this the file could still hold the content written by SetUp, and the comment checks
  // below would pass without any save having happened.
  viewer.finish_saves();
  const std::string text = file_text(config_dir() + "/settings.json");
  EXPECT_NE(text.find("// mine"), std::string::npos) << text;
  EXPECT_NE(text.find("// keep this"), std::string::npos) << text;
  EXPECT_NE(text.find("\"my_own_key\": 7"), std::string::npos) << text;
  // Reads the file back through the real loader, which shows that the stored value is understood
  // and not merely present in the text.
  EXPECT_EQ(load_settings(config_dir()).record.topmost, 1);
}

TEST_F(SettingsWindowTest, ASelectOptionChosenByClicksIsStored) {
  FakeViewer viewer;
  const HWND window = viewer.open(viewer.request());
  ASSERT_TRUE(window);
  SettingsWindow* w = state_of(window);
  search_for(window, *w, u"wheel speed");
  // A single row means that the label matched nothing else, so the open list cannot cover another
  // row that the option click might hit instead.
  ASSERT_EQ(w->rows.size(), 1u);
  ASSERT_TRUE(built(*w, 39));
  // The third row of the open list: "Fast".
  ASSERT_TRUE(choose_option(window, *w, *built(*w, 39)->control, 2));
  ASSERT_TRUE(viewer.wait_for(3));
  // The record holds the option's index, 2, while the file checked below holds its word, "fast".
  // Both forms have to agree.
  EXPECT_EQ(viewer.last_record()->wheel_speed, 2);
  viewer.finish_saves();
  EXPECT_NE(file_text(config_dir() + "/settings.json").find("\"wheel_speed\": \"fast\""), std::string::npos);
}

TEST_F(SettingsWindowTest, AnUnparsableFileStaysAsItIsWhileTheWindowWorks) {
  // The text stops in the middle of a value, so it cannot be parsed. The setting still has to
  // change in the window and in the viewer's record, while the user's file must keep these exact
  // bytes.
  const std::string broken = "{ \"osd\": tru";
  write_text(config_dir() + "/settings.json", broken);
  FakeViewer viewer;
  const HWND window = viewer.open(viewer.request());
  ASSERT_TRUE(window);
  SettingsWindow* w = state_of(window);
  search_for(window, *w, u"shuffle");
  ASSERT_TRUE(built(*w, 25));
  click_node(window, *w, *built(*w, 25)->control);
  ASSERT_TRUE(viewer.wait_for(3));
  EXPECT_EQ(viewer.last_record()->random, 1);
  // Gives the save time to run its course. Only then does an unchanged file show that the broken
  // text was left alone.
  viewer.finish_saves();
  EXPECT_EQ(file_text(config_dir() + "/settings.json"), broken);
}

TEST_F(SettingsWindowTest, AViewerRecordMovesTheToggles) {
  FakeViewer viewer;
  const HWND window = viewer.open(viewer.request());
  ASSERT_TRUE(window);
  SettingsWindow* w = state_of(window);
  SettingsRecordBox box;
  box.record.keep_awake = 1;
  const size_t boxes = posted_payloads().size();
  // Sends a record in the other direction, from the viewer to the settings window. The posting
  // function is passed in, and its result tells the caller whether the box now belongs to the
  // receiver.
  ASSERT_TRUE(post_viewer_record(
      [](uintptr_t h, uint32_t m, uint64_t wp, int64_t lp) {
        return PostMessageW(reinterpret_cast<HWND>(h), m, wp, lp) != FALSE;
      },
      reinterpret_cast<uintptr_t>(window), box));
  ASSERT_TRUE(pump_until([&] { return w->record.record.keep_awake == 1; }, 5000));
  EXPECT_TRUE(kit::node_widget_mut<kit::Toggle>(w->ui, *built(*w, 8)->control)->on);
  EXPECT_EQ(posted_payloads().size(), boxes);  // the box was taken
  // A change that came from the viewer must not be sent back to it as code 3, or the two windows
  // could go on answering each other's records.
  EXPECT_EQ(viewer.count(3), 0u);
}

TEST_F(SettingsWindowTest, EscClosesWithThePlacementThenTheClose) {
  FakeViewer viewer;
  SettingsWindowRequest request = viewer.request();
  // Smaller than the minimum in both directions, so the window has to open at 760 by 480 DIP
  // instead of the stored size.
  request.placement = kit::WindowPlacement{60, 60, 500, 300, false};
  const HWND window = viewer.open(std::move(request));
  ASSERT_TRUE(window);
  const float e = settings_scale_factor(100, screen_dpi());
  RECT frame{};
  GetWindowRect(window, &frame);
  EXPECT_EQ(frame.right - frame.left, static_cast<LONG>(760 * e));
  EXPECT_EQ(frame.bottom - frame.top, static_cast<LONG>(480 * e));
  // Key messages sent to the window itself stand for the user pressing Esc with the settings
  // window focused.
  SendMessageW(window, WM_KEYDOWN, VK_ESCAPE, 0);
  SendMessageW(window, WM_KEYUP, VK_ESCAPE, 0);
  ASSERT_TRUE(viewer.wait_for(2));
  ASSERT_EQ(viewer.count(7), 1u);
  size_t placement = 0, closed = 0;
  // Looks up where the two codes stand in the log. The viewer has to receive the placement before
  // it is told that the window has closed.
  for (size_t i = 0; i < viewer.log.size(); ++i) {
    if (viewer.log[i].code == 7) placement = i;
    if (viewer.log[i].code == 2) closed = i;
  }
  EXPECT_LT(placement, closed);
  const Logged& p = viewer.log[placement];
  ASSERT_TRUE(p.placement);
  // The stored width is the enlarged one that the window really had, not the 500 that was
  // requested.
  EXPECT_EQ(p.placement->width, static_cast<int32_t>(760 * e));
  viewer.finish_saves();
  EXPECT_NE(file_text(config_dir() + "/state.json").find("\"settings_window\""), std::string::npos);
  EXPECT_FALSE(settings_window_handle());
}

TEST_F(SettingsWindowTest, AnInterfaceSizeOf150GrowsTheWindowInsideTheWorkArea) {
  FakeViewer viewer;
  SettingsWindowRequest request = viewer.request();
  request.placement = kit::WindowPlacement{20, 20, 500, 300, false};  // opens at its minimum size
  const HWND window = viewer.open(std::move(request));
  ASSERT_TRUE(window);
  SettingsWindow* w = state_of(window);
  const float e = w->ui.ui_scale;
  RECT before{}, work{};
  GetWindowRect(window, &before);
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
  // Reads the rectangle anew at each call, because the window is resized several times below.
  const auto frame = [&] {
    RECT r{};
    GetWindowRect(window, &r);
    return r;
  };
  search_for(window, *w, u"interface size");
  // Looks the row up at each use, since changing the interface size may rebuild the page. Option 0
  // stands for 100% and option 2 for 150%.
  const auto choose_size = [&](size_t option) {
    ASSERT_TRUE(built(*w, 2));
    ASSERT_TRUE(choose_option(window, *w, *built(*w, 2)->control, option));
  };
  choose_size(2);  // 150%
  ASSERT_TRUE(viewer.wait_for(3));
  EXPECT_EQ(viewer.last_record()->ui_scale, 150u);
  EXPECT_FLOAT_EQ(w->ui.ui_scale, e * 1.5f);
  // 1.5 times as large, as far as the work area holds it (144 dpi: the screen's width).
  const LONG width = std::min<LONG>(std::lround((before.right - before.left) * 1.5), work.right - work.left);
  // At 96 dpi the minimum height of 480 grows to 720 pixels. At 144 dpi 720 would grow to 1080,
  // and the work area's height limits it when it is smaller.
  const LONG height = std::min<LONG>(std::lround((before.bottom - before.top) * 1.5), work.bottom - work.top);
  // The resize is queued by the click and not done within it, so the deferred work has to run
  // inside the wait.
  ASSERT_TRUE(pump_until([&] {
    kit::run_deferred_work();
    return frame().right - frame().left == width && frame().bottom - frame().top == height;
  }, 5000)) << frame().right - frame().left << " x " << frame().bottom - frame().top << ", expected " << width << " x "
            << height;
  // The size alone is not enough: a window that starts near the top left and grows must also end
  // up with all four edges inside the work area.
  EXPECT_GE(frame().left, work.left);
  EXPECT_GE(frame().top, work.top);
  EXPECT_LE(frame().right, work.right);
  EXPECT_LE(frame().bottom, work.bottom);

  // Maximized, back to 100%: the page shrinks, the window keeps its size.
  ShowWindow(window, SW_MAXIMIZE);
  ASSERT_TRUE(pump_until([&] { return IsZoomed(window) != FALSE; }, 5000));
  const RECT maximized = frame();
  choose_size(0);
  // Two in total: the first change, to 150%, is already in the log.
  ASSERT_TRUE(viewer.wait_for(3, 2));
  EXPECT_EQ(viewer.last_record()->ui_scale, 100u);
  EXPECT_FLOAT_EQ(w->ui.ui_scale, e);
  // There is no message to wait for when a window is expected to keep its size. The fixed pause
  // gives an unwanted resize the time to happen before the size is compared.
  kit::test::pump(200);
  kit::run_deferred_work();
  EXPECT_EQ(frame().right - frame().left, maximized.right - maximized.left);
  EXPECT_EQ(frame().bottom - frame().top, maximized.bottom - maximized.top);
}

TEST_F(SettingsWindowTest, AFailedPostFreesItsBox) {
  FakeViewer viewer;
  SettingsWindowRequest request = viewer.request();
  const HWND window = viewer.open(std::move(request));
  ASSERT_TRUE(window);
  SettingsWindow* w = state_of(window);
  const size_t boxes = posted_payloads().size();
  // A host whose viewer is gone: every post fails.
  Win32SettingsHost gone(window, reinterpret_cast<HWND>(uintptr_t{0x7FFF0}), kSettingsChannel);
  // Sends two different kinds of payload. When a post fails no receiver will take the box, so the
  // sender has to release it, and the number of payloads returns to what it was.
  gone.send_settings_message(SettingsChanged{w->record});
  gone.send_settings_message(PathSet{{1, "C:\\x"}});
  EXPECT_EQ(posted_payloads().size(), boxes);
}

TEST_F(SettingsWindowTest, PagesOnScreen) {
  FakeViewer viewer;
  const HWND window = viewer.open(viewer.request());
  ASSERT_TRUE(window);
  SettingsWindow* w = state_of(window);
  const float e = w->ui.ui_scale;
  // These coordinates are already in pixels, so they go to client_pixel without the scale.
  // Positions taken from the tree are multiplied by it first.
  RECT client{};
  GetClientRect(window, &client);
  repaint(window);
  // The caption line, the background, the sidebar's selected entry at E.
  EXPECT_TRUE(close_to(client_pixel(window, client.right / 2, 0), 0xE1E1E7, 8))
      << std::hex << client_pixel(window, client.right / 2, 0);
  EXPECT_TRUE(close_to(client_pixel(window, client.right - 4, client.bottom - 4), 0xF4F4F6, 4))
      << std::hex << client_pixel(window, client.right - 4, client.bottom - 4);
  const kit::Rect all = kit::node_layer_rect(w->ui.tree, w->entries[0].node);
  EXPECT_FLOAT_EQ(kit::node_layer_rect(w->ui.tree, w->nodes.sidebar).width, 236);
  // Samples 4 DIP inside the entry's left edge, at half its height. The selected entry has a fill
  // of its own there, so the pixel must differ from the page's background.
  EXPECT_FALSE(close_to(client_pixel(window, static_cast<int>((all.x + 4) * e), static_cast<int>((all.y + all.height / 2) * e)),
                        0xF4F4F6, 3));
  save_screen_shot(window, "settings-all");
  // Starts at 1 because entry 0 shows all settings. Entry i belongs to section i - 1, so the
  // second entry selects section 0.
  for (size_t i = 1; i < w->entries.size(); ++i) {
    click_and_settle(window, *w, w->entries[i].node);
    repaint(window);
    EXPECT_EQ(w->selected, i - 1);
    save_screen_shot(window, "settings-section-" + std::to_string(i - 1));
  }
  search_for(window, *w, u"zzqq");
  repaint(window);
  // No row matches this text, so the last picture is of the page that reports no results.
  EXPECT_EQ(w->rows.size(), 0u);
  save_screen_shot(window, "settings-no-results");
}

TEST_F(SettingsWindowTest, KoreanLabelsAreInked) {
  // Replaces the file written by SetUp, and has to come before the viewer is constructed because
  // that is when the language is read.
  write_text(config_dir() + "/settings.json", "{\"language\": \"ko\"}");
  FakeViewer viewer;  // reading the file makes the UI Korean
  const HWND window = viewer.open(viewer.request());
  ASSERT_TRUE(window);
  SettingsWindow* w = state_of(window);
  repaint(window);
  ASSERT_EQ(kit::node_widget_mut<kit::SidebarItem>(w->ui, w->entries[1].node)->label, "모양");
  // The "모양" entry: its text band holds ink.
  const float e = w->ui.ui_scale;
  const kit::Rect entry = kit::node_layer_rect(w->ui.tree, w->entries[1].node);
  // The colours are compared as whole 0xRRGGBB numbers, so the red part decides almost alone. The
  // background 0xF4F4F6 is not counted, while dark text is, and so is the accent 0x2563D9 with its
  // red of 0x25.
  int inked = 0;
  const kit::test::ClientCapture screen(window);
  for (int x = static_cast<int>((entry.x + 8) * e); x < static_cast<int>((entry.x + entry.width - 8) * e); ++x)
    for (int y = static_cast<int>(entry.y * e); y < static_cast<int>((entry.y + entry.height) * e); y += 2)
      inked += screen.at(x, y) < 0x808080 ? 1 : 0;
  EXPECT_GT(inked, 10);
  save_screen_shot(window, "settings-korean");
  kit::set_ui_language(2);
}

// ---- the window's own dialogs ----

// The open small dialog of a kind, once it has painted.
HWND wait_for_dialog(kit::DialogKind kind) {
  // Creation and painting both depend on messages, so the search is repeated inside the pump. The
  // result is null when no dialog of the kind appears in time.
  HWND found = nullptr;
  pump_until([&] { return (found = kit::open_dialog(kind)) && kit::is_window_painted(found); }, 10000);
  return found;
}

// The dialog's button with the label, in its client pixels.
std::optional<POINT> dialog_button_at(HWND dialog, const std::string& label) {
  // Walks the whole node arena and skips empty slots. When no button has the label the result
  // stays empty, which tests also use to check that a text is on a button.
  std::optional<POINT> at;
  kit::with_window_handler<kit::DialogWindow>(dialog, std::function<void(kit::DialogWindow&)>([&](kit::DialogWindow& d) {
    kit::UiTree& tree = d.window.tree;
    for (size_t i = 0; i < tree.arena.size(); ++i) {
      if (!tree.arena[i].node) continue;
      // A node's id is its slot together with the slot's generation. Taking the generation from
      // the arena names the node that is in the slot now.
      const kit::NodeId id{static_cast<uint32_t>(i), tree.arena[i].generation};
      auto* button = kit::node_widget_mut<kit::Button>(d.window, id);
      if (!button || button->label != label) continue;
      const kit::Rect r = kit::node_layer_rect(tree, id);
      // The dialog is scaled by its own dpi and not by the settings window's ui_scale, which also
      // contains the chosen interface size. The lower limit of 96 covers a dpi of 0, which Windows
      // returns for an invalid window.
      const float s = static_cast<float>(std::max<uint32_t>(GetDpiForWindow(dialog), 96)) / 96.0f;
      at = POINT{static_cast<LONG>((r.x + r.width / 2) * s), static_cast<LONG>((r.y + r.height / 2) * s)};
    }
  }));
  return at;
}

// The ways in which a user can end a dialog. Only Click uses the label; the other two pass an
// empty one.
enum class Route { Click, Esc, AltF4 };

// Ends the dialog by a click on `label`, by Esc or by the close command, and
// waits until it is gone.
void end_dialog(HWND dialog, Route route, const std::string& label) {
  if (route == Route::Click) {
    const std::optional<POINT> at = dialog_button_at(dialog, label);
    // Stops before an empty position is used. It returns from this helper only, so the test goes
    // on with its own checks while the dialog is still open.
    ASSERT_TRUE(at) << label;
    const LPARAM l = MAKELPARAM(at->x, at->y);
    SendMessageW(dialog, WM_MOUSEMOVE, 0, l);
    SendMessageW(dialog, WM_LBUTTONDOWN, MK_LBUTTON, l);
    SendMessageW(dialog, WM_LBUTTONUP, 0, l);
  } else if (route == Route::Esc) {
    SendMessageW(dialog, WM_KEYDOWN, VK_ESCAPE, 0);
  } else {
    // This is the system command that Alt+F4 produces, so the dialog takes the same path as it
    // would for the real keys.
    SendMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
  }
  ASSERT_TRUE(pump_until([&] { return !IsWindow(dialog); }, 5000));
}

// A chooser with `count` changes not applied, as the associations page leaves it.
AssocChooserState chooser_with(uint64_t count) {
  // Each ticked name counts as one change not applied: a count of 3 ticks "e0", "e1" and "e2".
  AssocChooserState chooser;
  for (uint64_t i = 0; i < count; ++i) chooser.ticked.push_back("e" + std::to_string(i));
  return chooser;
}

TEST_F(SettingsWindowTest, TheUnappliedPromptGivesEachAnswerOnce) {
  struct Case {
    uint64_t count;
    Route route;
    const char* label;
    bool navigated;  // the parked section change went ahead
  };
  // No associations backend here: Apply can't register, so it keeps the page
  // as Cancel does (the chooser's own tests cover an Apply that registers).
  const Case cases[] = {{1, Route::Click, "Cancel", false}, {3, Route::Click, "Don't apply", true},
                        {1, Route::Click, "Apply", false},  {3, Route::Esc, "", false},
                        {1, Route::AltF4, "", false}};
  FakeViewer viewer;
  const HWND window = viewer.open(viewer.request());
  ASSERT_TRUE(window);
  SettingsWindow* w = state_of(window);
  for (const Case& c : cases) {
    // Starts each case from the page of all settings. The case that goes through leaves section 2
    // selected, and the next navigation to that section would then prove nothing.
    w->selected.reset();
    build_settings_page(*w);
    open_settings_subpage(*w, AppMsg::SettingsAll, "Extensions", "");
    w->chooser = chooser_with(c.count);
    // The chooser has unapplied changes, so the request to show section 2 is parked and the prompt
    // opens. Nothing is selected until the prompt is answered.
    navigate_with_assoc_check(*w, NavSelect{true, 2});
    ASSERT_TRUE(w->parked);
    const HWND prompt = wait_for_dialog(kit::DialogKind::Unapplied);
    ASSERT_TRUE(prompt) << c.count;
    EXPECT_FALSE(IsWindowEnabled(window)) << "the settings window waits for the answer";
    EXPECT_EQ(GetWindow(prompt, GW_OWNER), window);
    RECT r{};
    GetWindowRect(prompt, &r);
    // The prompt is 420 DIP wide, which is 630 pixels at 144 dpi.
    EXPECT_EQ(r.right - r.left, static_cast<LONG>(std::lround(420 * settings_dialog_dpi(window) / 96.0)));
    repaint(prompt);
    // The accent button is painted in the accent colour at its centre's left.
    const std::optional<POINT> apply = dialog_button_at(prompt, "Apply");
    ASSERT_TRUE(apply);
    const uint32_t accent = client_pixel(prompt, apply->x - static_cast<int>(30 * settings_dialog_dpi(window) / 96), apply->y);
    EXPECT_TRUE(close_to(accent, 0x2563D9, 48)) << std::hex << accent;
    save_screen_shot(prompt, "unapplied-" + std::to_string(c.count));
    // Taken just before the answer, so the difference below counts only the page builds that the
    // answer caused.
    const uint64_t builds = w->builds;
    end_dialog(prompt, c.route, c.label);
    EXPECT_TRUE(IsWindowEnabled(window));
    EXPECT_FALSE(w->parked);
    EXPECT_EQ(w->selected == std::optional<uint8_t>(2), c.navigated) << c.label;
    // The chooser with its ticks has to survive an answer that keeps the page, and has to be gone
    // once the navigation went ahead.
    EXPECT_EQ(w->chooser.has_value(), !c.navigated) << c.label;
    // Answered once: the navigation built the page at most once.
    EXPECT_LE(w->builds - builds, c.navigated ? 2u : 0u) << c.label;
    // Clears the sub-page away before the next case opens its own with another number of changes.
    close_settings_subpage(*w);
  }
}

// Pumps messages and deferred work until `done`, noting a WM_QUIT on the way
// (the program's loop would end there).
bool pump_noting_quit(const std::function<bool()>& done, bool& quit, int ms = 10000) {
  // The tick counter wraps around after about 49.7 days. The signed difference below still works
  // then: with an end of 5 and a current tick of 0xFFFFFFFB it gives 10 milliseconds left.
  const DWORD end = GetTickCount() + ms;
  while (!done()) {
    if (static_cast<LONG>(end - GetTickCount()) <= 0) return false;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // The quit message is taken out of the queue and only noted, so pumping can continue and the
      // test can examine what happened around it. The flag is set here and not cleared, so the
      // caller starts it as false.
      if (msg.message == WM_QUIT) quit = true;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    // Run in each round because the program's exit is itself queued work, and may only be queued
    // by a message dispatched just above.
    kit::run_deferred_work();
    Sleep(5);
  }
  return true;
}

TEST_F(SettingsWindowTest, TheExitWaitsForTheUnappliedPrompt) {
  struct Case {
    const char* label;
    bool exits;
  };
  // Without a backend Apply can't register: the page stays, as with Cancel.
  const Case cases[] = {{"Cancel", false}, {"Apply", false}, {"Don't apply", true}};
  // One window serves the whole list, so the case that exits has to come last. After it the
  // settings window is gone and its state must not be used.
  FakeViewer viewer;
  const HWND window = viewer.open(viewer.request());
  ASSERT_TRUE(window);
  SettingsWindow* w = state_of(window);
  for (const Case& c : cases) {
    open_settings_subpage(*w, AppMsg::SettingsAll, "Extensions", "");
    w->chooser = chooser_with(2);
    bool quit = false;
    // Asks for the exit as the program does. With unapplied changes in the chooser the exit
    // becomes pending, and the answer to the prompt decides whether it goes on.
    close_thread_windows(viewer.hwnd());
    // The window stays with its prompt; nothing hidden, no quit yet.
    EXPECT_EQ(settings_window_handle(), window) << c.label;
    EXPECT_TRUE(settings_exit_pending()) << c.label;
    const HWND prompt = wait_for_dialog(kit::DialogKind::Unapplied);
    ASSERT_TRUE(prompt) << c.label;
    EXPECT_TRUE(IsWindowVisible(viewer.hwnd())) << c.label;
    end_dialog(prompt, Route::Click, c.label);
    if (!c.exits) {
      ASSERT_TRUE(pump_noting_quit([] { return !settings_exit_pending(); }, quit, 5000)) << c.label;
      // Runs what is still queued after the exit was called off, so that an exit started by
      // mistake would show in the checks that follow.
      kit::run_deferred_work();
      EXPECT_EQ(settings_window_handle(), window) << c.label;
      EXPECT_TRUE(IsWindowVisible(viewer.hwnd())) << c.label;
      EXPECT_FALSE(quit) << c.label;
      close_settings_subpage(*w);
      continue;
    }
    // The window went, then the queued exit ran: the viewer hidden, the quit posted.
    ASSERT_TRUE(pump_noting_quit([&] { return quit; }, quit)) << c.label;
    EXPECT_FALSE(settings_window_handle());
    EXPECT_FALSE(IsWindowVisible(viewer.hwnd()));
    EXPECT_FALSE(settings_exit_pending());
    // The earlier rounds kept the window, so in the whole test the viewer is told of exactly one
    // close.
    EXPECT_EQ(viewer.count(2), 1u);
  }
}

TEST_F(SettingsWindowTest, TheFoldersWindowCreatesOnlyWhenAsked) {
  FakeViewer viewer;
  const HWND window = viewer.open(viewer.request());
  ASSERT_TRUE(window);
  SettingsWindow* w = state_of(window);
  w->selected = 6;  // Files
  build_settings_page(*w);
  const std::string base = config_dir() + "/made";
  // Part of each folder's name, so that folders made for one case cannot make a later case's check
  // for a missing folder fail. The first case uses r1-0 and r1-1.
  int round = 0;
  const auto offer = [&](size_t n) {
    ++round;
    std::vector<MissingFolder> shown;
    w->pending_folders.clear();
    for (size_t i = 0; i < n; ++i) {
      // The slots alternate: two folders use 0 and 3, seven use 0, 3, 0, 3, 0, 3, 0.
      const uint8_t slot = static_cast<uint8_t>(i % 2 == 0 ? 0 : 3);
      const std::string path = base + "/r" + std::to_string(round) + "-" + std::to_string(i);
      // The same folders go into two lists: the window's own list of what is waiting for an
      // answer, and the list that the dialog shows. They have to match, since the answer acts on
      // the waiting ones.
      w->pending_folders.push_back({slot, path});
      shown.push_back({std::string(app_msg_text(path_slot_label(slot))), path, slot});
    }
    ASSERT_TRUE(w->host->offer_missing_folders(std::move(shown)));
  };
  struct Case {
    size_t folders;
    Route route;
    const char* label;
    bool created;
  };
  // The two numbers of folders are each ended in two ways. Only the Create button may make
  // anything; the other button, Esc and the close command all have to leave the disk alone.
  for (const Case& c : {Case{2, Route::Click, "Create", true}, Case{7, Route::Click, "Don't create", false},
                        Case{2, Route::Esc, "", false}, Case{7, Route::AltF4, "", false}}) {
    offer(c.folders);
    const HWND dialog = wait_for_dialog(kit::DialogKind::Folders);
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(IsWindowEnabled(window));
    repaint(dialog);
    save_screen_shot(dialog, "folders-" + std::to_string(c.folders));
    // Codes from earlier cases are still in the log, so the check below counts from here.
    const size_t sets = viewer.count(6);
    end_dialog(dialog, c.route, c.label);
    EXPECT_TRUE(IsWindowEnabled(window));
    EXPECT_TRUE(w->pending_folders.empty());
    const std::string first = base + "/r" + std::to_string(round) + "-0";
    EXPECT_EQ(os::path_info(first).ok(), c.created) << c.label;
    if (c.created) {
      // One code 6 is expected for each folder created, so two folders have to add two.
      ASSERT_TRUE(viewer.wait_for(6, sets + c.folders));
      EXPECT_EQ(w->paths[0], first);
    } else {
      kit::run_deferred_work();
      EXPECT_EQ(viewer.count(6), sets) << c.label;
    }
  }
}

TEST_F(SettingsWindowTest, TheFoldersWindowIsInkedInKorean) {
  FakeViewer viewer;
  const HWND window = viewer.open(viewer.request());
  ASSERT_TRUE(window);
  SettingsWindow* w = state_of(window);
  // Switched after the window was built, so it is the dialog created below that takes up the
  // Korean texts.
  kit::set_ui_language(1);
  w->pending_folders = {{0, "C:\\새 폴더"}};
  ASSERT_TRUE(w->host->offer_missing_folders({{std::string(app_msg_text(AppMsg::SettingsFavorites)), "C:\\새 폴더", 0}}));
  const HWND dialog = wait_for_dialog(kit::DialogKind::Folders);
  ASSERT_TRUE(dialog);
  repaint(dialog);
  // The title "없는 폴더를 만들까요?" holds dark ink in its first line.
  const int s = static_cast<int>(settings_dialog_dpi(window));
  int inked = 0;
  const kit::test::ClientCapture screen(dialog);
  // Multiplying before dividing keeps the integer arithmetic exact: at 144 dpi, 24 DIP becomes 36
  // pixels and 300 becomes 450.
  for (int x = 24 * s / 96; x < 300 * s / 96; ++x)
    for (int y = 20 * s / 96; y < 48 * s / 96; y += 2) inked += screen.at(x, y) < 0x606060 ? 1 : 0;
  EXPECT_GT(inked, 20);
  save_screen_shot(dialog, "folders-korean");
  const std::optional<POINT> skip = dialog_button_at(dialog, std::string(app_msg_text(AppMsg::FoldersSkip)));
  EXPECT_TRUE(skip);
  end_dialog(dialog, Route::Esc, "");
  kit::set_ui_language(2);
  EXPECT_TRUE(w->pending_folders.empty());
}

TEST_F(SettingsWindowTest, TheFilesSectionShowsPathsAndFlashesCleared) {
  FakeViewer viewer;
  SettingsWindowRequest request = viewer.request();
  request.paths[0] = "C:\\Users\\reader\\Documents\\A very long folder name for the comics\\and another one";
  request.paths[2] = "C:\\Tools\\paint.exe";
  const HWND window = viewer.open(std::move(request));
  ASSERT_TRUE(window);
  SettingsWindow* w = state_of(window);
  // The index is the section's number plus one because entry 0 is the page of all settings. Files
  // is section 6.
  click_and_settle(window, *w, w->entries[7].node);  // Files
  const BuiltButton* favorites = nullptr;
  for (const BuiltButton& b : w->buttons)
    if (b.id == 35) favorites = &b;
  ASSERT_TRUE(favorites && favorites->value);
  const kit::Rect field = kit::node_layer_rect(w->ui.tree, *favorites->value);
  EXPECT_FLOAT_EQ(field.width, 320) << "the long path is cut at 320 DIP";
  repaint(window);
  // Between the cut and the Browse button only the background shows.
  const float e = w->ui.ui_scale;
  const kit::Rect browse = kit::node_layer_rect(w->ui.tree, favorites->node);
  // A sample 2 DIP past the end of the field gives the reference colour. The loop then compares
  // the gap with it exactly, without a tolerance, so even a faint trace of a letter fails.
  const uint32_t background = client_pixel(window, static_cast<int>((field.right() + 2) * e),
                                           static_cast<int>((field.y + field.height / 2) * e));
  for (float x = field.right() + 1; x < browse.x - 1; x += 1)
    for (float y = field.y; y < field.bottom(); y += 2)
      ASSERT_EQ(client_pixel(window, static_cast<int>(x * e), static_cast<int>(y * e)), background)
          << "ink past the cut at " << x << ", " << y;
  // Calls the action directly, without going through the button's confirming click. The button's
  // flash text then has to say that the paths were cleared.
  handle_settings_action(*w, 62);
  for (const BuiltButton& b : w->buttons)
    if (b.id == 62) {
      auto* confirm = kit::node_widget_mut<kit::ConfirmButton>(w->ui, b.node);
      ASSERT_TRUE(confirm);
      EXPECT_EQ(confirm->shared->flash.text, "Cleared");
    }
  repaint(window);
  save_screen_shot(window, "settings-files-cleared");
}

// While a common dialog is up: its file name set, then OK (or Cancel) posted.
struct DialogDriver {
  // The members are static because a timer callback gets no pointer to an object. The test sets
  // them before it starts each dialog.
  static inline std::u16string name;
  static inline bool cancel = false;
  static inline int answered = 0;
  // A timer without a window runs in whatever message loop is dispatching on the thread, the
  // common dialog's own loop included. That is how the dialog can be answered while it is open.
  static void CALLBACK tick(HWND, UINT, UINT_PTR, DWORD) {
    // Until the dialog exists the tick does nothing, and the next one tries again 100 milliseconds
    // later.
    IFileDialog* dialog = kit::current_file_dialog();
    if (!dialog) return;
    HWND hwnd = nullptr;
    IOleWindow* ole = nullptr;
    if (SUCCEEDED(dialog->QueryInterface(IID_IOleWindow, reinterpret_cast<void**>(&ole)))) {
      ole->GetWindow(&hwnd);
      ole->Release();
    }
    if (!hwnd || !IsWindowVisible(hwnd)) return;
    if (!cancel) dialog->SetFileName(reinterpret_cast<LPCWSTR>(name.c_str()));
    // Posted and not sent, so the callback returns before the dialog begins to close.
    PostMessageW(hwnd, WM_COMMAND, cancel ? IDCANCEL : IDOK, 0);
    // Another tick may come while the dialog is still closing and answer it once more. The counter
    // therefore tells that an answer was given, not how many dialogs there were.
    ++answered;
  }
};

std::u16string windows_name(const std::string& portable) { return windows_path_of(portable); }

TEST_F(SettingsWindowTest, ExportAndImportGoThroughTheCommonDialogs) {
  FakeViewer viewer;
  const HWND window = viewer.open(viewer.request());
  ASSERT_TRUE(window);
  SettingsWindow* w = state_of(window);
  w->selected = 7;  // About
  build_settings_page(*w);
  const std::string out_dir = config_dir() + "/out";
  (void)os::remove_file(out_dir + "/settings.json");  // a file there would make the dialog ask to replace it
  // A neighbour with the name that a temporary file might have. The export has to leave its
  // content alone.
  write_text(out_dir + "/settings.tmp", "neighbour");
  const UINT_PTR timer = SetTimer(nullptr, 0, 100, DialogDriver::tick);

  // Export: the chosen file holds the settings with "platform".
  DialogDriver::name = windows_name(out_dir + "/settings.json");
  DialogDriver::cancel = false;
  DialogDriver::answered = 0;
  handle_settings_action(*w, 63);
  // The file alone is not enough: the next dialog may only start when this one is gone, because
  // the driver's settings are shared.
  ASSERT_TRUE(pump_until([&] { return os::file_exists(out_dir + "/settings.json") && !kit::current_file_dialog(); },
                         20000));
  const std::string text = file_text(out_dir + "/settings.json");
  EXPECT_NE(text.find("\"platform\": \"windows\""), std::string::npos) << text;
  EXPECT_NE(text.find("// keep this"), std::string::npos) << text;
  EXPECT_EQ(file_text(out_dir + "/settings.tmp"), "neighbour");

  // Import of a file that turns the OSD off.
  write_text(out_dir + "/in.json", "{\"osd\": false, \"ui_scale\": 100}");
  DialogDriver::name = windows_name(out_dir + "/in.json");
  // Counts the records sent so far, so the wait below needs one that the import itself caused.
  const size_t changed = viewer.count(3);
  handle_settings_action(*w, 64);
  ASSERT_TRUE(viewer.wait_for(3, changed + 1));
  EXPECT_EQ(viewer.last_record()->osd, 0);
  // Has to be over before the driver is switched to cancelling, or a late tick would act on this
  // dialog with the new setting.
  ASSERT_TRUE(pump_until([&] { return !kit::current_file_dialog(); }, 5000));

  // Cancel: nothing is sent.
  DialogDriver::cancel = true;
  const int answered = DialogDriver::answered;
  const size_t sent = viewer.log.size();
  handle_settings_action(*w, 64);
  // Waits for a new answer as well as for the dialog to be gone. Before the dialog opens there is
  // none either, so the second condition alone would be met too early.
  ASSERT_TRUE(pump_until([&] { return DialogDriver::answered > answered && !kit::current_file_dialog(); }, 20000));
  kit::run_deferred_work();
  EXPECT_EQ(viewer.log.size(), sent);
  EXPECT_FALSE(w->pending_dialog);
  // Without this the callback would go on running and would answer the file dialogs of later
  // tests.
  KillTimer(nullptr, timer);
}

}  // namespace settings_window_test
}  // namespace velk::app

namespace velk::app {
namespace settings_window_test {

// Held modifiers through the thread's key state (GetKeyState reads it),
// then the key down and, as TranslateMessage would, its character.
void press_key(HWND window, UINT vk, bool ctrl, bool shift, bool alt, char16_t character = 0) {
  // The high bit, 0x80, marks a key as held. The state is set before the messages because the
  // receiver looks up the modifiers itself; the key message does not carry Ctrl or Shift.
  BYTE keys[256]{};
  const auto hold = [&](int key, bool on) { keys[key] = on ? 0x80 : 0; };
  // Windows reports a modifier under its general code and under that of its side, so both are set
  // and code that asks for either sees it.
  hold(VK_CONTROL, ctrl), hold(VK_LCONTROL, ctrl), hold(VK_SHIFT, shift), hold(VK_LSHIFT, shift);
  hold(VK_MENU, alt), hold(VK_LMENU, alt), hold(static_cast<int>(vk), true);
  SetKeyboardState(keys);
  // Keys pressed with Alt, and F10 even when pressed alone, arrive as system key messages. A
  // handler that looked only at WM_KEYDOWN would miss them.
  const bool system = alt || vk == VK_F10;
  // The low bits hold a repeat count of 1, and bit 29 says that Alt is down.
  const LPARAM flags = 1 | (alt ? (LPARAM{1} << 29) : 0);
  SendMessageW(window, system ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, flags);
  if (character) SendMessageW(window, system ? WM_SYSCHAR : WM_CHAR, character, flags);
  keys[vk] = 0;
  SetKeyboardState(keys);
  // Bits 30 and 31 mark the key as down before and released now. The modifiers still count as held
  // for this message.
  SendMessageW(window, system ? WM_SYSKEYUP : WM_KEYUP, vk, flags | (LPARAM{3} << 30));
  // Leaves no key held, since the state belongs to the thread and would change the meaning of
  // later clicks and characters.
  BYTE none[256]{};
  SetKeyboardState(none);
}

// The page behind a button row of the settings page, opened by its click.
void open_by_button(HWND window, SettingsWindow& w, const std::u16string& query, SettingId id) {
  // The Korean runs type the same English query. A missing button ends only this helper, so
  // callers check afterwards that the page they want is open.
  search_for(window, w, query);
  const BuiltButton* button = nullptr;
  for (const BuiltButton& b : w.buttons)
    if (b.id == id) button = &b;
  ASSERT_TRUE(button);
  click_and_settle(window, w, button->node);
}

// Needs an open shortcuts page. The rows may be replaced when the search or a capture changes, so
// tests look a row up again and do not keep the pointer.
const ShortcutsPageRow* shortcut_row(SettingsWindow& w, CommandId command) {
  for (const ShortcutsPageRow& r : w.shortcuts->rows)
    if (r.command == command) return &r;
  return nullptr;
}

// Pixels of a node's rectangle that `test` accepts, every second pixel and line.
template <class Test>
int count_pixels(HWND window, SettingsWindow& w, kit::NodeId node, Test test) {
  // Sampling every second column and line looks at about a quarter of the pixels, so the limits in
  // the tests are numbers of samples. A single capture serves the whole count.
  const kit::Rect r = kit::node_layer_rect(w.ui.tree, node);
  const float e = w.ui.ui_scale;
  const kit::test::ClientCapture screen(window);
  int n = 0;
  for (int y = static_cast<int>(r.y * e); y < static_cast<int>((r.y + r.height) * e); y += 2)
    for (int x = static_cast<int>(r.x * e); x < static_cast<int>((r.x + r.width) * e); x += 2)
      n += test(screen.at(x, y)) ? 1 : 0;
  return n;
}
// Pixels near a colour.
int pixels_near(HWND window, SettingsWindow& w, kit::NodeId node, uint32_t colour, int tolerance) {
  return count_pixels(window, w, node, [&](uint32_t p) { return close_to(p, colour, tolerance); });
}
// Dark pixels: text ink on the light theme.
int inked(HWND window, SettingsWindow& w, kit::NodeId node) {
  // Looks at the blue part alone. Black or dark grey text counts, but the accent 0x2563D9 does
  // not, since its blue is 0xD9.
  return count_pixels(window, w, node, [](uint32_t p) { return (p & 0xFF) < 0x90; });
}
// Light pixels: the paper under the ink, which a black (unpainted) capture lacks.
int light(HWND window, SettingsWindow& w, kit::NodeId node) {
  return count_pixels(window, w, node, [](uint32_t p) { return close_to(p, 0xFFFFFF, 0x30); });
}

void resize_client(HWND window, SettingsWindow& w, float width_dip, float height_dip) {
  // The wanted size is that of the client area in DIP. It is converted to pixels and then enlarged
  // by the frame, because SetWindowPos takes the size of the whole window.
  RECT outer{0, 0, static_cast<LONG>(width_dip * w.ui.ui_scale), static_cast<LONG>(height_dip * w.ui.ui_scale)};
  AdjustWindowRectEx(&outer, WS_OVERLAPPEDWINDOW, FALSE, 0);
  SetWindowPos(window, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  kit::layout_ui_window(w.ui, *w.ui.text_measure);
  // Fitting reads the widths of the layout before it and may show or hide parts, so a second
  // layout follows to place what remains.
  fit_settings_subpage(w);
  kit::layout_ui_window(w.ui, *w.ui.text_measure);
}

TEST_F(SettingsWindowTest, CharactersTypedRightAfterCtrlFReachTheSearch) {
  FakeViewer viewer;
  const HWND window = viewer.open(viewer.request());
  ASSERT_TRUE(window);
  SettingsWindow* w = state_of(window);
  // No paint between the chord and the characters, as when they come queued.
  press_key(window, 'F', true, false, false);
  for (const char16_t c : std::u16string(u"shuffle")) SendMessageW(window, WM_CHAR, c, 1);
  // Read without running any deferred work, so the focus and the search must both have followed
  // the messages at once.
  EXPECT_EQ(w->completed_search, "shuffle");
  ASSERT_EQ(w->rows.size(), 1u);
  EXPECT_TRUE(built(*w, 25));
}

// The key and mouse tables belong to the whole process. They are put back to their defaults before
// and after each test, so that a changed binding does not reach the tests that follow.
class BindingEditorsTest : public SettingsWindowTest {
 protected:
  void SetUp() override {
    SettingsWindowTest::SetUp();
    // The viewer reads the folder's files: none left by an earlier run.
    DeleteFileA((config_dir() + "/keys.json").c_str());
    DeleteFileA((config_dir() + "/mouse.json").c_str());
    set_user_key_bindings({});
    set_mouse_bindings(default_mouse_bindings());
  }
  void TearDown() override {
    set_user_key_bindings({});
    set_mouse_bindings(default_mouse_bindings());
    kit::set_ui_language(2);
  }
};

TEST_F(BindingEditorsTest, CtrlRAltLetterAndF10AreCapturedAndTheirCharactersReachNoTextBox) {
  FakeViewer viewer;
  const HWND window = viewer.open(viewer.request());
  ASSERT_TRUE(window);
  SettingsWindow* w = state_of(window);
  open_by_button(window, *w, u"keyboard shortcuts", 32);
  ASSERT_TRUE(w->shortcuts);
  kit::layout_ui_window(w->ui, *w->ui.text_measure);
  click_node(window, *w, w->shortcuts->search_box);
  for (const char16_t c : std::u16string(u"restart")) SendMessageW(window, WM_CHAR, c, 1);
  kit::layout_ui_window(w->ui, *w->ui.text_measure);
  ASSERT_TRUE(shortcut_row(*w, CommandId::Restart));
  // Looked up at each use, because a finished capture changes the row's chips and may replace the
  // button.
  const auto add_button = [&] { return *shortcut_row(*w, CommandId::Restart)->add; };
  const auto search_text = [&] {
    return std::string(kit::node_widget_mut<kit::TextInput>(w->ui, w->shortcuts->search_box)->box.text.view());
  };
  const auto capture_with_search_focused = [&] {
    click_node(window, *w, add_button());
    ASSERT_TRUE(shortcuts_capturing(*w));
    // The focus back in the search box: a character let through would land there.
    (void)kit::change_focus(w->ui.tree, w->shortcuts->search_box);
  };

  // Ctrl+R belongs to "Rotate right": the conflict, then Reassign.
  capture_with_search_focused();
  // The last argument is the character that Windows makes of Ctrl+R, the control code 0x12. The
  // capture has to consume it as well as the key.
  press_key(window, 'R', true, false, false, 0x12);
  ASSERT_TRUE(shortcuts_conflict_pending(*w))
      << "capturing " << shortcuts_capturing(*w) << ", Restart's chords "
      << effective_key_chords(current_key_bindings(), CommandId::Restart).size() << ", Ctrl+R's owner "
      << static_cast<int>(chord_owner(current_key_bindings(), {.key = 'R', .ctrl = true}, CommandId::Restart).value_or(CommandId::Escape));
  EXPECT_EQ(search_text(), "restart");
  kit::layout_ui_window(w->ui, *w->ui.text_measure);
  // Moves the chord over: Restart gains Ctrl+R and "Rotate right" loses it. The checks at the end
  // look at both commands.
  shortcuts_reassign(*w);
  // Alt+Q, its system character after it.
  capture_with_search_focused();
  press_key(window, 'Q', false, false, true, u'q');
  EXPECT_FALSE(shortcuts_capturing(*w));
  EXPECT_EQ(search_text(), "restart");
  // F10 alone comes as a system key; then Shift+F2 with its Shift.
  capture_with_search_focused();
  press_key(window, VK_F10, false, false, false);
  capture_with_search_focused();
  press_key(window, VK_F2, false, true, false);
  EXPECT_EQ(search_text(), "restart");
  // The comparison includes the order, so the chords must stand as they were captured, with no
  // others among them.
  const std::vector<kit::KeyChord> expected{{.key = 'R', .ctrl = true}, {.key = 'Q', .alt = true}, {.key = VK_F10},
                                            {.key = VK_F2, .shift = true}};
  EXPECT_EQ(effective_key_chords(current_key_bindings(), CommandId::Restart), expected);
  EXPECT_TRUE(effective_key_chords(current_key_bindings(), CommandId::RotateCw).empty());
  // After the capture, typing reaches the search box again.
  (void)kit::change_focus(w->ui.tree, w->shortcuts->search_box);
  press_key(window, 'X', false, false, false, u'x');
  // Seven letters of "restart" and the new one. Only the presence of the x is checked, because its
  // place depends on where the caret was when the focus returned.
  EXPECT_EQ(search_text().size(), 8u);
  EXPECT_NE(search_text().find('x'), std::string::npos) << search_text();

  // The viewer wrote keys.json on each code 5; reading it back gives the table.
  ASSERT_TRUE(viewer.wait_for(5, 4));
  viewer.finish_saves();
  // Keeps a copy of the table and then empties it, so that what is compared afterwards can only
  // have come from the file.
  const std::vector<UserKeyBinding> installed = current_key_bindings();
  set_user_key_bindings({});
  (void)load_bindings(config_dir());
  const std::vector<UserKeyBinding> read = current_key_bindings();
  ASSERT_EQ(read.size(), installed.size());
  for (size_t i = 0; i < read.size(); ++i) {
    EXPECT_EQ(read[i].command, installed[i].command);
    EXPECT_EQ(read[i].chords, installed[i].chords);
  }
  EXPECT_NE(file_text(config_dir() + "/keys.json").find("\"platform\": \"windows\""), std::string::npos);
}

TEST_F(BindingEditorsTest, MouseChangesReachMouseJsonAndAnExportKeepsTheComments) {
  // Written after SetUp has deleted the old file and before the viewer reads the folder. The two
  // comments have to turn up again in the export.
  write_text(config_dir() + "/keys.json", "// my keys\n{\n  \"keys\": {} // none yet\n}\n");
  FakeViewer viewer;
  const HWND window = viewer.open(viewer.request());
  ASSERT_TRUE(window);
  SettingsWindow* w = state_of(window);
  open_by_button(window, *w, u"mouse buttons", 33);
  ASSERT_TRUE(w->mouse);
  const kit::NodeId chooser = w->mouse->gestures[2].second;
  // "Do nothing", the list's first row.
  ASSERT_TRUE(choose_option(window, *w, chooser, 0));
  auto* select = kit::node_widget_mut<kit::Select>(w->ui, chooser);
  ASSERT_TRUE(viewer.wait_for(12)) << "open " << select->model->open << ", chosen " << select->model->chosen
                                   << ", visible " << select->model->visible.size();
  // The chosen gesture holds the value for no command, which is not the same as falling back to
  // its default.
  EXPECT_EQ(current_mouse_bindings()[2], kNoCommand);
  viewer.finish_saves();
  const MouseBindings installed = current_mouse_bindings();
  set_mouse_bindings(default_mouse_bindings());
  (void)load_bindings(config_dir());
  EXPECT_EQ(current_mouse_bindings(), installed);

  open_shortcuts_page(*w);
  const std::string exported = config_dir() + "/exported-keys.json";
  // Goes straight to the step that follows the file dialog, with the path given, so no dialog
  // opens here.
  finish_bindings_dialog(*w, bindings_dialog(BindingsFile::Keys, true), exported);
  const std::string text = file_text(exported);
  EXPECT_NE(text.find("// my keys"), std::string::npos) << text;
  EXPECT_NE(text.find("// none yet"), std::string::npos) << text;
  EXPECT_NE(text.find("\"platform\": \"windows\""), std::string::npos) << text;
}

class BindingScreens : public BindingEditorsTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(BindingScreens, ShortcutsPageCaptureConflictAndANarrowWindow) {
  const std::string lang = GetParam();
  write_text(config_dir() + "/settings.json", "{\"language\": \"" + lang + "\"}");
  FakeViewer viewer;  // reads the folder's keys.json: the table is set after it
  // Three shortcuts on one command give the narrow window something to leave out.
  set_user_key_bindings(set_command_chords({}, CommandId::SetWallpaper,
                                           {{.key = VK_F1}, {.key = VK_F2}, {.key = VK_F3}}));
  const HWND window = viewer.open(viewer.request());
  ASSERT_TRUE(window);
  SettingsWindow* w = state_of(window);
  open_by_button(window, *w, u"keyboard shortcuts", 32);
  ASSERT_TRUE(w->shortcuts);
  repaint(window);
  save_screen_shot(window, "keys-all-" + lang);
  // The first rows' labels are inked.
  ASSERT_FALSE(w->shortcuts->rows.empty());
  EXPECT_GT(inked(window, *w, w->shortcuts->rows[0].labeled), 5);

  // A capturing row: its accent hint and the accent add button.
  shortcuts_search_changed(*w, "restart");
  kit::layout_ui_window(w->ui, *w->ui.text_measure);
  click_and_settle(window, *w, *shortcut_row(*w, CommandId::Restart)->add);
  repaint(window);
  // Fetched after the click has been settled, since starting a capture changes the row.
  const ShortcutsPageRow* row = shortcut_row(*w, CommandId::Restart);
  ASSERT_TRUE(row->capturing);
  std::optional<kit::NodeId> hint;
  // The hint is recognised by its mark and not by its words, so the search works in both
  // languages.
  for (const kit::NodeId id : kit::node_at(w->ui.tree, row->area).children)
    if (auto* t = kit::node_widget_mut<kit::FramedText>(w->ui, id); t && t->marked) hint = id;
  ASSERT_TRUE(hint);
  repaint(window);
  // The hint is thin text whose edges blend with the background, so it gets a wide tolerance and a
  // low limit. The button has a larger accent area and is held to a closer colour and more
  // samples.
  EXPECT_GT(pixels_near(window, *w, *hint, 0x2563D9, 60), 8);
  EXPECT_GT(pixels_near(window, *w, *row->add, 0x2563D9, 30), 40);
  save_screen_shot(window, "keys-capturing-" + lang);

  // A conflict: its text and the amber Reassign button.
  press_key(window, 'R', true, false, false);
  kit::layout_ui_window(w->ui, *w->ui.text_measure);
  repaint(window);
  row = shortcut_row(*w, CommandId::Restart);
  // With a conflict the row has two parts; the first child of the second one is measured as the
  // conflict's text.
  const std::vector<kit::NodeId> parts = kit::node_at(w->ui.tree, row->row).children;
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_GT(inked(window, *w, kit::node_at(w->ui.tree, parts[1]).children[0]), 10);
  save_screen_shot(window, "keys-conflict-" + lang);
  shortcuts_cancel_conflict(*w);

  // Narrow: a command with three shortcuts shows fewer and a "+N" tag.
  shortcuts_search_changed(*w, "f3");  // its third key, in either language
  resize_client(window, *w, 760, 500);  // on the 1280x800 screen at 144 dpi too
  repaint(window);
  row = shortcut_row(*w, CommandId::SetWallpaper);
  ASSERT_TRUE(row);
  ASSERT_TRUE(row->overflow);
  EXPECT_LT(row->shown, 3u);
  EXPECT_TRUE(kit::node_at(w->ui.tree, *row->overflow).shown);
  const std::string tag = kit::node_widget_mut<kit::FramedText>(w->ui, *row->overflow)->text;
  // A leading "+" is required only while at least one shortcut is still shown beside the tag. With
  // none shown the tag's first character is compared with itself, so any text is accepted.
  EXPECT_EQ(tag.substr(0, 1), row->shown ? "+" : std::string(1, tag[0])) << tag;
  EXPECT_GT(inked(window, *w, *row->overflow), 2);
  EXPECT_GT(light(window, *w, *row->overflow), 5);
  save_screen_shot(window, "keys-narrow-" + lang);
}

TEST_P(BindingScreens, MousePageLightsTheHoveredGestureAndHidesTheDrawingWhenNarrow) {
  const std::string lang = GetParam();
  write_text(config_dir() + "/settings.json", "{\"language\": \"" + lang + "\"}");
  FakeViewer viewer;
  const HWND window = viewer.open(viewer.request());
  ASSERT_TRUE(window);
  SettingsWindow* w = state_of(window);
  open_by_button(window, *w, u"mouse buttons", 33);
  ASSERT_TRUE(w->mouse);
  kit::layout_ui_window(w->ui, *w->ui.text_measure);
  fit_settings_subpage(*w);
  // At 144 dpi the 1280-pixel screen holds no window wide enough for the drawing.
  const bool drawn = kit::node_at(w->ui.tree, w->mouse->picture).shown;
  // At 96 dpi the scale is 1 and the drawing has to be there. From 1.2 upward, 120 dpi included,
  // its absence is accepted and the checks that depend on it are skipped.
  if (w->ui.ui_scale < 1.2f) {
    ASSERT_TRUE(drawn);
  }
  // The pointer on the "Wheel tilt left" row.
  const kit::Rect tilt = kit::node_layer_rect(w->ui.tree, w->mouse->gestures[5].first);
  const float e = w->ui.ui_scale;
  SendMessageW(window, WM_MOUSEMOVE, 0,
               MAKELPARAM(static_cast<WORD>((tilt.x + 40) * e), static_cast<WORD>((tilt.y + tilt.height / 2) * e)));
  repaint(window);
  const auto* picture = static_cast<const MousePicture*>(kit::node_at(w->ui.tree, w->mouse->picture).widget.get());
  if (drawn) {
    ASSERT_EQ(picture->highlighted, 5);
  }
  // Kept from before the window is narrowed: the last check compares the place of the rows with
  // it.
  const kit::Rect at = kit::node_layer_rect(w->ui.tree, w->mouse->picture);
  if (drawn) {
    // The wheel lit: accent at 0.4 over white, beside the button divider under it.
    const uint32_t wheel =
        client_pixel(window, static_cast<int>((at.x + 40 + 66) * e), static_cast<int>((at.y + 26 + 38) * e));
    // The expected colour is the mix worked out for each channel. For red, the accent's 0x25 is
    // 37, and 255 - 0.4 * (255 - 37) is about 168, which is 0xA8.
    EXPECT_TRUE(close_to(wheel, 0xA8C1F0, 24)) << std::hex << wheel;
    EXPECT_GT(inked(window, *w, w->mouse->caption), 3);
  }
  save_screen_shot(window, "mouse-hover-" + lang);
  // Without the drawing there is nothing to narrow away, so the test ends after checking that the
  // hovered row still shows its text.
  if (!drawn) {
    EXPECT_GT(inked(window, *w, w->mouse->gestures[5].first), 5);
    return;
  }

  resize_client(window, *w, 800, 560);
  repaint(window);
  EXPECT_FALSE(kit::node_at(w->ui.tree, w->mouse->picture).shown);
  const kit::Rect first = kit::node_layer_rect(w->ui.tree, w->mouse->gestures[0].first);
  EXPECT_LT(first.x, at.x + 220);  // the rows moved into the drawing's place
  save_screen_shot(window, "mouse-narrow-" + lang);
}

TEST_P(BindingScreens, TitlePageShowsTheCaptionTheChipsAndCustomFormat) {
  const std::string lang = GetParam();
  // The custom format is stored and is also the one in use, so the page has to open with the
  // custom card selected.
  write_text(config_dir() + "/settings.json",
             "{\"language\": \"" + lang + "\", \"title\": \"{file} mine\", \"title_custom\": \"{file} mine\"}");
  FakeViewer viewer;
  const HWND window = viewer.open(viewer.request());
  ASSERT_TRUE(window);
  SettingsWindow* w = state_of(window);
  open_title_format_page(*w);
  kit::layout_ui_window(w->ui, *w->ui.text_measure);
  repaint(window);
  ASSERT_TRUE(w->title);
  // The preview fills in the format with a sample file name: "{file} mine" becomes "012.jpg mine".
  EXPECT_EQ(kit::node_widget_mut<TitleBarPreview>(w->ui, w->title->preview)->caption, "012.jpg mine");
  // The caption strip holds the caption's ink; a chip holds accent text.
  const kit::Rect preview = kit::node_layer_rect(w->ui.tree, w->title->preview);
  const float e = w->ui.ui_scale;
  int caption_ink = 0;
  const kit::test::ClientCapture screen(window);
  for (int y = static_cast<int>((preview.y + 8) * e); y < static_cast<int>((preview.y + 30) * e); y += 2)
    for (int x = static_cast<int>((preview.x + 37) * e); x < static_cast<int>((preview.x + 200) * e); x += 2)
      caption_ink += (screen.at(x, y) & 0xFF) < 0x90 ? 1 : 0;
  EXPECT_GT(caption_ink, 5);
  const kit::NodeId list = kit::node_at(w->ui.tree, w->title->formats).children.at(0);
  auto* formats = kit::node_widget_mut<kit::ChoiceCardGroup>(w->ui, list);
  ASSERT_EQ(formats->items.size(), 8u);
  EXPECT_EQ(formats->items[7].description, "012.jpg mine");
  // The custom format is the last of the eight cards, so its index is 7.
  EXPECT_EQ(*formats->selection, 7u);
  save_screen_shot(window, "title-top-" + lang);
  // Scrolled to the end: the formats list with "Custom format" on the screen.
  std::optional<kit::NodeId> view = kit::node_at(w->ui.tree, list).parent;
  // Climbs from the list to the nearest ancestor that scrolls. It stops with no value at the root,
  // and the assertion below catches that.
  while (view && !(kit::node_at(w->ui.tree, *view).layout && kit::node_at(w->ui.tree, *view).layout->scroll))
    view = kit::node_at(w->ui.tree, *view).parent;
  ASSERT_TRUE(view);
  // The offset is far larger than the page, so the view comes to rest at its end and the last
  // cards can be seen.
  kit::set_scroll_offset(w->ui.tree, *view, 0, 100000);
  kit::layout_ui_window(w->ui, *w->ui.text_measure);
  repaint(window);
  const kit::Rect cards = kit::node_layer_rect(w->ui.tree, list);
  RECT client{};
  GetClientRect(window, &client);
  // The list is measured in DIP and the client area in pixels, so the list's bottom is scaled
  // first. The extra pixel allows for rounding.
  EXPECT_LT((cards.y + cards.height) * e, static_cast<float>(client.bottom) + 1);
  EXPECT_GT(inked(window, *w, list), 50);
  save_screen_shot(window, "title-formats-" + lang);
}

// The tests are numbered by language: a name ending in "/0" ran in English and one ending in "/1"
// in Korean.
INSTANTIATE_TEST_SUITE_P(Languages, BindingScreens, ::testing::Values("en", "ko"));

}  // namespace settings_window_test
}  // namespace velk::app
