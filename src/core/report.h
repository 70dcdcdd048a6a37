// The one way the layers below the terminal's owner say what happens: a file found or skipped,
// a warning, sidecar loading, a login step, a worker's star-detect warning, progress, a summary.
// By default every report is written to standard output as it comes, each under one lock, so a
// line from a worker never tears another; the interactive mode installs a sink of its own while
// it owns the screen, so nothing is drawn behind its back.
#pragma once

#include <cstdarg>
#include <functional>
#include <string>
#include <string_view>

namespace fh {

using ReportSink = std::function<void(std::string_view text)>;

// Hands the text (line breaks included, exactly as it would be printed) to the current sink.
void report(std::string_view text);
__attribute__((format(printf, 1, 2))) void reportf(const char* format, ...);
__attribute__((format(printf, 1, 0))) void vreportf(const char* format, va_list args);

// Installs a sink for its lifetime and puts the previous one back afterwards.
class ScopedReportSink {
public:
    explicit ScopedReportSink(ReportSink sink);
    ~ScopedReportSink();
    ScopedReportSink(const ScopedReportSink&) = delete;
    ScopedReportSink& operator=(const ScopedReportSink&) = delete;

private:
    ReportSink previous_;
};

}  // namespace fh
