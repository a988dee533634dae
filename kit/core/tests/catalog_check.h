// Checks a catalogue's two FTL texts against its id table: both parse without
// junk, define exactly the table's ids in its order, and each Korean message
// names the same variables as the English one.
#pragma once

#include <string>
#include <vector>

#include "kit/core/fluent_internal.h"
#include "kit/core/i18n.h"

namespace velk::kit::testing {

// Returns one line per problem and an empty list when nothing is wrong. It carries on after a
// problem, so one run can report several.
inline std::vector<std::string> catalog_problems(const MessageCatalog& catalog) {
  std::vector<std::string> problems;
  std::vector<std::vector<std::string>> english_variables;
  // English must come first: its pass collects the variable lists that the Korean pass compares
  // with.
  for (UiLanguage language : {UiLanguage::English, UiLanguage::Korean}) {
    const char* name = language == UiLanguage::English ? "en" : "ko";
    const fluent::Resource resource = fluent::parse(catalog.ftl(language));
    if (resource.junk) problems.push_back(std::string(name) + ": " + std::to_string(resource.junk) + " junk entries");
    // These pointers lead into resource, which stays unchanged for the whole pass. Terms are left
    // out because the table is compared with messages only.
    std::vector<const fluent::Entry*> messages;
    for (const fluent::Entry& e : resource.entries)
      if (!e.term) messages.push_back(&e);
    if (messages.size() != catalog.size())
      problems.push_back(std::string(name) + ": " + std::to_string(messages.size()) + " messages for " +
                         std::to_string(catalog.size()) + " ids");
    // Stops at the shorter of the two lists; a difference in length has been reported above.
    for (size_t i = 0; i < messages.size() && i < catalog.size(); ++i) {
      // Compares by position, so order counts: for table ids a, b, c and messages a, c, position 1
      // is reported as c instead of b.
      if (messages[i]->id != catalog.id(i)) {
        problems.push_back(std::string(name) + ": message " + std::to_string(i) + " is " + messages[i]->id +
                           ", the table says " + std::string(catalog.id(i)));
        continue;
      }
      if (!messages[i]->value) problems.push_back(std::string(name) + ": " + messages[i]->id + " has no value");
      std::vector<std::string> vars = fluent::variables_of(*messages[i]);
      if (language == UiLanguage::English) {
        english_variables.push_back(std::move(vars));
      } else if (i < english_variables.size()) {
        // Sorts copies because the lists come in order of first use, and word order may differ
        // between the languages: b, a matches a, b.
        std::vector<std::string> a = english_variables[i], b = vars;
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        if (a != b) problems.push_back(std::string("ko: ") + messages[i]->id + " names other variables");
      }
    }
  }
  return problems;
}

}  // namespace velk::kit::testing
