/*
 * Gives the command-line tool its shared context: a check that a drive path is a readable image or
 * block device, the object opened on it, and errors printed to stderr behind "mosswick-cli: ".
 * OpenCliContext runs CheckDrive first and builds a CliContext only when no problem is found. The
 * context scans the drive into its region list, which HasRegion and RequireGap check indexes
 * against and User's reread hook refreshes after a change. Messages go through StderrMessageSink,
 * which answers questions from the assume-yes flag, a terminal prompt, or No. FinishAction turns
 * an action's result into extra explanations and the exit status.
 */
#include "cli/cli_context.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "common/one_line.h"
#include "disk/layout_problem.h"
#include "disk/scan.h"
#include "platform/linux_devices.h"

namespace mosswick::cli {

namespace {

// One cylinder as the geometry counts it (255 heads, 63 sectors, 512
// bytes): an image smaller than that has a disk size of 0.
constexpr std::uint64_t kCylinderBytes = 255ULL * 63ULL * 512ULL;

// A question is any message with OkCancel or YesNo buttons; only Ok is a plain notice.
bool IsQuestion(const Message& message) { return message.buttons != MessageButtons::Ok; }

// Yes and No translate a decision into the message's own buttons: YesNo gets Yes or No, any other
// set gets Ok or Cancel.
MessageAnswer Yes(const Message& m) {
    return m.buttons == MessageButtons::YesNo ? MessageAnswer::Yes : MessageAnswer::Ok;
}
MessageAnswer No(const Message& m) {
    return m.buttons == MessageButtons::YesNo ? MessageAnswer::No : MessageAnswer::Cancel;
}

// Asks on the terminal; anything but a clear yes is a no.
MessageAnswer AskTerminal(const Message& message) {
    const bool yesNo = message.buttons == MessageButtons::YesNo;
    // The prompt goes to stderr so that stdout keeps only the captured result text.
    std::cerr << (yesNo ? "[y/N] " : "[OK: y / Cancel: N] ") << std::flush;
    std::string answer;
    if (!std::getline(std::cin, answer)) return No(message);
    // Only these exact answers count: "Yes", " y" or an empty line is a no, as is end of input.
    if (answer == "y" || answer == "Y" || answer == "yes" || answer == "ok" || answer == "OK")
        return Yes(message);
    return No(message);
}

}  // namespace

MessageAnswer StderrMessageSink::Show(const Message& message) {
    // The one notice equal to stdoutText goes to stdout unflattened, so a script can capture it;
    // an empty stdoutText never matches, so then everything goes to stderr.
    if (!IsQuestion(message) && !stdoutText.empty() && message.text == stdoutText) {
        std::cout << message.text << '\n' << std::flush;
        return MessageAnswer::Ok;
    }
    std::cerr << OneLine(message.text) << '\n' << std::flush;
    if (!IsQuestion(message)) return MessageAnswer::Ok;
    // assumeYes is checked before the terminal, so it also answers for piped input; without it, a
    // non-terminal stdin gets No and nothing unconfirmed is changed.
    if (assumeYes) return Yes(message);
    if (!isatty(STDIN_FILENO)) return No(message);
    return AskTerminal(message);
}

CliContext::CliContext(std::string drivePath, bool assumeYes, std::string stdoutText)
    : messages(assumeYes, std::move(stdoutText)),
      journal(ChooseJournalPlace()),
      devices(std::make_unique<LinuxDevices>(std::vector<std::string>{drivePath}, journal)),
      drive(std::move(drivePath)) {}

ScanResult CliContext::Scan() {
    // The regions are stored even when the scan fails, so later index checks see whatever the scan
    // returned, possibly none.
    ScanResult scan = ScanDrive(*devices, drive);
    regions = scan.regions;
    if (!scan.result.Done()) {
        Tell(messages, scan.result);
        std::cerr << OneLine(scan.result.reason) << '\n' << std::flush;
        ExplainOpenError(drive, scan.result);
        if (scan.layoutReadError != 0) ExplainLayoutError(drive, scan.layoutReadError);
    }
    return scan;
}

bool CliContext::HasRegion(int index) const {
    // For example, index 5 on a drive with 3 regions prints "no region 5 on … (it has 3 regions
    // …)".
    if (index >= 0 && index < static_cast<int>(regions.size())) return true;
    PrintCliError("no region " + std::to_string(index) + " on " + drive + " (it has " +
                  std::to_string(regions.size()) + " regions; see mosswick-cli scan)");
    return false;
}

bool CliContext::RequireGap(int index, const std::string& command) const {
    // Indexes without a bounds check: HasRegion must have accepted `index` first.
    const Region& region = regions[static_cast<std::size_t>(index)];
    if (region.IsGap()) return true;
    PrintCliError("region " + std::to_string(index) + " (" + region.Label() +
                  ") is not an unallocated gap; " + command + " works on a gap (\"未割り当て\")");
    return false;
}

UserSide CliContext::User() {
    UserSide user{messages, asker, {}};
    // The hook captures `this`, so the returned UserSide must not outlive the context; a rescan
    // keeps only the new regions and drops the scan's result.
    user.hooks.reread = [this] { regions = ScanDrive(*devices, drive).regions; };
    return user;
}

DriveProblem CheckDrive(const std::string& path) {
    auto cannotOpen = [&path](const std::string& why) {
        return DriveProblem{path + ": " + why, true};
    };
    struct stat st {};
    // Checks run from cheapest to costliest: existence, type, then a read-only open that is closed
    // at once and only proves the file can be opened.
    if (::stat(path.c_str(), &st) != 0) return cannotOpen(std::strerror(errno));
    if (S_ISDIR(st.st_mode)) return cannotOpen("is a folder, not a disk image or a block device");
    if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode))
        return cannotOpen("is neither a disk image file nor a block device");
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return cannotOpen(std::strerror(errno));
    ::close(fd);
    // The drive's size is counted in whole cylinders, as Windows reports a
    // disk: below one the size is 0 and the map has nothing to show.
    if (S_ISREG(st.st_mode) && std::uint64_t(st.st_size) < kCylinderBytes)
        return {path + ": the image is " + std::to_string(st.st_size) +
                    " bytes, less than one cylinder (" + std::to_string(kCylinderBytes) +
                    " bytes: 255 heads x 63 sectors x 512 bytes); a drive's size is counted in "
                    "whole cylinders, so this one has a size of 0 and nothing to show or restore",
                false};
    // An empty DriveProblem means the drive passed every check.
    return {};
}

