#include "cli/cli_context.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "common/one_line.h"
#include "disk/scan.h"
#include "platform/linux_device_ops.h"

namespace mosswick::cli {

namespace {

// One cylinder as the geometry counts it (255 heads, 63 sectors, 512
// bytes): an image smaller than that has a disk size of 0.
constexpr std::uint64_t kCylinderBytes = 255ULL * 63ULL * 512ULL;

bool IsQuestion(const Message& message) { return message.buttons != MessageButtons::Ok; }

MessageAnswer Yes(const Message& m) {
    return m.buttons == MessageButtons::YesNo ? MessageAnswer::Yes : MessageAnswer::Ok;
}
MessageAnswer No(const Message& m) {
    return m.buttons == MessageButtons::YesNo ? MessageAnswer::No : MessageAnswer::Cancel;
}

// Asks on the terminal; anything but a clear yes is a no.
MessageAnswer AskTerminal(const Message& message) {
    const bool yesNo = message.buttons == MessageButtons::YesNo;
    std::cerr << (yesNo ? "[y/N] " : "[OK: y / Cancel: N] ") << std::flush;
    std::string answer;
    if (!std::getline(std::cin, answer)) return No(message);
    if (answer == "y" || answer == "Y" || answer == "yes" || answer == "ok" || answer == "OK")
        return Yes(message);
    return No(message);
}

}  // namespace

MessageAnswer StderrMessageSink::Show(const Message& message) {
    if (!IsQuestion(message) && !stdoutText.empty() && message.text == stdoutText) {
        std::cout << message.text << '\n' << std::flush;
        return MessageAnswer::Ok;
    }
    std::cerr << OneLine(message.text) << '\n' << std::flush;
    if (!IsQuestion(message)) return MessageAnswer::Ok;
    if (assumeYes) return Yes(message);
    if (!isatty(STDIN_FILENO)) return No(message);
    return AskTerminal(message);
}

CliContext::CliContext(std::vector<std::string> drivePaths, bool assumeYes, std::string stdoutText)
    : messages(assumeYes, std::move(stdoutText)),
      ops(std::make_unique<LinuxDeviceOps>(drivePaths)),
      state(std::make_unique<DialogState>(*ops, messages)) {
    for (const auto& path : drivePaths) {
        state->m_cmbDrive.push_back(std::filesystem::path(path).filename().string());
        state->m_astrDevicePath.push_back(path);
    }
    state->m_nDriveSelection = drive;
    state->m_map.m_dScale = 0.01;
}

ScanResult CliContext::Scan() {
    state->m_map.m_items.clear();
    state->m_map.m_nSelectedIndex = -1;
    state->m_map.m_nSelectedTag = -1;
    ScanResult scan = ScanDrive(drive, *state);
    if (!scan.result.Done()) {
        std::cerr << OneLine(scan.result.reason) << '\n' << std::flush;
        ExplainOpenError(*ops, state->m_astrDevicePath[std::size_t(drive)], scan.result);
        AppendErrorRegion(state->m_map, 0, scan.result.reason);
    }
    return scan;
}

bool CliContext::SelectRegion(int index) {
    if (index < 0 || index >= state->m_map.GetCount()) {
        PrintCliError("no region " + std::to_string(index) + " on " +
                      state->m_astrDevicePath[std::size_t(drive)] + " (it has " +
                      std::to_string(state->m_map.GetCount()) + " regions; see mosswick-cli scan)");
        return false;
    }
    state->m_map.m_nSelectedIndex = index;
    state->m_map.m_nSelectedTag = state->m_map.m_items[std::size_t(index)].tag;
    return true;
}

DialogHooks CliContext::Hooks() {
    DialogHooks hooks;
    hooks.onSelchangeDrive = [this] {
        state->m_map.m_items.clear();
        state->m_map.m_nSelectedIndex = -1;
        state->m_map.m_nSelectedTag = -1;
        std::string error;
        if (ScanDriveLayout(drive, *state, error) != 0) AppendErrorRegion(state->m_map, 0, error);
    };
    return hooks;
}

DriveProblem CheckDrive(const std::string& path) {
    auto cannotOpen = [&path](const std::string& why) {
        return DriveProblem{path + ": " + why, true};
    };
    struct stat st {};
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
    return {};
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
    return std::make_unique<CliContext>(std::vector<std::string>{path}, assumeYes,
                                        std::move(stdoutText));
}

void PrintCliError(const std::string& text) {
    std::cerr << "mosswick-cli: " << OneLine(text) << '\n' << std::flush;
}

void ExplainOpenError(DeviceOps& ops, const std::string& path, const ActionResult& result) {
    if (result.failedRequest == FailedRequest::OpenDrive && result.systemError != 0)
        PrintCliError(path + ": " + ops.FormatMessage(result.systemError));
}

void ExplainLayoutError(const std::string& path, std::uint32_t code) {
    const char* why = nullptr;
    switch (code) {
        case EMEDIUMTYPE:
            why =
                "not an MBR disk Mosswick may change (a GPT disk, or a file system, RAID or "
                "LVM signature on the whole disk)";
            break;
        case EUCLEAN:
            why =
                "the partition table contradicts itself (an entry outside the disk or outside "
                "its extended partition, or an invalid boot flag)";
            break;
        case ELOOP: why = "the chain of extended boot records loops back on itself"; break;
        case E2BIG:
            why =
                "the layout needs more than 40 entries (more than 9 logical drives), more "
                "than Mosswick can hold";
            break;
        case ENODATA:
            why =
                "a partition-table sector lies beyond the end of the disk (the image is "
                "shorter than its table)";
            break;
        default: break;
    }
    if (why != nullptr) PrintCliError(path + ": " + why + "; nothing was changed");
}

int UsageError(const std::string& problem, const std::string& usage) {
    PrintCliError(problem);
    std::cerr << "usage: " << usage << '\n' << std::flush;
    return 2;
}

}  // namespace mosswick::cli
