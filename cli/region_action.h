// What restore and erase share on the command line: DRIVE --region INDEX,
// the drive scanned and the region selected as a click in the map would,
// and a message sink that tells whether the action got through.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "cli/cli_context.h"
#include "cli/commands.h"
#include "common/messages.h"

namespace mosswick::cli {

struct RegionArgs {
    std::string drive;
    int region = -1;
    bool yes = false;
};

// nullopt after printing the usage line for `command`.
std::optional<RegionArgs> ParseRegionArgs(const std::string& command, const Args& args,
                                          bool allowYes);

// Forwards every message to the context's stderr sink except `stdoutText`,
// which is printed on stdout; counts what was shown after the first
// question so the caller can tell a clean run from a failed one.
class ActionSink : public MessageSink {
public:
    ActionSink(MessageSink& inner, std::string stdoutText)
        : inner_(inner), stdoutText_(std::move(stdoutText)) {}
    MessageAnswer Show(const Message& message) override;

    bool sawStdoutText = false;
    int otherMessages = 0;  // messages with an OK button only, besides stdoutText

private:
    MessageSink& inner_;
    std::string stdoutText_;
};

// Opens DRIVE, routes the core's messages through `sink` and selects the
// region at `index` after a scan. nullptr after the reason was printed.
std::unique_ptr<CliContext> PrepareRegion(const RegionArgs& args, ActionSink*& sink,
                                          std::unique_ptr<ActionSink>& sinkOwner,
                                          const std::string& stdoutText);

}  // namespace mosswick::cli
