// The mosswick executable as a user starts it: the single-copy rule and the
// screenshot mode.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

#include "app/single_instance.h"

using namespace mosswick;

namespace {

const QString kExe = QStringLiteral(MOSSWICK_EXE);

}  // namespace

class AppProcessTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void secondCopyExitsAtOnceWithoutWindow();
    void namesPlantedByAnotherUserDoNotStopRootsCopy();
    void screenshotOfDemoWithRegionSelected();
    void usageErrorsExitWithTwo();
    void displayThatCannotBeOpenedIsNamed();
    void machineDisksWithoutRootAreRefused();

private:
    // Each test has a lock folder of its own, so the lock it sees is not
    // that of a copy the user may be running.
    QProcessEnvironment Environment(const QString& platform = "offscreen") const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kLockDirVariable, lockDir_->path());
        env.insert("TMPDIR", temp_->path());
        env.insert("QT_QPA_PLATFORM", platform);
        return env;
    }
    QString LockFile() const {
        return QString::fromStdString(SingleInstanceLock(lockDir_->path().toStdString()).Name());
    }
    // Whether some process holds the lock file, read from /proc/locks so
    // that looking never takes the lock from under a starting copy.
    bool LockHeld() const {
        struct stat info {};
        if (::stat(LockFile().toLocal8Bit().constData(), &info) != 0) return false;
        QFile locks("/proc/locks");
        if (!locks.open(QIODevice::ReadOnly)) return false;
        const QByteArray inode = ":" + QByteArray::number(qulonglong(info.st_ino)) + " ";
        for (const QByteArray& line : locks.readAll().split('\n'))
            if (line.contains("FLOCK") && line.contains(inode)) return true;
        return false;
    }

    std::unique_ptr<QTemporaryDir> lockDir_;
    std::unique_ptr<QTemporaryDir> temp_;  // the copies' TMPDIR
    QTemporaryDir work_;
};

void AppProcessTest::init() {
    lockDir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(lockDir_->isValid());
    temp_ = std::make_unique<QTemporaryDir>();
    QVERIFY(temp_->isValid());
    QVERIFY(work_.isValid());
}

