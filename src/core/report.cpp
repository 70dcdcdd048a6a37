/*
 * Sends each report, under one mutex, either to the installed sink or to standard output after
 * terminalSafe with line breaks kept. The sink sits in a function-local static guarded by that
 * same mutex. ScopedReportSink swaps its sink in under the lock and puts the previous one back on
 * destruction, so nested scopes must end in reverse order.
 */
#include "core/report.h"

#include "core/text.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <utility>

namespace fh {

namespace {

std::mutex& sinkMutex() {
    static std::mutex mu;
    return mu;
}

// Empty: standard output.
ReportSink& currentSink() {
    static ReportSink sink;
    return sink;
}

}  // namespace

void report(std::string_view text) {
    // The lock stays held while the sink or the write runs, so output from several threads never
    // interleaves.
    std::lock_guard lock(sinkMutex());
    if (currentSink()) {
        currentSink()(text);
        return;
    }
    // The reports carry outside text (file names, header values, server texts): nothing in
    // them may drive the terminal.
    const std::string safe = terminalSafe(text, true);
    std::fwrite(safe.data(), 1, safe.size(), stdout);
}

void vreportf(const char* format, va_list args) {
    va_list again;
    va_copy(again, args);
    // vsnprintf uses up a va_list, so the sizing pass reads args and the writing pass reads the
    // copy. n excludes the terminator, hence the +1 for writing and the trim afterwards.
    int n = std::vsnprintf(nullptr, 0, format, args);
    std::string text;
    if (n > 0) {
        text.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        text.resize(static_cast<size_t>(n));
    }
    va_end(again);
    report(text);
}

void reportf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vreportf(format, args);
    va_end(args);
}

ScopedReportSink::ScopedReportSink(ReportSink sink) {
    std::lock_guard lock(sinkMutex());
    previous_ = std::exchange(currentSink(), std::move(sink));
}

ScopedReportSink::~ScopedReportSink() {
    std::lock_guard lock(sinkMutex());
    currentSink() = std::move(previous_);
}

}  // namespace fh
