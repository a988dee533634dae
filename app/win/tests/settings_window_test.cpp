// The settings window owned by a fake viewer, at the prefix's dpi: the
// viewer logs every WM_APP+12 it gets (code, payload, box taken), saves
// code 3 with the real save_settings into a configuration folder of its
// own, stores code 7 in state.json and posts WM_APP+1 when asked. Clicks
// and typed characters reach the window as window messages; its pixels
// are read back.
#include <gtest/gtest.h>

// Before windows.h: the widget headers name a member that rpcndr.h defines away.
#include "kit/ui/widgets/buttons.h"
#include "kit/ui/widgets/choices.h"
#include "kit/ui/widgets/select.h"

#include "app/win/settings_window.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/core/stored_files.h"
#include "app/core/window_state.h"
#include "kit/core/ui_layout.h"
#include "kit/core/ui_tree.h"
#include "kit/ui/theme.h"
#include "kit/win/frame.h"
#include "kit/win/tests/backend_support.h"

namespace velk::app {
namespace {

using kit::test::client_pixel;
using kit::test::close_to;
using kit::test::pump_until;

uint32_t screen_dpi() { return GetDpiForSystem(); }

// A folder of each test's own, so no save of one test is pending in another.
std::string config_dir() {
  const char* dir = std::getenv("VELK_SETTINGS_CONFIG");
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  return std::string(dir ? dir : "settings-config") + "/" + (test ? test->name() : "none");
}

std::string file_text(const std::string& path) {
  auto bytes = read_file_or_pending(path);
  return bytes.ok() ? std::string(bytes->begin(), bytes->end()) : std::string("<unreadable>");
}

void write_text(const std::string& path, const std::string& text) {
  const std::vector<uint8_t> bytes(text.begin(), text.end());
  ASSERT_TRUE(save_file_atomically(path, bytes).ok()) << path;
}

// One WM_APP+12 as the fake viewer saw it.
struct Logged {
  uint64_t code = 0;
  bool payload = false;  // a box (or a handle) came with it and was taken
  std::optional<SettingsMessage> message;
  std::optional<SettingsPlacementBox> placement;
};

class FakeViewer {
 public:
  FakeViewer() : saves_(SaveQueue::start()) {
    window_ = kit::test::open_test_window(40, 40, 900, 640, WS_OVERLAPPEDWINDOW);
    window_->handler->on_message = [this](HWND, UINT message, WPARAM wparam, LPARAM lparam) -> std::optional<LRESULT> {
      if (message != kSettingsChannel) return std::nullopt;
      on_channel(wparam, lparam);
      return 0;
    };
    settings_ = load_settings(config_dir());
  }
  ~FakeViewer() {
    if (const HWND s = settings_window_handle()) DestroyWindow(s);
    pump_until([&] { return settings_window_handle() == nullptr; }, 5000);
  }

  HWND hwnd() const { return window_->window; }
  std::vector<Logged> log;
  HWND opened = nullptr;
  int saved = 0;

  SettingsWindowRequest request() {
    SettingsWindowRequest r;
    r.config_dir = config_dir();
    r.record.record = settings_.record;
    r.viewer = hwnd();
    r.viewer_dpi = screen_dpi();
    r.cache = kit::test::test_cache();
    return r;
  }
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
  bool wait_for(uint64_t code, size_t n = 1) {
    return pump_until([&] { return count(code) >= n; }, 10000);
  }
  const SettingsRecord* last_record() const {
    for (auto it = log.rbegin(); it != log.rend(); ++it) {
      const auto* c = it->message ? std::get_if<SettingsChanged>(&*it->message) : nullptr;
      if (c) return &c->box.record;
    }
    return nullptr;
  }
  void finish_saves() { saves_->finish(); }

 private:
  void on_channel(WPARAM wparam, LPARAM lparam) {
    Logged l{.code = wparam};
    if (wparam == 1) {
      opened = reinterpret_cast<HWND>(lparam);
      l.payload = lparam != 0;
    } else if (wparam == 2) {
      opened = nullptr;
    } else if (wparam == 7) {
      l.placement = take_settings_placement(lparam);
      l.payload = l.placement.has_value();
      if (l.placement) {
        ConfigDocument state = load_state_file(config_dir());
        state_set_settings_window_placement(state.doc, WindowPlacement{l.placement->x, l.placement->y,
                                                                       l.placement->width, l.placement->height,
                                                                       l.placement->maximized != 0});
        save_state_file(state, saves_->sender(), config_dir());
      }
    } else {
      l.message = take_settings_message(wparam, lparam);
      l.payload = l.message.has_value();
      const auto* c = l.message ? std::get_if<SettingsChanged>(&*l.message) : nullptr;
      if (c) {
        settings_.record = c->box.record;
        save_settings(saves_->sender(), config_dir(), c->box.record, c->box.rtl != 0, settings_.document);
        ++saved;
      }
    }
    log.push_back(std::move(l));
  }

