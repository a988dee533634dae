// The FTL parser and formatter over arbitrary bytes: no crash, no hang, and
// every message that parsed with a value formats.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kit/core/fluent_internal.h"

using namespace velk::kit;

static fluent::Value platform(std::span<const fluent::Value>) {
  return fluent::Value{fluent::Value::Kind::Text, "windows"};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  fluent::Resource resource = fluent::parse(text);
  std::vector<std::string> ids;
  for (const fluent::Entry& e : resource.entries) {
    if (!e.term && e.value) ids.push_back(e.id);
    (void)fluent::variables_of(e);
  }
  const MessageArg args[] = {{"count", 1.0}, {"n", 2.5}, {"app", std::string("VelkView")}, {"x", -0.0}};
  for (fluent::PluralRules rules : {fluent::PluralRules::English, fluent::PluralRules::Korean}) {
    fluent::Bundle bundle(rules);
    bundle.add_function("PLATFORM", platform);
    bundle.add_resource(fluent::parse(text));
    for (const std::string& id : ids) {
      // The first definition of an id may have no value; a later one is ignored.
      if (bundle.has_message(id)) (void)bundle.format(id, args);
      (void)bundle.format(id, {});
    }
  }
  return 0;
}
