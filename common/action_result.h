// What an action did, besides the messages it showed: the windows only
// show the messages, the command line takes its exit code from this.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace mosswick {

enum class Outcome {
    Done,       // the action did what was asked
    Refused,    // a check stopped it before anything was written
    Failed,     // a request failed or nothing was found to act on
    Cancelled,  // the user said no; nothing was touched
};

// The device request that failed, for the command line's own explanation.
enum class FailedRequest { None, OpenDrive, Geometry, LayoutRead, LayoutWrite };

// What an action did besides its plain task that the windows do not show
// (their messages stay as they are); the command line says it on stderr.
enum class ActionNote {
    MarkedActive,  // the restored primary partition was marked active (bootable)
    KeptInPlace,   // a partition that would have moved is in use: the volume took a free slot
};

struct ActionResult {
    Outcome outcome = Outcome::Done;
    // The message that says why, for every outcome but Done.
    std::string reason;
    // The system error code (errno) of the request that failed, else 0.
    std::uint32_t systemError = 0;
    // The request whose failure ended the action, when one did.
    FailedRequest failedRequest = FailedRequest::None;
    std::vector<ActionNote> notes;

    bool Done() const { return outcome == Outcome::Done; }

    static ActionResult Success() { return {}; }
    static ActionResult Refusal(std::string why) {
        return {Outcome::Refused, std::move(why), 0, FailedRequest::None, {}};
    }
    static ActionResult Failure(std::string why, std::uint32_t code = 0,
                                FailedRequest request = FailedRequest::None) {
        return {Outcome::Failed, std::move(why), code, request, {}};
    }
    static ActionResult Cancellation() {
        return {Outcome::Cancelled, {}, 0, FailedRequest::None, {}};
    }
};

}  // namespace mosswick
