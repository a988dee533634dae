// Result<T, E>: a value or an error, the way every library returns failures.
#pragma once

#include <type_traits>
#include <utility>
#include <variant>

#include "kit/core/fatal.h"

namespace velk {

// Wraps an error so that Result can be built from it unambiguously:
//   return Err(ArchiveError::corrupt("bad header"));
template <class E>
struct Err {
  // The explicit constructor keeps a bare error from turning into an Err unasked, so a failure is
  // always spelled out at the return.
  E error;
  explicit Err(E e) : error(std::move(e)) {}
};
template <class E>
Err(E) -> Err<E>;

// v_ holds the value at index 0 or the error at index 1. Access goes by index rather than by type,
// so T and E may be the same type.
template <class T, class E>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;

  // Takes whatever T can be built from, so a function can return a plain value. The constraint
  // removes this overload for arguments that cannot make a T.
  template <class U = T, class = std::enable_if_t<std::is_constructible_v<T, U&&>>>
  Result(U&& value) : v_(std::in_place_index<0>, std::forward<U>(value)) {}
  // G may differ from E as long as an E can be built from it, which lets a caller pass on another
  // type's error.
  template <class G>
  Result(Err<G> e) : v_(std::in_place_index<1>, std::move(e.error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return checked_value(); }
  const T& value() const& { return checked_value(); }
  // The reference points into this Result, so move from it or copy it before a temporary Result
  // dies.
  T&& value() && { return std::move(checked_value()); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const E& error() const& { return checked_error(); }
  E& error() & { return checked_error(); }
  E&& error() && { return std::move(checked_error()); }

  template <class U>
  T value_or(U&& fallback) const& {
    // Copies the held value, even out of a temporary. The caller evaluates the fallback in either
    // case.
    return ok() ? std::get<0>(v_) : static_cast<T>(std::forward<U>(fallback));
  }

 private:
  // The cast only takes back the const that as_const added, so the check lives in one place.
  T& checked_value() { return const_cast<T&>(std::as_const(*this).checked_value()); }
  const T& checked_value() const {
    if (!ok()) fatal("Result: value() of an error");
    return std::get<0>(v_);
  }
  E& checked_error() { return const_cast<E&>(std::as_const(*this).checked_error()); }
  const E& checked_error() const {
    if (ok()) fatal("Result: error() of a value");
    return std::get<1>(v_);
  }
  std::variant<T, E> v_;
};

// Success carries nothing.
template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  Result() = default;
  template <class G>
  Result(Err<G> e) : error_(std::move(e.error)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  void value() const {
    if (failed_) fatal("Result: value() of an error");
  }
  const E& error() const& { return checked_error(); }
  E&& error() && { return std::move(const_cast<E&>(checked_error())); }

 private:
  const E& checked_error() const {
    if (!failed_) fatal("Result: error() of a value");
    return error_;
  }
  // Exists on success too, so E must be default-constructible; failed_ alone tells whether it
  // means anything.
  E error_{};
  bool failed_ = false;
};

}  // namespace velk

// Returns the error of an expression early: VELK_TRY(read_header(r));
#define VELK_TRY(expr)                                          \
  do {                                                          \
    auto velk_try_result_ = (expr);                             \
    if (!velk_try_result_) return ::velk::Err(std::move(velk_try_result_).error()); \
  } while (0)

// Declares `decl` from the value of an expression, or returns its error
// early: VELK_TRY_ASSIGN(auto size, read_size(r));
#define VELK_TRY_ASSIGN(decl, expr) VELK_TRY_ASSIGN_AT_(VELK_TRY_NAME_(velk_try_value_, __LINE__), decl, expr)
#define VELK_TRY_NAME_(a, b) VELK_TRY_JOIN_(a, b)
#define VELK_TRY_JOIN_(a, b) a##b
// Expands to several statements so that decl stays visible afterwards; it therefore cannot be the
// body of an if without braces.
#define VELK_TRY_ASSIGN_AT_(tmp, decl, expr)                   \
  auto tmp = (expr);                                           \
  if (!tmp) return ::velk::Err(std::move(tmp).error());        \
  decl = std::move(tmp).value()