  Result<SaveQueue, os::OsError> saves_;
  std::unique_ptr<kit::test::TestWindow> window_;
  LoadedSettings settings_;
};

SettingsWindow* state_of(HWND window) {
  SettingsWindow* out = nullptr;
  kit::with_window_handler<SettingsWindowHandler>(
      window, std::function<void(SettingsWindowHandler&)>([&](SettingsWindowHandler& h) { out = &h.state(); }));
  return out;
}

const BuiltRow* built(SettingsWindow& w, SettingId id) {
  for (const BuiltRow& b : w.rows)
    if (b.row->id == id) return &b;
  return nullptr;
}

// A click at a node's centre, in client pixels.
void click_node(HWND window, SettingsWindow& w, kit::NodeId node) {
  const kit::Rect r = kit::node_layer_rect(w.ui.tree, node);
  const float s = w.ui.ui_scale;
  const LPARAM at = MAKELPARAM(static_cast<WORD>((r.x + r.width / 2) * s), static_cast<WORD>((r.y + r.height / 2) * s));
  SendMessageW(window, WM_MOUSEMOVE, 0, at);
  SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at);
  SendMessageW(window, WM_LBUTTONUP, 0, at);
}

void click_node(HWND window, SettingsWindow& w, kit::NodeId node);

// Typed into the search box, which a click focuses first; the page is laid
// out again for the clicks that follow.
void search_for(HWND window, SettingsWindow& w, const std::u16string& text) {
  click_node(window, w, w.nodes.search);
  for (char16_t unit : text) SendMessageW(window, WM_CHAR, unit, 1);
  kit::layout_ui_window(w.ui, *w.ui.text_measure);
}

// With VELK_SETTINGS_SHOTS naming a folder, the window's screen pixels go to
// <name>-<dpi>.bmp there.
void save_screen_shot(HWND window, const std::string& name) {
  const char* folder = std::getenv("VELK_SETTINGS_SHOTS");
  if (!folder) return;
  RECT rc{};
  GetWindowRect(window, &rc);
  const int w = rc.right - rc.left, h = rc.bottom - rc.top;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), w, h, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, w, h, screen, rc.left, rc.top, SRCCOPY);
  const DWORD stride = (static_cast<DWORD>(w) * 3 + 3) & ~3u, size = stride * static_cast<DWORD>(h);
  BITMAPFILEHEADER file{0x4D42, static_cast<DWORD>(sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER) + size), 0, 0,
                        static_cast<DWORD>(sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER))};
  const std::string path = std::string(folder) + "/" + name + "-" + std::to_string(screen_dpi()) + ".bmp";
  if (FILE* out = std::fopen(path.c_str(), "wb")) {
    std::fwrite(&file, sizeof file, 1, out);
    std::fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, out);
    std::fwrite(bits, 1, size, out);
    std::fclose(out);
  }
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
}

// Repaints now and waits until the window has painted again.
void repaint(HWND window) { RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW); }

class SettingsWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    kit::set_theme_flag(1);
    kit::set_ui_language(2);
    write_text(config_dir() + "/settings.json",
               "// mine\n{\n  \"osd\": true, // keep this\n  \"my_own_key\": 7\n}\n");
  }
};

TEST_F(SettingsWindowTest, OpensOnceWithItsSizeAndTellsTheViewer) {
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
  const size_t boxes = posted_payloads().size();
  // "Always on top", the sixth section's third row: shown with the search.
  search_for(window, *w, u"always on top");
  ASSERT_TRUE(built(*w, 7));
  click_node(window, *w, *built(*w, 7)->control);
  ASSERT_TRUE(viewer.wait_for(3));
  EXPECT_TRUE(viewer.log.back().payload);
  EXPECT_EQ(viewer.last_record()->topmost, 1);
  EXPECT_EQ(posted_payloads().size(), boxes);  // every box taken
  viewer.finish_saves();
  const std::string text = file_text(config_dir() + "/settings.json");
  EXPECT_NE(text.find("// mine"), std::string::npos) << text;
  EXPECT_NE(text.find("// keep this"), std::string::npos) << text;
  EXPECT_NE(text.find("\"my_own_key\": 7"), std::string::npos) << text;
  EXPECT_EQ(load_settings(config_dir()).record.topmost, 1);
}

