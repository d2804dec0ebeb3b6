// Errors as values: a message, an optional wrapped cause, or a list of errors.
// Sentinel errors are compared by identity through any number of wrappings.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace util {

class [[nodiscard]] Error {
 public:
  // A default-constructed Error means success.
  Error() = default;

  // A new error with a fixed text. Each call makes a distinct identity.
  static Error New(std::string message);
  // An error with its own full text that wraps `cause` (Go's %w).
  static Error Wrap(std::string message, Error cause);
  // A list of errors; empty members are dropped, nested lists are flattened.
  // Returns success when nothing is left.
  static Error List(std::vector<Error> members);

  bool failed() const { return node_ != nullptr; }
  explicit operator bool() const { return failed(); }

  // The full text ("" for success).
  const std::string& message() const;
  // The wrapped cause (success when there is none).
  Error cause() const;
  // Members of a list error (empty otherwise).
  const std::vector<Error>& members() const;
  bool isList() const;

  // True when this error is `target` or wraps it, looking into every member of lists.
  bool is(const Error& target) const;

  // Identity comparison.
  bool operator==(const Error& other) const { return node_ == other.node_; }

 private:
  struct Node;
  explicit Error(std::shared_ptr<const Node> n) : node_(std::move(n)) {}
  std::shared_ptr<const Node> node_;
};

inline bool Is(const Error& err, const Error& target) { return err.is(target); }

// Collects failures; Take() returns a list error (or success when empty).
class ErrorList {
 public:
  void add(Error e) {
    if (e) items_.push_back(std::move(e));
  }
  bool empty() const { return items_.empty(); }
  size_t size() const { return items_.size(); }
  Error take() { return Error::List(std::move(items_)); }

 private:
  std::vector<Error> items_;
};

// A value or an error.
template <class T>
class [[nodiscard]] Expected {
 public:
  Expected(T value) : v_(std::move(value)) {}  // NOLINT: implicit by design
  Expected(Error err) : v_(std::move(err)) {}  // NOLINT: implicit by design

  bool ok() const { return std::holds_alternative<T>(v_); }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<T>(v_); }
  const T& value() const& { return std::get<T>(v_); }
  T&& value() && { return std::get<T>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  // The error (success when a value is held).
  Error error() const { return ok() ? Error() : std::get<Error>(v_); }

 private:
  std::variant<T, Error> v_;
};

}  // namespace util
