// The extension chooser's rebuild (the image extensions page: the three
// image groups and an added one, about a hundred chips, the old blocks
// removed first, then a layout), and one try-out of a folder against ten
// rules (finding the book, then the walk with a holds rule looking into the
// folder). Goal: each under 8 ms.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "app/ui/settings/assoc_page.h"
#include "app/ui/settings/rules_try.h"
#include "app/ui/settings/tests/fake_settings_host.h"
#include "kit/core/ui_layout.h"

namespace {

using namespace velk::app;

void BM_ChooserRebuild(benchmark::State& state) {
  test::SettingsFixture f;
  open_extension_chooser(*f.window, ExtensionChooserMode::ImageExtensions);
  add_typed_extensions(*f.window, "jpg_large, raw2, pic9");
  size_t chips = 0;
  for (auto _ : state) {
    rebuild_extension_chooser(*f.window);
    f.layout();
  }
  for (const ChooserGroupNodes& g : f.window->chooser_page->group_nodes) chips += g.chips.size();
  state.counters["chips"] = static_cast<double>(chips);
}
BENCHMARK(BM_ChooserRebuild)->Unit(benchmark::kMillisecond);

void BM_TryFolder(benchmark::State& state) {
  const std::string dir = "/tmp/velk-try-bench-" + std::to_string(::getpid());
  (void)std::system(("mkdir -p '" + dir + "/Some Book [2p]' && touch '" + dir + "/Some Book [2p]/.manga'").c_str());
  std::vector<ViewRule> rules;
  for (int i = 0; i < 9; ++i) {
    ViewRule r;
    r.kind = static_cast<uint8_t>(i % 5);
    r.text = "nothing" + std::to_string(i);
    r.view = 1;
    rules.push_back(r);
  }
  ViewRule holds;
  holds.kind = ViewRule::Holds;
  holds.text = ".manga";
  holds.cover = ViewRule::kCoverOn;
  rules.push_back(holds);
  const std::string path = dir + "/Some Book [2p]";
  for (auto _ : state) {
    const TryBook book = examine_try_path(path, rules_need_listing(rules));
    benchmark::DoNotOptimize(evaluate_rule_try(rules, book));
  }
  (void)std::system(("rm -rf '" + dir + "'").c_str());
}
BENCHMARK(BM_TryFolder)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
