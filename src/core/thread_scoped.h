#pragma once
// A value the calling thread holds while a scope lives; an inner scope shadows the outer one.
// The thread's slot is a plain pointer into the innermost scope, never an object with a
// destructor: such a thread-local makes the C++ runtime delete a thread key as the process
// ends, and with winpthreads that deadlocks against a thread ending at the same time.
#include <memory>
#include <utility>

namespace orvik {

template <typename T>
class ThreadScoped {
 public:
  explicit ThreadScoped(std::shared_ptr<T> value)
      : value_(std::move(value)), outer_(std::exchange(innermost_, &value_)) {}
  ~ThreadScoped() { innermost_ = outer_; }
  ThreadScoped(const ThreadScoped&) = delete;
  ThreadScoped& operator=(const ThreadScoped&) = delete;

  // The value of the calling thread's innermost scope; null outside every scope.
  static T* Current() { return innermost_ ? innermost_->get() : nullptr; }
  static std::shared_ptr<T> CurrentShared() { return innermost_ ? *innermost_ : nullptr; }

 private:
  static inline thread_local const std::shared_ptr<T>* innermost_ = nullptr;
  std::shared_ptr<T> value_;
  const std::shared_ptr<T>* outer_;
};

}  // namespace orvik