void PrintJournalNotice(const CliContext& ctx) {
    if (!ctx.journal.notice.empty()) PrintCliError(ctx.journal.notice);
}

void PrintDriveProblem(const std::string& path, const DriveProblem& problem) {
    if (problem.cannotOpen) std::cerr << OneLine("Unable to open " + path) << '\n' << std::flush;
    PrintCliError(problem.reason);
}

std::unique_ptr<CliContext> OpenCliContext(const std::string& path, bool assumeYes,
                                           std::string stdoutText) {
    const DriveProblem problem = CheckDrive(path);
    if (!problem.empty()) {
        PrintDriveProblem(path, problem);
        return nullptr;
    }
    return std::make_unique<CliContext>(path, assumeYes, std::move(stdoutText));
}

void PrintCliError(const std::string& text) {
    std::cerr << "mosswick-cli: " << OneLine(text) << '\n' << std::flush;
}

void ExplainOpenError(const std::string& path, const ActionResult& result) {
    if (result.Is(ReasonCode::CannotOpen) && result.systemError != 0)
        PrintCliError(path + ": " + SystemText(result.SystemStatus()));
}

int FinishAction(const std::string& drive, const ActionResult& result) {
    if (result.Is(ReasonCode::LayoutRead)) ExplainLayoutError(drive, result.systemError);
    ExplainOpenError(drive, result);
    // Each note adds its own line after the open and layout explanations.
    for (const ActionNote note : result.notes) {
        switch (note) {
            case ActionNote::MarkedActive:
                PrintCliError(
                    "the restored partition was marked active (bootable): no primary "
                    "partition was active, and both the MBR and the volume's boot sector "
                    "hold boot code");
                break;
            case ActionNote::KeptInPlace:
                PrintCliError(
                    "a partition behind the gap is in use, so the volume took a free slot "
                    "of the partition table instead of moving it; partition numbers stay "
                    "as they were");
                break;
        }
    }
    // Exit 0 when the action was done, 1 otherwise; UsageError returns 2 to keep command-line
    // mistakes apart.
    return result.Done() ? 0 : 1;
}

void ExplainLayoutError(const std::string& path, std::uint32_t code) {
    const char* why = nullptr;
    // The code is read as a problem of an MBR (Dos) layout; LayoutProblem::Other leaves `why` null
    // and prints nothing.
    switch (LayoutProblemOf(static_cast<int>(code), Label::Dos)) {
        case LayoutProblem::GptDisk:
        case LayoutProblem::NotMbr:
            why =
                "not an MBR disk Mosswick may change (a GPT disk, or a file system, RAID or "
                "LVM signature on the whole disk)";
            break;
        case LayoutProblem::Contradictory:
            why =
                "the partition table contradicts itself (an entry outside the disk or outside "
                "its extended partition, or an invalid boot flag)";
            break;
        case LayoutProblem::LoopingChain:
            why = "the chain of extended boot records loops back on itself";
            break;
        case LayoutProblem::TooManyEntries:
            why =
                "the layout needs more than 40 entries (more than 9 logical drives), more "
                "than Mosswick can hold";
            break;
        case LayoutProblem::PastTheEnd:
            why =
                "a partition-table sector lies beyond the end of the disk (the image is "
                "shorter than its table)";
            break;
        case LayoutProblem::Other: break;
    }
    if (why != nullptr) PrintCliError(path + ": " + why + "; nothing was changed");
}

int UsageError(const std::string& problem, const std::string& usage) {
    PrintCliError(problem);
    std::cerr << "usage: " << usage << '\n' << std::flush;
    return 2;
}

}  // namespace mosswick::cli
