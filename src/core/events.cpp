#include "core/events.h"

#include <mutex>
#include <shared_mutex>
#include <utility>

namespace fh {

namespace {

// Installing is rare and emitting is constant (every worker): readers share the lock.
std::shared_mutex& sinkMutex() {
    static std::shared_mutex mu;
    return mu;
}

EventSink*& currentSink() {
    static EventSink* sink = nullptr;
    return sink;
}

}  // namespace

void emit(const events::Event& event) {
    std::shared_lock lock(sinkMutex());
    if (EventSink* sink = currentSink()) sink->on(event);
}

ScopedEventSink::ScopedEventSink(EventSink& sink) {
    std::unique_lock lock(sinkMutex());
    previous_ = std::exchange(currentSink(), &sink);
}

ScopedEventSink::~ScopedEventSink() {
    std::unique_lock lock(sinkMutex());
    currentSink() = previous_;
}

}  // namespace fh
