#include "cli/dispatch.h"

namespace fh {

// The interactive mode is not part of this build yet; it reports that plainly instead of
// pretending to succeed.
namespace {
tl::unexpected<Error> notAvailable(const char* what) {
    return fail(std::string(what) + " is not available in this build yet");
}
}  // namespace

Status runTUI(const Config&) { return notAvailable("the interactive mode"); }

}  // namespace fh
