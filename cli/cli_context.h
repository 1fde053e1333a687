// What every mosswick-cli subcommand sets up before it touches a drive: the
// device back end for the drive(s) named on the command line, the dialog
// state the core works on, and a message sink that prints on stderr.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "common/messages.h"
#include "disk/device_ops.h"
#include "disk/dialog_state.h"
#include "disk/scan.h"

namespace mosswick::cli {

// Prints every message on stderr, one line each, with the text exactly as
// the windows show it (line breaks inside a text become blanks, so a
// message is always one line); only `stdoutText`, an action's report of
// success, goes to stdout. Questions are answered with OK/Yes when
// `assumeYes` is set; otherwise they are asked on the terminal when stdin is
// one, and answered Cancel/No when it is not.
class StderrMessageSink : public MessageSink {
public:
    explicit StderrMessageSink(bool yes = false, std::string successText = {})
        : assumeYes(yes), stdoutText(std::move(successText)) {}
    MessageAnswer Show(const Message& message) override;

    bool assumeYes;
    std::string stdoutText;
};

// One drive chosen on the command line, ready for the core: `state` lists
// exactly that drive (model text = file name for an image) and has it
// selected, so `drive` (always 0) is the index the core's routines take.
class CliContext {
public:
    CliContext(std::vector<std::string> drivePaths, bool assumeYes, std::string stdoutText = {});
    CliContext(const CliContext&) = delete;
    CliContext& operator=(const CliContext&) = delete;

    // Empties the map and scans the selected drive into it. On failure
    // prints the scan's error text (after whatever messages the scan showed);
    // the map then holds the error region, as in the window.
    ScanResult Scan();

    // Selects the region at `index` of the map as a click would (index and
    // tag). false with a printed message when there is no such region.
    bool SelectRegion(int index);

    // The re-read the actions call after they changed the drive: it rescans
    // quietly, as the window's OnSelchangeDrive does.
    DialogHooks Hooks();

    StderrMessageSink messages;
    std::unique_ptr<DeviceOps> ops;
    std::unique_ptr<DialogState> state;
    int drive = 0;
};

// Checks that `path` can stand for a drive (an existing, readable regular
// file of at least one cylinder, or a block device) and builds the context,
// whose messages go to stderr but for `stdoutText`. Returns nullptr after
// printing on stderr why the drive cannot be used; nothing has been opened
// for writing then.
std::unique_ptr<CliContext> OpenCliContext(const std::string& path, bool assumeYes = false,
                                           std::string stdoutText = {});

// The same check alone: an empty reason when `path` is usable.
struct DriveProblem {
    std::string reason;       // one line, without the program's name
    bool cannotOpen = false;  // the window would say "Unable to open PATH"
    bool empty() const { return reason.empty(); }
};
DriveProblem CheckDrive(const std::string& path);

// Prints the problem on stderr: the window's "Unable to open PATH" first
// when the drive cannot be opened, then the command line's own line.
void PrintDriveProblem(const std::string& path, const DriveProblem& problem);

// Prints "mosswick-cli: " + text on stderr: the command line's own
// diagnostics, which the windows do not have.
void PrintCliError(const std::string& text);

// After "Unable to open PATH": the system's reason (with what the platform
// knows besides, such as "is a partition"), on the command line's own line;
// the window shows the first line only.
void ExplainOpenError(DeviceOps& ops, const std::string& path, const ActionResult& result);

// After a failed layout read: says in plain words what the error code means
// for the drive at `path` (the system text alone, such as "Too many levels
// of symbolic links" for a looping chain, does not tell a user much).
void ExplainLayoutError(const std::string& path, std::uint32_t code);

// Prints the problem and the command's usage line on stderr; returns 2.
int UsageError(const std::string& problem, const std::string& usage);

}  // namespace mosswick::cli
