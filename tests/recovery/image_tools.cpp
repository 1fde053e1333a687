#include "tests/recovery/image_tools.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "platform/linux_device_ops.h"
#include "recovery/restore_plan.h"

namespace mosswick::testing {
namespace {

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

}  // namespace

RunResult RunIn(const std::string& dir, const std::string& command) {
    const std::string out = dir + "/.run.out";
    const std::string err = dir + "/.run.err";
    const std::string full = "cd " + Quote(dir) + " && bash -c " + Quote(command) + " </dev/null >" +
                             Quote(out) + " 2>" + Quote(err);
    RunResult r;
    const int raw = std::system(full.c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = Slurp(out);
    r.err = Slurp(err);
    return r;
}

std::string MissingTools(const std::vector<std::string>& tools) {
    std::string missing;
    for (const auto& t : tools) {
        const std::string cmd = "command -v " + t + " >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0) missing += (missing.empty() ? "" : ", ") + t;
    }
    return missing;
}

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/mosswick-recovery-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data())) path_ = buf.data();
}

TempDir::~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

std::vector<DumpedPartition> SfdiskDump(const std::string& image) {
    const RunResult r = RunIn(std::filesystem::path(image).parent_path().string(),
                            "sfdisk --dump " + Quote(image));
    std::vector<DumpedPartition> parts;
    const std::regex line(R"((\d+)\s*:\s*start=\s*(\d+),\s*size=\s*(\d+),\s*type=(\w+))");
    std::istringstream in(r.out);
    for (std::string l; std::getline(in, l);) {
        std::smatch m;
        if (!std::regex_search(l, m, line)) continue;
        parts.push_back({std::stoi(m[1]), std::stoull(m[2]), std::stoull(m[3]), m[4]});
    }
    return parts;
}

std::string DumpText(const std::vector<DumpedPartition>& parts) {
    std::string s;
    for (const auto& p : parts)
        s += std::to_string(p.number) + ": start=" + std::to_string(p.start) +
             " size=" + std::to_string(p.size) + " type=" + p.type + "\n";
    return s;
}

std::set<std::uint64_t> DifferingSectors(const std::string& a, const std::string& b) {
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    std::set<std::uint64_t> out;
    std::vector<char> ba(1 << 20), bb(1 << 20);
    std::uint64_t base = 0;
    while (fa && fb) {
        fa.read(ba.data(), std::streamsize(ba.size()));
        fb.read(bb.data(), std::streamsize(bb.size()));
        const std::size_t n = std::size_t(std::min(fa.gcount(), fb.gcount()));
        if (fa.gcount() != fb.gcount()) out.insert(~0ULL);  // sizes differ
        for (std::size_t off = 0; off < n; off += 512)
            if (std::memcmp(ba.data() + off, bb.data() + off, std::min<std::size_t>(512, n - off)) != 0)
                out.insert((base + off) / 512);
        base += n;
        if (n == 0) break;
    }
    return out;
}

std::set<std::uint64_t> TableSectors(const std::vector<DRIVE_LAYOUT_INFORMATION>& layouts) {
    std::set<std::uint64_t> out{0};
    for (const auto& layout : layouts)
        for (std::uint32_t i = 0; i < layout.PartitionCount && i < std::uint32_t(kLayoutEntries); ++i) {
            const PARTITION_INFORMATION& e = layout.PartitionEntry[i];
            if (HoldsPartition(e) && IsContainerType(e.PartitionType))
                out.insert(std::uint64_t(e.StartingOffset) / 512);
        }
    return out;
}

bool ReadLayout(const std::string& image, DRIVE_LAYOUT_INFORMATION& out) {
    LinuxDeviceOps ops({image});
    const HANDLE h = ops.OpenPhysicalDrive(image);
    if (h == INVALID_HANDLE_VALUE) return false;
    std::memset(&out, 0, sizeof out);
    std::uint32_t returned = 0;
    const bool ok = ops.DeviceIoControl(h, IOCTL_DISK_GET_DRIVE_LAYOUT, nullptr, 0, &out,
                                        sizeof out, &returned);
    ops.CloseHandle(h);
    return ok;
}

std::vector<std::uint8_t> ReadFileBytes(const std::string& path, std::uint64_t offset,
                                        std::size_t n) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(std::streamoff(offset));
    std::vector<std::uint8_t> buf(n, 0);
    in.read(reinterpret_cast<char*>(buf.data()), std::streamsize(n));
    return buf;
}

}  // namespace mosswick::testing
