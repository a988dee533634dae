// The program catalogue's first use in a run, which start-up pays once: the
// Korean bundle built from its FTL source (941 messages) and the first text
// formatted, against GNU gettext opening a .mo of the same translations on a
// domain's first dgettext (what a C++ program on this system would otherwise
// use). Each iteration takes a fresh domain, so gettext maps its file anew.
#include <benchmark/benchmark.h>
#include <libintl.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "app/core/base/app_messages.h"
#include "bench/common/compare.h"
#include "bench/common/gettext_mo.h"
#include "kit/core/fluent_internal.h"

namespace {

using velk::app::AppMsg;
using velk::app::app_message_catalog;
using velk::kit::UiLanguage;

int rounds() { return velk::bench::smoke() ? 3 : 200; }

std::string formatted(UiLanguage language, uint16_t index) {
  return app_message_catalog().format_message(language, index, {}).value_or(std::string());
}

// A folder with `rounds()` .mo files of the catalogue's 941 translations, one
// per gettext domain, and the domains' names.
struct GettextCatalogues {
  velk::bench::Scratch dir{"app-messages"};
  std::vector<std::string> domains;
  std::string last_page;  // the English key of "notice-last-page"
  bool ok = false;
};

const GettextCatalogues& gettext_catalogues() {
  static const GettextCatalogues made = [] {
    GettextCatalogues out;
    const std::string folder = out.dir.path("ko/LC_MESSAGES");
    if (!out.dir.ok() || !velk::bench::run("mkdir -p " + velk::bench::quoted(folder))) return out;
    std::vector<std::pair<std::string, std::string>> entries;
    for (uint16_t i = 0; i < velk::app::kAppMessageCount; ++i) {
      std::string en = formatted(UiLanguage::English, i);
      if (std::none_of(entries.begin(), entries.end(), [&](const auto& e) { return e.first == en; }))
        entries.emplace_back(std::move(en), formatted(UiLanguage::Korean, i));
    }
    velk::bench::write_mo(folder + "/velkapp0.mo", entries);
    for (int n = 0; n < rounds(); ++n) {
      out.domains.push_back("velkapp" + std::to_string(n));
      if (n > 0 && !velk::bench::run("ln " + velk::bench::quoted(folder + "/velkapp0.mo") + " " +
                                     velk::bench::quoted(folder + "/" + out.domains.back() + ".mo")))
        return out;
    }
    std::setlocale(LC_ALL, "C.UTF-8");
    setenv("LANGUAGE", "ko", 1);
    out.last_page = formatted(UiLanguage::English, static_cast<uint16_t>(AppMsg::NoticeLastPage));
    out.ok = true;
    return out;
  }();
  return made;
}

void BM_FirstUse_Velk(benchmark::State& state) {
  const std::string_view ftl = app_message_catalog().ftl(UiLanguage::Korean);
  for (auto _ : state) {
    const velk::kit::fluent::Bundle* bundle = velk::kit::build_message_bundle(UiLanguage::Korean, ftl);
    benchmark::DoNotOptimize(bundle->format("notice-last-page", {}));
    delete bundle;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * ftl.size()));
}

void BM_FirstUse_Gettext(benchmark::State& state) {
  const GettextCatalogues& made = gettext_catalogues();
  if (!made.ok) return state.SkipWithError("could not write the .mo files");
  size_t n = 0;
  for (auto _ : state) {
    const char* domain = made.domains[n++ % made.domains.size()].c_str();
    bindtextdomain(domain, made.dir.dir().c_str());
    bind_textdomain_codeset(domain, "UTF-8");
    const char* text = dgettext(domain, made.last_page.c_str());
    if (text == made.last_page) return state.SkipWithError("gettext found no catalogue");
    benchmark::DoNotOptimize(text);
  }
}

BENCHMARK(BM_FirstUse_Velk)->Iterations(rounds())->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_FirstUse_Gettext)->Iterations(rounds())->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  const std::string suffix = "/iterations:" + std::to_string(rounds());
  return velk::bench::run_compared(argc, argv, {{"BM_FirstUse_Velk" + suffix, "BM_FirstUse_Gettext" + suffix}});
}
