// An unbounded first-in first-out channel between threads, with any number of senders and one
// receiver. A send fails once the receiver is gone; a receive fails once the channel is empty and
// every sender is gone.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace common {

template <class T>
class ChannelSender;
template <class T>
class ChannelReceiver;

namespace detail {

template <class T>
struct ChannelCore {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<T> queue;
  std::size_t senders = 0;
  bool receiver_alive = true;
};

}  // namespace detail

enum class RecvStatus { value, timeout, disconnected };

template <class T>
class ChannelSender {
 public:
  ChannelSender() = default;
  explicit ChannelSender(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {
    attach();
  }
  ChannelSender(const ChannelSender& other) : core_(other.core_) { attach(); }
  ChannelSender(ChannelSender&& other) noexcept : core_(std::move(other.core_)) {}
  ChannelSender& operator=(ChannelSender other) noexcept {
    std::swap(core_, other.core_);
    return *this;
  }
  ~ChannelSender() { detach(); }

  // False when the receiver is gone (the value is dropped).
  bool send(T value) const {
    if (!core_) return false;
    {
      std::lock_guard lock(core_->mutex);
      if (!core_->receiver_alive) return false;
      core_->queue.push_back(std::move(value));
    }
    core_->ready.notify_one();
    return true;
  }

 private:
  void attach() {
    if (!core_) return;
    std::lock_guard lock(core_->mutex);
    ++core_->senders;
  }
  void detach() {
    if (!core_) return;
    bool last = false;
    {
      std::lock_guard lock(core_->mutex);
      last = --core_->senders == 0;
    }
    if (last) core_->ready.notify_all();
    core_.reset();
  }

  std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <class T>
class ChannelReceiver {
 public:
  explicit ChannelReceiver(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {}
  ChannelReceiver(ChannelReceiver&&) noexcept = default;
  ChannelReceiver& operator=(ChannelReceiver&&) noexcept = default;
  ChannelReceiver(const ChannelReceiver&) = delete;
  ChannelReceiver& operator=(const ChannelReceiver&) = delete;
  ~ChannelReceiver() {
    if (!core_) return;
    std::deque<T> dropped;
    std::lock_guard lock(core_->mutex);
    core_->receiver_alive = false;
    dropped.swap(core_->queue);  // destroyed after the lock is released
  }

  // Blocks until a value arrives; none once the channel is empty and has no sender left.
  std::optional<T> recv() {
    std::unique_lock lock(core_->mutex);
    core_->ready.wait(lock, [&] { return !core_->queue.empty() || core_->senders == 0; });
    return take(lock);
  }

  // Waits until `deadline` at most.
  RecvStatus recv_until(std::chrono::steady_clock::time_point deadline, std::optional<T>& value) {
    std::unique_lock lock(core_->mutex);
    if (!core_->ready.wait_until(lock, deadline,
                                 [&] { return !core_->queue.empty() || core_->senders == 0; })) {
      return RecvStatus::timeout;
    }
    value = take(lock);
    return value ? RecvStatus::value : RecvStatus::disconnected;
  }

 private:
  std::optional<T> take(std::unique_lock<std::mutex>&) {
    if (core_->queue.empty()) return std::nullopt;
    std::optional<T> value(std::move(core_->queue.front()));
    core_->queue.pop_front();
    return value;
  }

  std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <class T>
std::pair<ChannelSender<T>, ChannelReceiver<T>> make_channel() {
  auto core = std::make_shared<detail::ChannelCore<T>>();
  ChannelSender<T> sender(core);
  return {std::move(sender), ChannelReceiver<T>(std::move(core))};
}

}  // namespace common