TEST_F(SettingsWindowTest, ASelectOptionChosenByClicksIsStored) {
  FakeViewer viewer;
  const HWND window = viewer.open(viewer.request());
  ASSERT_TRUE(window);
  SettingsWindow* w = state_of(window);
  search_for(window, *w, u"wheel speed");
  ASSERT_EQ(w->rows.size(), 1u);
  ASSERT_TRUE(built(*w, 39));
  const kit::NodeId select = *built(*w, 39)->control;
  click_node(window, *w, select);
  kit::run_deferred_work();
  auto* widget = kit::node_widget_mut<kit::Select>(w->ui, select);
  ASSERT_TRUE(widget && widget->model->open);
  kit::layout_ui_window(w->ui, *w->ui.text_measure);
  // The third row of the open list: "Fast".
  const kit::Rect rows = kit::node_layer_rect(w->ui.tree, widget->rows);
  const float s = w->ui.ui_scale;
  const LPARAM at = MAKELPARAM(static_cast<WORD>((rows.x + 20) * s),
                               static_cast<WORD>((rows.y + kit::kSelectRowHeight * 2.5f) * s));
  SendMessageW(window, WM_MOUSEMOVE, 0, at);
  SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at);
  SendMessageW(window, WM_LBUTTONUP, 0, at);
  ASSERT_TRUE(viewer.wait_for(3));
  EXPECT_EQ(viewer.last_record()->wheel_speed, 2);
  viewer.finish_saves();
  EXPECT_NE(file_text(config_dir() + "/settings.json").find("\"wheel_speed\": \"fast\""), std::string::npos);
}

TEST_F(SettingsWindowTest, AnUnparsableFileStaysAsItIsWhileTheWindowWorks) {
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
  ASSERT_TRUE(post_viewer_record(
      [](uintptr_t h, uint32_t m, uint64_t wp, int64_t lp) {
        return PostMessageW(reinterpret_cast<HWND>(h), m, wp, lp) != FALSE;
      },
      reinterpret_cast<uintptr_t>(window), box));
  ASSERT_TRUE(pump_until([&] { return w->record.record.keep_awake == 1; }, 5000));
  EXPECT_TRUE(kit::node_widget_mut<kit::Toggle>(w->ui, *built(*w, 8)->control)->on);
  EXPECT_EQ(posted_payloads().size(), boxes);  // the box was taken
  EXPECT_EQ(viewer.count(3), 0u);
}

TEST_F(SettingsWindowTest, EscClosesWithThePlacementThenTheClose) {
  FakeViewer viewer;
  SettingsWindowRequest request = viewer.request();
  request.placement = kit::WindowPlacement{60, 60, 500, 300, false};
  const HWND window = viewer.open(std::move(request));
  ASSERT_TRUE(window);
  const float e = settings_scale_factor(100, screen_dpi());
  RECT frame{};
  GetWindowRect(window, &frame);
  EXPECT_EQ(frame.right - frame.left, static_cast<LONG>(760 * e));
  EXPECT_EQ(frame.bottom - frame.top, static_cast<LONG>(480 * e));
  SendMessageW(window, WM_KEYDOWN, VK_ESCAPE, 0);
  SendMessageW(window, WM_KEYUP, VK_ESCAPE, 0);
  ASSERT_TRUE(viewer.wait_for(2));
  ASSERT_EQ(viewer.count(7), 1u);
  size_t placement = 0, closed = 0;
  for (size_t i = 0; i < viewer.log.size(); ++i) {
    if (viewer.log[i].code == 7) placement = i;
    if (viewer.log[i].code == 2) closed = i;
  }
  EXPECT_LT(placement, closed);
  const Logged& p = viewer.log[placement];
  ASSERT_TRUE(p.placement);
  EXPECT_EQ(p.placement->width, static_cast<int32_t>(760 * e));
  viewer.finish_saves();
  EXPECT_NE(file_text(config_dir() + "/state.json").find("\"settings_window\""), std::string::npos);
  EXPECT_FALSE(settings_window_handle());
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
  EXPECT_FALSE(close_to(client_pixel(window, static_cast<int>((all.x + 4) * e), static_cast<int>((all.y + all.height / 2) * e)),
                        0xF4F4F6, 3));
  save_screen_shot(window, "settings-all");
  for (size_t i = 1; i < w->entries.size(); ++i) {
    click_node(window, *w, w->entries[i].node);
    kit::run_deferred_work();
    repaint(window);
    EXPECT_EQ(w->selected, i - 1);
    save_screen_shot(window, "settings-section-" + std::to_string(i - 1));
  }
  search_for(window, *w, u"zzqq");
  repaint(window);
  EXPECT_EQ(w->rows.size(), 0u);
  save_screen_shot(window, "settings-no-results");
}

TEST_F(SettingsWindowTest, KoreanLabelsAreInked) {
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
  int inked = 0;
  for (int x = static_cast<int>((entry.x + 8) * e); x < static_cast<int>((entry.x + entry.width - 8) * e); ++x)
    for (int y = static_cast<int>(entry.y * e); y < static_cast<int>((entry.y + entry.height) * e); y += 2)
      inked += client_pixel(window, x, y) < 0x808080 ? 1 : 0;
  EXPECT_GT(inked, 10);
  save_screen_shot(window, "settings-korean");
  kit::set_ui_language(2);
}

}  // namespace
}  // namespace velk::app
