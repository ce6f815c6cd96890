/*
 * Holds either a value of T at variant index 0 or an exception_ptr at index 1, choosing the
 * alternative by index; get() hands back the value or rethrows the stored error where the caller
 * reads it.
 */
#pragma once
// A success value or an error.

#include <exception>
#include <stdexcept>
#include <utility>
#include <variant>

namespace baseworks {

template <class T>
class Result {
 public:
  static Result success(T value) { return Result(std::in_place_index<0>, std::move(value)); }
  static Result failure(std::exception_ptr error) { return Result(std::in_place_index<1>, std::move(error)); }

  bool isSuccess() const { return state_.index() == 0; }
  // The value, or the stored error thrown again.
  const T& get() const& {
    if (!isSuccess()) std::rethrow_exception(std::get<1>(state_));
    return std::get<0>(state_);
  }
  // On an rvalue Result the value is moved out rather than copied, leaving this Result's value
  // moved-from.
  T get() && {
    if (!isSuccess()) std::rethrow_exception(std::get<1>(state_));
    return std::move(std::get<0>(state_));
  }
  const T* value() const { return isSuccess() ? &std::get<0>(state_) : nullptr; }
  std::exception_ptr error() const { return isSuccess() ? nullptr : std::get<1>(state_); }

 private:
  template <std::size_t I, class V>
  Result(std::in_place_index_t<I> i, V&& v) : state_(i, std::forward<V>(v)) {}
  std::variant<T, std::exception_ptr> state_;
};

}  // namespace baseworks
