/*
 * Runs posted closures on one process-wide Boost.Asio thread pool. The global queue posts straight
 * to the pool, and each serial queue posts through its own strand. The main queue goes to the
 * dispatcher the app installs, or to a serial fallback when none is set. Every closure runs
 * through runOn, which sets a thread-local mark that isCurrent compares against.
 */
#include "netlace/queue.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>

#include <mutex>
#include <thread>

namespace netlace {

struct Queue::Impl {
  virtual ~Impl() = default;
  virtual void post(Work work) = 0;
};

namespace {

// Which queue's closure this thread is running now; null outside any closure.
thread_local const Queue::Impl* currentQueue = nullptr;

// Runs a closure with the queue marked current, restoring the previous mark (nested pools).
void runOn(const Queue::Impl* queue, const Queue::Work& work) {
  // Saving and restoring the mark lets a closure that runs another queue's work inline get its own
  // mark back afterwards.
  const Queue::Impl* previous = currentQueue;
  currentQueue = queue;
  try {
    work();
  } catch (...) {
    // A closure's exception must not take the worker thread down.
  }
  currentQueue = previous;
}

boost::asio::thread_pool& pool() {
  static boost::asio::thread_pool* p =
      new boost::asio::thread_pool(std::max(2u, std::thread::hardware_concurrency()));  // lives until exit
  return *p;
}

struct PoolQueue final : Queue::Impl {
  void post(Queue::Work work) override {
    boost::asio::post(pool(), [this, w = std::move(work)] { runOn(this, w); });
  }
};

struct SerialQueue final : Queue::Impl {
  // The strand makes this queue's closures run one at a time, in posting order, on pool threads.
  boost::asio::strand<boost::asio::thread_pool::executor_type> strand{pool().get_executor()};
  void post(Queue::Work work) override {
    boost::asio::post(strand, [this, w = std::move(work)] { runOn(this, w); });
  }
};

struct MainQueue final : Queue::Impl {
  std::mutex mutex;
  Queue::Dispatcher dispatcher;
  SerialQueue fallback;
  void post(Queue::Work work) override {
    // The dispatcher is copied under the lock and called after the lock is released. This way a
    // dispatcher that posts again, or that replaces itself, does not deadlock.
    Queue::Dispatcher d;
    {
      std::lock_guard lock(mutex);
      d = dispatcher;
    }
    if (d) {
      d([this, w = std::move(work)] { runOn(this, w); });
    } else {
      fallback.post([this, w = std::move(work)] { runOn(this, w); });
    }
  }
};

MainQueue& mainImpl() {
  static auto* m = new MainQueue();
  return *m;
}

}  // namespace

Queue Queue::main() {
  // The deleter does nothing, because the MainQueue is a leaked static that outlives every handle.
  static std::shared_ptr<Impl> impl(&mainImpl(), [](Impl*) {});
  return Queue(impl);
}

Queue Queue::global() {
  static std::shared_ptr<Impl> impl = std::make_shared<PoolQueue>();
  return Queue(impl);
}

Queue Queue::makeSerial() { return Queue(std::make_shared<SerialQueue>()); }

void Queue::setMainDispatcher(Dispatcher dispatcher) {
  std::lock_guard lock(mainImpl().mutex);
  mainImpl().dispatcher = std::move(dispatcher);
}

void Queue::async(Work work) const { impl_->post(std::move(work)); }

// Compares the thread's mark with this queue's Impl, so copies of one queue agree.
bool Queue::isCurrent() const { return currentQueue == impl_.get(); }

bool Queue::isPoolThread() { return pool().get_executor().running_in_this_thread(); }

}  // namespace netlace
