/*
 * Builds and inspects disk images for the tests by running external tools through RunTool, which
 * prints a failing tool's stderr and returns false. Images start as sparse files; the table is
 * written first, then volumes are formatted at their sector offsets. PartitionLines reads the
 * table back as normalised lines for exact comparison.
 */
#include "test_disks.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <iostream>

namespace mosswick::testing {

namespace {

// 255 heads x 63 sectors x 512 bytes give 8,225,280 bytes per cylinder; 32 cylinders are about 251
// MiB.
constexpr qint64 kCylinderBytes = 255LL * 63 * 512;
constexpr qint64 kDiskBytes = 32 * kCylinderBytes;

bool MakeSparseFile(const QString& path, qint64 size) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    // Resizing extends the file without writing data, so it stays sparse where the file system
    // supports holes.
    return file.resize(size);
}

bool WriteTable(const QString& path, const QByteArray& script) {
    return RunTool("sfdisk", {"--quiet", "--no-reread", "--no-tell-kernel", path}, script);
}

bool MakeFat(const QString& path, int bits, qint64 startSector, qint64 sectors) {
    // The size argument is in 1 KiB blocks, hence sectors / 2: 131072 sectors give 65536 blocks,
    // 64 MiB. The volume is placed at startSector, with the same value as its hidden sectors.
    return RunTool("mkfs.fat", {"-F", QString::number(bits), "-s", "1", "--offset",
                                QString::number(startSector), "-h", QString::number(startSector),
                                path, QString::number(sectors / 2)});
}

}  // namespace

bool RunTool(const QString& program, const QStringList& args, const QByteArray& input) {
    QProcess process;
    process.start(program, args);
    if (!process.waitForStarted()) {
        std::cerr << "cannot run " << program.toStdString() << '\n';
        return false;
    }
    if (!input.isEmpty()) process.write(input);
    // Closing the channel gives a tool that reads standard input, such as sfdisk, the end of its
    // script.
    process.closeWriteChannel();
    process.waitForFinished(60000);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::cerr << program.toStdString() << " failed:\n"
                  << process.readAllStandardError().toStdString();
        return false;
    }
    return true;
}

bool MakeMixedDisk(const QString& path) {
    if (!MakeSparseFile(path, kDiskBytes)) return false;
    if (!WriteTable(path,
                    "label: dos\nunit: sectors\n"
                    "start=2048, size=131072, type=c\n"
                    "start=133120, size=32768, type=7\n"
                    "start=198656, size=32768, type=4\n"
                    "start=231424, size=16384, type=6\n"))
        return false;
    if (!MakeFat(path, 32, 2048, 131072) || !MakeFat(path, 16, 198656, 32768)) return false;

    const QString ntfs = path + ".ntfs";
    if (!MakeSparseFile(ntfs, 32768LL * 512)) return false;
    // NTFS is made in a separate file, then copied into the image at sector 133120; notrunc keeps
    // the rest of the image.
    const bool made = RunTool("mkfs.ntfs", {"-F", "-Q", "-q", "-s", "512", "-p", "133120", "-H",
                                            "255", "-S", "63", ntfs}) &&
                      RunTool("dd", {"if=" + ntfs, "of=" + path, "bs=512", "seek=133120",
                                     "conv=notrunc,sparse", "status=none"});
    QFile::remove(ntfs);
    return made;
}

bool MakeDeletedFat32Disk(const QString& path) {
    if (!MakeSparseFile(path, kDiskBytes)) return false;
    if (!WriteTable(path, "label: dos\nunit: sectors\nstart=2048, size=131072, type=c\n"))
        return false;
    if (!MakeFat(path, 32, 2048, 131072)) return false;
    // The entry is deleted after formatting, so the volume's bytes stay while the table no longer
    // lists them.
    return RunTool("sfdisk", {"--quiet", "--no-reread", "--no-tell-kernel", "--delete", path, "1"});
}

QByteArray ReadBytes(const QString& path, qint64 offset, qint64 count) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(offset)) return {};
    return file.read(count);
}

QStringList PartitionLines(const QString& path) {
    QProcess process;
    process.start("sfdisk", {"--dump", path});
    process.waitForFinished(30000);
    QStringList lines;
    // The spaces allowed after '=' are dropped in the rebuilt line, so tests compare one exact
    // form.
    const QRegularExpression entry("start=\\s*(\\d+), size=\\s*(\\d+), type=(\\w+)");
    for (const QString& line : QString::fromUtf8(process.readAllStandardOutput()).split('\n')) {
        const auto match = entry.match(line);
        if (match.hasMatch())
            lines << QString("start=%1, size=%2, type=%3")
                         .arg(match.captured(1), match.captured(2), match.captured(3));
    }
    return lines;
}

}  // namespace mosswick::testing