void AppProcessTest::secondCopyExitsAtOnceWithoutWindow() {
    // One copy as `sudo -E` starts it, with the runtime folder and home of
    // the user, the other as `sudo` does, without them: they meet all the
    // same.
    QTemporaryDir runtime;
    QProcess first;
    QProcessEnvironment withRuntime = Environment();
    withRuntime.insert("XDG_RUNTIME_DIR", runtime.path());
    withRuntime.insert("HOME", runtime.path());
    first.setProcessEnvironment(withRuntime);
    first.start(kExe, {"--demo"});
    QVERIFY(first.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(LockHeld(), 20000);

    // The second copy gets a window system that does not exist: had it
    // touched the display at all, Qt would abort it with an error.
    QProcess second;
    QProcessEnvironment withoutRuntime = Environment("no-such-platform");
    withoutRuntime.remove("XDG_RUNTIME_DIR");
    withoutRuntime.remove("HOME");
    second.setProcessEnvironment(withoutRuntime);
    second.start(kExe, {"--demo"});
    QVERIFY(second.waitForFinished(20000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(second.readAllStandardOutput(), QByteArray());
    QCOMPARE(second.readAllStandardError(), QByteArray());
    QCOMPARE(first.state(), QProcess::Running);

    // Stopped from outside, the first copy still closes normally: its demo
    // folder goes, and with it the lock, so the next copy starts normally.
    first.terminate();
    QVERIFY(first.waitForFinished(20000));
    QCOMPARE(first.exitStatus(), QProcess::NormalExit);
    QCOMPARE(first.exitCode(), 0);
    QCOMPARE(QDir(temp_->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    QVERIFY(!QFile::exists(LockFile()));
}

void AppProcessTest::namesPlantedByAnotherUserDoNotStopRootsCopy() {
    if (::geteuid() != 0) QSKIP("needs root: the copy under test is root's");
    const QString setpriv = QStandardPaths::findExecutable("setpriv");
    // The system's interpreter: another user cannot reach one kept in root's home.
    const QString python = QStandardPaths::findExecutable("python3", {"/usr/bin", "/bin"});
    if (setpriv.isEmpty() || python.isEmpty()) QSKIP("needs setpriv and python3");
    // Another user takes the abstract socket name an earlier lock used and
    // tries to create the lock file before root's copy starts.
    const char* planter = R"(
import socket, sys, time
s = socket.socket(socket.AF_UNIX)
s.bind("\0I LOVE TOKYO, Corvane/0")
s.listen()
try:
    open(sys.argv[1], "x")
    print("planted", flush=True)
except OSError:
    print("refused", flush=True)
time.sleep(120)
)";
    QProcess other;
    other.start(setpriv, {"--reuid=65534", "--regid=65534", "--clear-groups", python, "-c", planter,
                          LockFile()});
    QVERIFY2(other.waitForReadyRead(20000), other.readAllStandardError().constData());
    QCOMPARE(other.readAllStandardOutput().trimmed(), QByteArray("refused"));

    const QString file = work_.filePath("root.png");
    QProcess run;
    run.setProcessEnvironment(Environment());
    run.start(kExe, {"--screenshot", file, "--demo"});
    QVERIFY(run.waitForFinished(60000));
    other.kill();
    other.waitForFinished();
    QVERIFY2(run.exitCode() == 0, run.readAllStandardError().constData());
    QVERIFY(QFile::exists(file));
}

void AppProcessTest::screenshotOfDemoWithRegionSelected() {
    const QString file = work_.filePath("demo.png");
    QProcess run;
    run.setProcessEnvironment(Environment());
    run.start(kExe, {"--screenshot", file, "--select", "1", "--demo"});
    QVERIFY(run.waitForFinished(60000));
    QVERIFY2(run.exitCode() == 0, run.readAllStandardError().constData());
    const QImage image(file);
    QVERIFY(!image.isNull());
    QVERIFY(image.width() >= 570);
    // The selected region is drawn in the selection green somewhere on the
    // map's row.
    bool green = false;
    for (int x = 21; x < 549 && !green; ++x) green = image.pixelColor(x, 120) == QColor(0, 255, 0);
    QVERIFY(green);
}

void AppProcessTest::usageErrorsExitWithTwo() {
    for (const QStringList& args :
         {QStringList{"--select", "1"}, QStringList{"--demo", "x.img"}, QStringList{"--bogus"},
          QStringList{"--screenshot"}, QStringList{"--demo", "--demo"}}) {
        QProcess run;
        run.setProcessEnvironment(Environment("no-such-platform"));
        run.start(kExe, args);
        QVERIFY(run.waitForFinished(20000));
        QCOMPARE(run.exitCode(), 2);
        QVERIFY(run.readAllStandardError().contains("usage: mosswick"));
    }
}

// Qt would abort with a message about platform plugins (exit 134): the
// program says which display it could not open and stops; a screenshot
// needs no display and is taken all the same.
void AppProcessTest::displayThatCannotBeOpenedIsNamed() {
    QProcessEnvironment env = Environment();
    env.remove("QT_QPA_PLATFORM");
    env.remove("WAYLAND_DISPLAY");
    env.insert("DISPLAY", ":9876");  // no X server there
    QProcess run;
    run.setProcessEnvironment(env);
    run.start(kExe, {"--demo"});
    QVERIFY(run.waitForFinished(20000));
    QCOMPARE(run.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.exitCode(), 1);
    const QString errors = QString::fromUtf8(run.readAllStandardError());
    QVERIFY2(errors.contains("cannot open the display \":9876\""), qPrintable(errors));

    const QString file = work_.filePath("no-display.png");
    QProcess shot;
    shot.setProcessEnvironment(env);
    shot.start(kExe, {"--screenshot", file, "--demo"});
    QVERIFY(shot.waitForFinished(60000));
    QVERIFY2(shot.exitCode() == 0, shot.readAllStandardError().constData());
    QVERIFY(QFile::exists(file));
}

void AppProcessTest::machineDisksWithoutRootAreRefused() {
    // The copy under test is never the installed one, so it cannot relaunch
    // itself through pkexec: it must say what it needs and stop.
    QString program = kExe;
    QStringList args{"--screenshot", work_.filePath("refused.png")};
    if (::geteuid() == 0) {
        const QString setpriv = QStandardPaths::findExecutable("setpriv");
        if (setpriv.isEmpty()) QSKIP("running as root and setpriv is missing to drop root");
        args = QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", kExe} + args;
        program = setpriv;
    }
    QProcess run;
    run.setProcessEnvironment(Environment());
    run.start(program, args);
    QVERIFY(run.waitForFinished(20000));
    const QString errors = QString::fromUtf8(run.readAllStandardError());
    if (errors.startsWith("setpriv:"))
        QSKIP(qPrintable("the build folder is not open to an unprivileged user: " + errors));
    QCOMPARE(run.exitCode(), 1);
    QVERIFY2(errors.contains("管理者権限が必要です"), qPrintable(errors));
    QVERIFY(!QFile::exists(work_.filePath("refused.png")));
}

QTEST_GUILESS_MAIN(AppProcessTest)
#include "app_process_test.moc"
