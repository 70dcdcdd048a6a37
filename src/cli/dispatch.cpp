#include "cli/dispatch.h"

namespace fh {

// The batch run and the interactive mode are not part of this build yet; each
// reports that plainly instead of pretending to succeed.
namespace {
tl::unexpected<Error> notAvailable(const char* what) {
    return fail(std::string(what) + " is not available in this build yet");
}
}  // namespace

Status runBatch(const Config&) { return notAvailable("the batch upload"); }
Status runTUI(const Config&) { return notAvailable("the interactive mode"); }

}  // namespace fh
