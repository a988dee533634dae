// A book's view as the open book takes it: the layout and cover shown and
// what the book's own record holds (none when it holds nothing).
#pragma once

#include <cstdint>
#include <optional>

#include "app/core/book/page_source.h"
#include "app/core/store/remembered_books.h"
#include "kit/core/jsonc.h"

namespace velk::app {

struct OpenBookView {
  bool cover = true;
  uint8_t layout = 2;
  std::optional<bool> book_cover;
  std::optional<uint8_t> book_layout;
};

// resolve_book_view of the page with the remembered books and the two-page
// direction.
OpenBookView open_book_view(const BooksMap& books, const PageSource& page, bool default_rtl);

// The process-wide view rules as settings.json's "layout_rules" array.
kit::JsonValue current_layout_rules_json();

}  // namespace velk::app
