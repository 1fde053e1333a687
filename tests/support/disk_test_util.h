// Temporary folders, images made with the real tools, and their answers.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace mosswick::test {

// A folder that lives as long as the test.
class TempDir {
public:
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "mosswick-disk-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Runs a shell command; its output, and whether it exited 0.
inline bool Shell(const std::string& command, std::string* output = nullptr) {
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return false;
    std::string text;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
    int status = ::pclose(pipe);
    if (output) *output = text;
    return status == 0;
}

inline bool HaveTool(const std::string& tool) { return Shell("command -v " + tool); }

// A sparse image of `bytes`, partitioned by an sfdisk script (none: blank).
inline std::string MakeImage(const TempDir& dir, const std::string& name, std::uint64_t bytes,
                             const std::string& sfdiskScript = {}) {
    std::string path = dir.File(name);
    EXPECT_TRUE(Shell("truncate -s " + std::to_string(bytes) + " " + path));
    if (!sfdiskScript.empty()) {
        std::string out;
        EXPECT_TRUE(Shell(
            "printf '" + sfdiskScript + "' | sfdisk --no-reread --no-tell-kernel -q " + path, &out))
            << out;
    }
    return path;
}

// Formats a file system ("fat32" or "ntfs") of `bytes` and copies it into
// `image` at byte `offset`, as if the partition there had been formatted.
inline void FormatAt(const TempDir& dir, const std::string& image, std::uint64_t offset,
                     std::uint64_t bytes, const std::string& fs) {
    std::string part = dir.File("part.fs");
    std::string out;
    std::remove(part.c_str());
    if (fs == "fat32") {
        ASSERT_TRUE(Shell("mkfs.fat -F 32 -C " + part + " " + std::to_string(bytes / 1024), &out))
            << out;
    } else {
        ASSERT_TRUE(Shell("truncate -s " + std::to_string(bytes) + " " + part +
                              " && mkfs.ntfs -q -F -f -p " + std::to_string(offset / 512) + " " +
                              part,
                          &out))
            << out;
    }
    ASSERT_TRUE(Shell("dd if=" + part + " of=" + image + " bs=64K oflag=seek_bytes seek=" +
                          std::to_string(offset) + " conv=notrunc,sparse status=none",
                      &out))
        << out;
    std::remove(part.c_str());
}

struct SfdiskPartition {
    int number = 0;           // 1-4 primary slots, 5... logical drives
    std::uint64_t start = 0;  // sectors
    std::uint64_t size = 0;
    unsigned type = 0;
    bool boot = false;
};

// What sfdisk reads from the image, in its own order (primaries 1-4 by
// slot, then logical drives in chain order).
inline std::vector<SfdiskPartition> SfdiskRead(const std::string& image,
                                               std::uint32_t* id = nullptr) {
    std::string out;
    EXPECT_TRUE(Shell("sfdisk --json " + image, &out)) << out;
    std::vector<SfdiskPartition> parts;
    auto json = nlohmann::json::parse(out, nullptr, false);
    if (json.is_discarded()) return parts;
    auto& table = json["partitiontable"];
    if (id)
        *id = static_cast<std::uint32_t>(std::stoul(table["id"].get<std::string>(), nullptr, 16));
    for (auto& p : table["partitions"]) {
        SfdiskPartition part;
        std::string node = p["node"].get<std::string>();
        std::size_t digits = node.find_last_not_of("0123456789") + 1;
        part.number = std::stoi(node.substr(digits));
        part.start = p["start"].get<std::uint64_t>();
        part.size = p["size"].get<std::uint64_t>();
        part.type = static_cast<unsigned>(std::stoul(p["type"].get<std::string>(), nullptr, 16));
        part.boot = p.contains("bootable") && p["bootable"].get<bool>();
        parts.push_back(part);
    }
    return parts;
}

inline std::vector<char> ReadRange(const std::string& path, std::uint64_t offset, std::size_t n) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::vector<char> bytes(n);
    in.read(bytes.data(), static_cast<std::streamsize>(n));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

// A digest of an image's bytes and length that skips the holes of a sparse
// file: each nonzero 8-byte word adds a mix of its value and position, so
// zeros (read or in holes) add nothing.
inline std::uint64_t ImageDigest(const std::string& path) {
    auto mix = [](std::uint64_t x) {
        x += 0x9E3779B97F4A7C15ull;
        x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
        x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
        return x ^ (x >> 31);
    };
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    off_t size = ::lseek(fd, 0, SEEK_END);
    std::uint64_t digest = mix(static_cast<std::uint64_t>(size));
    std::vector<std::uint64_t> words(1 << 17);
    off_t at = 0;
    while (at < size) {
        off_t data = ::lseek(fd, at, SEEK_DATA);
        if (data < 0) break;
        off_t hole = ::lseek(fd, data, SEEK_HOLE);
        for (off_t pos = data & ~off_t(7); pos < hole;) {
            std::fill(words.begin(), words.end(), 0);
            ssize_t n = ::pread(fd, words.data(), words.size() * 8, pos);
            if (n <= 0) break;
            for (std::size_t i = 0; i < (static_cast<std::size_t>(n) + 7) / 8; ++i)
                if (words[i])
                    digest += mix(words[i] ^ mix(static_cast<std::uint64_t>(pos) + 8 * i));
            pos += n;
        }
        at = hole;
    }
    ::close(fd);
    return digest;
}

inline void WriteBytes(const std::string& path, std::uint64_t offset, const void* data,
                       std::size_t n) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(offset));
    f.write(static_cast<const char*>(data), static_cast<std::streamsize>(n));
}

}  // namespace mosswick::test
