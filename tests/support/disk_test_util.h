// Images for the disk and platform tests: file systems made with the real
// tools, byte ranges read and written, and a digest that shows whether an
// image changed.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/command_runner.h"
#include "tests/support/sfdisk.h"
#include "tests/support/temp_dir.h"

namespace mosswick::testing {

// A sparse image `name` in `dir`, partitioned by an sfdisk script (none:
// blank); its path.
inline std::string MakeImage(const TempDir& dir, const std::string& name, std::uint64_t bytes,
                             const std::string& sfdiskScript = {}) {
    const std::string path = dir.File(name);
    const CommandResult r = MakeImage(path, bytes, sfdiskScript);
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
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

// Copies `sectors` sectors at `start` out of an image into their own file.
inline CommandResult ExtractVolume(const std::string& image, std::uint64_t start,
                                   std::uint64_t sectors, const std::string& volume) {
    return RunShell("dd if=" + Quote(image) + " of=" + Quote(volume) +
                    " bs=1M iflag=skip_bytes,count_bytes skip=" + std::to_string(start * 512) +
                    " count=" + std::to_string(sectors * 512) + " conv=sparse status=none");
}

// Up to `n` bytes at `offset` of a file: fewer where the file ends.
inline std::vector<std::uint8_t> ReadRange(const std::string& path, std::uint64_t offset,
                                           std::size_t n) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::vector<std::uint8_t> bytes(n);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(n));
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

}  // namespace mosswick::testing
