// Message lookup while painting: a cached catalogue text against GNU
// gettext's dgettext over a .mo catalogue of the same messages (what a C++
// program on this system would otherwise use), and formatting with a count
// against snprintf over the gettext format string. Also the first-use cost:
// parsing the image library's two FTL texts.
#include <benchmark/benchmark.h>
#include <libintl.h>

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "bench/common/gettext_mo.h"
#include "image/messages.h"
#include "kit/core/fluent_internal.h"
#include "kit/core/kit_messages.h"
#include "kit/core/os.h"

namespace {

using velk::bench::write_mo;
using velk::kit::Msg;

// Korean translations of the toolkit's messages, keyed by the English text.
const char* setup_gettext() {
  // The static runs the setup once per process, however often the two gettext benchmarks are
  // entered.
  static const bool ready = [] {
    // The process id keeps two runs at the same time out of each other's folder.
    const std::string dir = velk::os::temp_dir() + "/velk-bench-gettext-" + std::to_string(velk::os::process_id());
    const std::string messages = dir + "/ko/LC_MESSAGES";
    std::system(("mkdir -p '" + messages + "'").c_str());
    std::vector<std::pair<std::string, std::string>> entries;
    for (int i = 0; i < velk::kit::kKitMessageCount; ++i) {
      // The interface language is shared state, so it is switched twice for each message. The
      // English text is copied into a string before the second switch, and the language is left at
      // 1 when the loop ends.
      velk::kit::set_ui_language(2);
      std::string en(velk::kit::kit_msg_text(static_cast<Msg>(i)));
      velk::kit::set_ui_language(1);
      std::string ko(velk::kit::kit_msg_text(static_cast<Msg>(i)));
      // This message takes a count, so its entry is replaced by a printf format. The key must stay
      // exactly the text that BM_DgettextSnprintf looks up.
      if (i == static_cast<int>(Msg::LogSelected)) en = "%d selected", ko = "%d개 선택됨";
      // Two messages may share one English text, but a catalogue key can have one translation; the
      // first one met is kept.
      if (std::none_of(entries.begin(), entries.end(), [&](const auto& e) { return e.first == en; }))
        entries.emplace_back(en, ko);
    }
    write_mo(messages + "/velkbench.mo", entries);
    // A program starts in the "C" locale, where gettext translates nothing and ignores LANGUAGE,
    // so another locale has to be set first.
    std::setlocale(LC_ALL, "C.UTF-8");
    setenv("LANGUAGE", "ko", 1);
    bindtextdomain("velkbench", dir.c_str());
    bind_textdomain_codeset("velkbench", "UTF-8");
    // gettext maps the catalogue on its first lookup; the folder can go then.
    (void)dgettext("velkbench", "Undo");
    std::system(("rm -rf '" + dir + "'").c_str());
    return true;
  }();
  (void)ready;
  return "velkbench";
}

void BM_CatalogueCachedText(benchmark::State& state) {
  // Set here because the setup and the other benchmarks change the same language, and their order
  // should not matter.
  velk::kit::set_ui_language(1);
  size_t bytes = 0;
  for (auto _ : state) {
    for (int i = 0; i < velk::kit::kKitMessageCount; ++i) {
      const std::string_view t = velk::kit::kit_msg_text(static_cast<Msg>(i));
      benchmark::DoNotOptimize(t.data());
      bytes += t.size();
    }
  }
  // Counts messages, not passes, so that the rate compares directly with BM_Dgettext.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * velk::kit::kKitMessageCount);
  benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_CatalogueCachedText);

void BM_Dgettext(benchmark::State& state) {
  const char* domain = setup_gettext();
  std::vector<std::string> keys;
  // Must follow setup_gettext, which leaves the language at 1; the lookup keys are the English
  // texts. They are copied before the loop, so that only dgettext is timed.
  velk::kit::set_ui_language(2);
  for (int i = 0; i < velk::kit::kKitMessageCount; ++i) keys.emplace_back(velk::kit::kit_msg_text(static_cast<Msg>(i)));
  // dgettext returns the key itself when it finds no translation, so a missing catalogue would
  // otherwise go unnoticed and the loop would time failed lookups.
  if (std::string(dgettext(domain, "Undo")) != "실행 취소") state.SkipWithError("gettext found no catalogue");
  for (auto _ : state) {
    for (const std::string& k : keys) benchmark::DoNotOptimize(dgettext(domain, k.c_str()));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * velk::kit::kKitMessageCount);
}
BENCHMARK(BM_Dgettext);

void BM_CatalogueWithCount(benchmark::State& state) {
  velk::kit::set_ui_language(1);
  velk::kit::MessageCatalog& catalog = velk::kit::kit_message_catalog();
  double count = 0;
  for (auto _ : state) {
    // The count rises with each pass, so no two passes format the same text.
    const velk::kit::MessageArg args[] = {{"count", count++}};
    benchmark::DoNotOptimize(catalog.text_with_args(static_cast<size_t>(Msg::LogSelected), args));
  }
}
BENCHMARK(BM_CatalogueWithCount);

void BM_DgettextSnprintf(benchmark::State& state) {
  const char* domain = setup_gettext();
  int count = 0;
  for (auto _ : state) {
    // The Korean format needs at most 25 bytes: 11 for the longest int, 13 for the rest and the
    // terminator.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, dgettext(domain, "%d selected"), count++);
    benchmark::DoNotOptimize(std::string(buffer));
  }
}
BENCHMARK(BM_DgettextSnprintf);

void BM_ParseImageCatalogue(benchmark::State& state) {
  velk::kit::MessageCatalog& catalog = velk::image::image_message_catalog();
  // Both texts are fetched before the loop, which leaves only the parsing in the measured time.
  const std::string_view en = catalog.ftl(velk::kit::UiLanguage::English);
  const std::string_view ko = catalog.ftl(velk::kit::UiLanguage::Korean);
  for (auto _ : state) {
    benchmark::DoNotOptimize(velk::kit::fluent::parse(en));
    benchmark::DoNotOptimize(velk::kit::fluent::parse(ko));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (en.size() + ko.size())));
}
BENCHMARK(BM_ParseImageCatalogue);

}  // namespace

BENCHMARK_MAIN();
