/*
 * Separates a page's resolved view into what is shown and what the book's own record says, and
 * turns the current view rules into JSON.
 */
#include "app/ui/viewer/core/book_view_lookup.h"

#include "app/core/store/view_rules.h"

namespace velk::app {

OpenBookView open_book_view(const BooksMap& books, const PageSource& page, bool default_rtl) {
  const BookView view = resolve_book_view(books, page, default_rtl);
  OpenBookView out{view.cover, view.layout, std::nullopt, std::nullopt};
  // Without a record both book fields stay empty.
  if (view.remembered) {
    out.book_cover = view.remembered->cover;
    out.book_layout = layout_of_mode(view.remembered->mode);
  }
  return out;
}

kit::JsonValue current_layout_rules_json() { return layout_rules_to_json(current_view_rules()); }

}  // namespace velk::app
