// A bounded, closable queue shared between threads. send blocks while the queue is full;
// receive blocks while it is empty and open. After close, sends fail and receivers drain what
// is left, then get nothing.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace fh {

template <typename T>
class Channel {
public:
    explicit Channel(size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // Blocks until there is room; false when the channel is (or becomes) closed.
    bool send(T value) {
        std::unique_lock lock(mu_);
        notFull_.wait(lock, [&] { return closed_ || items_.size() < capacity_; });
        if (closed_) return false;
        items_.push_back(std::move(value));
        notEmpty_.notify_one();
        return true;
    }

    // Sends only when there is room right now.
    bool trySend(T value) {
        std::lock_guard lock(mu_);
        if (closed_ || items_.size() >= capacity_) return false;
        items_.push_back(std::move(value));
        notEmpty_.notify_one();
        return true;
    }

    // Blocks until an item arrives; nothing once the channel is closed and drained.
    std::optional<T> receive() {
        std::unique_lock lock(mu_);
        notEmpty_.wait(lock, [&] { return closed_ || !items_.empty(); });
        return popLocked();
    }

    // Like receive, but gives up after `timeout` (nothing on time-out too; see closed()).
    template <typename Rep, typename Period>
    std::optional<T> receiveFor(std::chrono::duration<Rep, Period> timeout) {
        std::unique_lock lock(mu_);
        notEmpty_.wait_for(lock, timeout, [&] { return closed_ || !items_.empty(); });
        return popLocked();
    }

    std::optional<T> tryReceive() {
        std::lock_guard lock(mu_);
        return popLocked();
    }

    void close() {
        std::lock_guard lock(mu_);
        closed_ = true;
        notEmpty_.notify_all();
        notFull_.notify_all();
    }

    bool closed() const {
        std::lock_guard lock(mu_);
        return closed_;
    }

    size_t size() const {
        std::lock_guard lock(mu_);
        return items_.size();
    }

private:
    std::optional<T> popLocked() {
        if (items_.empty()) return std::nullopt;
        T value = std::move(items_.front());
        items_.pop_front();
        notFull_.notify_one();
        return value;
    }

    const size_t capacity_;
    mutable std::mutex mu_;
    std::condition_variable notEmpty_;
    std::condition_variable notFull_;
    std::deque<T> items_;
    bool closed_ = false;
};

}  // namespace fh
