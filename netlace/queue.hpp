#pragma once
// Queues that run posted closures: the main queue (serial; a thread of its own unless the app
// installs its dispatcher, such as its UI loop), the global queue (a thread pool) and serial queues
// made on top of the pool.

#include <functional>
#include <memory>

namespace netlace {

class Queue {
 public:
  using Work = std::function<void()>;
  using Dispatcher = std::function<void(Work)>;

  static Queue main();
  static Queue global();
  // A new serial queue: its closures run one at a time, in order, on the global pool.
  static Queue makeSerial();
  // Routes the main queue's closures to the app's own loop; an empty dispatcher restores the default.
  static void setMainDispatcher(Dispatcher dispatcher);

  void async(Work work) const;
  // True when called from a closure that this queue is running.
  bool isCurrent() const;
  // True on any thread of the shared pool: the global queue's, serial queues' and the default main
  // queue's closures all run there. Code that blocks on work the pool must finish checks this.
  static bool isPoolThread();

  struct Impl;
  explicit Queue(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
  bool operator==(const Queue& other) const { return impl_ == other.impl_; }

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace netlace
