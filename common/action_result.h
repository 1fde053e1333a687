// What an action did, besides the messages it showed: the windows only
// show the messages, the command line takes its exit code from this.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace mosswick {

enum class Outcome {
    Done,       // the action did what was asked
    Refused,    // a check stopped it before anything was written
    Failed,     // a request failed or nothing was found to act on
    Cancelled,  // the user said no; nothing was touched
};

struct ActionResult {
    Outcome outcome = Outcome::Done;
    // The message that says why, for every outcome but Done.
    std::string reason;
    // The system error code (errno) of the request that failed, else 0.
    std::uint32_t systemError = 0;

    bool Done() const { return outcome == Outcome::Done; }

    static ActionResult Success() { return {}; }
    static ActionResult Refusal(std::string why) { return {Outcome::Refused, std::move(why), 0}; }
    static ActionResult Failure(std::string why, std::uint32_t code = 0) {
        return {Outcome::Failed, std::move(why), code};
    }
    static ActionResult Cancellation() { return {Outcome::Cancelled, {}, 0}; }
};

}  // namespace mosswick
