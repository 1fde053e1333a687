// What every mosswick-cli subcommand sets up before it touches a drive: the
// devices of the drive named on the command line, its region list, and a
// message sink that prints on stderr.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "common/action_result.h"
#include "common/messages.h"
#include "disk/drive.h"
#include "disk/scan.h"
#include "platform/change_journal_place.h"
#include "recovery/action_edge.h"
#include "recovery/drive_ref.h"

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

// One drive chosen on the command line, ready for the core: its devices
// (the letter table lists exactly that drive) and, once scanned, its
// region list, whose indexes are the --region the commands take.
class CliContext {
public:
    CliContext(std::string drivePath, bool assumeYes, std::string stdoutText = {});
    CliContext(const CliContext&) = delete;
    CliContext& operator=(const CliContext&) = delete;

    // Scans the drive into `regions`. On failure prints what the scan
    // showed, then its error text and the command line's explanations.
    ScanResult Scan();

    // The region at `index`, after saying why not when there is none.
    bool HasRegion(int index) const;
    // The window offers restore and search only for a gap: false, after
    // saying so, when region `index` is not one.
    bool RequireGap(int index, const std::string& command) const;

    DriveRef Target() { return {*devices, drive}; }
    // The messages on stderr (the success text on stdout), the questions
    // on the terminal or answered by --yes, and, after a change, a quiet
    // re-scan as the window's re-read.
    UserSide User();

    StderrMessageSink messages;
    SinkAsker asker{messages};
    // Where the undo journal of a change made here goes.
    JournalPlace journal;
    std::unique_ptr<Devices> devices;
    std::string drive;
    RegionList regions;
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

// Before a change: says on stderr where its undo journal goes when that is
// not the folder the environment names (see ChooseJournalPlace).
void PrintJournalNotice(const CliContext& ctx);

// Prints "mosswick-cli: " + text on stderr: the command line's own
// diagnostics, which the windows do not have.
void PrintCliError(const std::string& text);

// After "Unable to open PATH": the system's reason (with what the platform
// knows besides, such as "is a partition"), on the command line's own line;
// the window shows the first line only.
void ExplainOpenError(const std::string& path, const ActionResult& result);

// The exit code of an action, after the command line's own lines: the
// reason for a failed open or table read, and what the action did besides
// its task (after the success text).
int FinishAction(const std::string& drive, const ActionResult& result);

// After a failed layout read: says in plain words what the error code means
// for the drive at `path` (the system text alone, such as "Too many levels
// of symbolic links" for a looping chain, does not tell a user much).
void ExplainLayoutError(const std::string& path, std::uint32_t code);

// Prints the problem and the command's usage line on stderr; returns 2.
int UsageError(const std::string& problem, const std::string& usage);

}  // namespace mosswick::cli
