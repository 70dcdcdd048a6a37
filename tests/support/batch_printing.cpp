// Linked into the test programs of the layers below the terminal's owner: their events are
// printed with the batch mode's words for the whole run, as the program prints them, so the tests
// can read what a user would see on standard output.
#include <gtest/gtest.h>

#include "cli/batch_printer.h"

namespace {

class BatchPrinting : public ::testing::Environment {
public:
    void SetUp() override { printing_ = std::make_unique<fh::ScopedEventSink>(printer_); }
    void TearDown() override { printing_.reset(); }

private:
    fh::BatchPrinter printer_;
    std::unique_ptr<fh::ScopedEventSink> printing_;
};

[[maybe_unused]] ::testing::Environment* const kBatchPrinting = ::testing::AddGlobalTestEnvironment(new BatchPrinting);

}  // namespace
