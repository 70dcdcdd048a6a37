// The batch mode's words: every event of the layers below turned into the program's text, and
// the sink that prints them to standard output.
#pragma once

#include <mutex>
#include <string>

#include "core/events.h"

namespace fh {

// The text printed for the event, line breaks included; empty for an event that prints nothing.
std::string batchText(const events::Event& event);

// Prints each event's text whole, under one lock, so a worker's line never tears another's;
// outside text in it is made terminal-safe.
class BatchPrinter : public EventSink {
public:
    void on(const events::Event& event) override;

private:
    std::mutex mu_;
};

}  // namespace fh
