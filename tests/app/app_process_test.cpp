// The mosswick executable as a user starts it: the single-copy rule and the
// screenshot mode.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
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
    void screenshotOfDemoWithRegionSelected();
    void usageErrorsExitWithTwo();
    void machineDisksWithoutRootAreRefused();

private:
    // Each test has a runtime directory of its own, so the lock it sees is
    // not that of a copy the user may be running.
    QProcessEnvironment Environment(const QString& platform = "offscreen") const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", runtime_->path());
        env.insert("TMPDIR", temp_->path());
        env.insert("QT_QPA_PLATFORM", platform);
        return env;
    }
    SingleInstanceLock::Result ProbeLock() const {
        SingleInstanceLock probe(::getuid(), runtime_->path().toStdString());
        return probe.Acquire();
    }

    std::unique_ptr<QTemporaryDir> runtime_;
    std::unique_ptr<QTemporaryDir> temp_;  // the copies' TMPDIR
    QTemporaryDir work_;
};

void AppProcessTest::init() {
    runtime_ = std::make_unique<QTemporaryDir>();
    QVERIFY(runtime_->isValid());
    temp_ = std::make_unique<QTemporaryDir>();
    QVERIFY(temp_->isValid());
    QVERIFY(work_.isValid());
}

void AppProcessTest::secondCopyExitsAtOnceWithoutWindow() {
    QProcess first;
    first.setProcessEnvironment(Environment());
    first.start(kExe, {"--demo"});
    QVERIFY(first.waitForStarted());
    QTRY_COMPARE_WITH_TIMEOUT(ProbeLock(), SingleInstanceLock::Result::HeldByAnother, 20000);

    // The second copy gets a window system that does not exist: had it
    // touched the display at all, Qt would abort it with an error.
    QProcess second;
    second.setProcessEnvironment(Environment("no-such-platform"));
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
    QCOMPARE(ProbeLock(), SingleInstanceLock::Result::Acquired);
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
    for (const QStringList& args : {QStringList{"--select", "1"}, QStringList{"--demo", "x.img"},
                                    QStringList{"--bogus"}, QStringList{"--screenshot"}}) {
        QProcess run;
        run.setProcessEnvironment(Environment("no-such-platform"));
        run.start(kExe, args);
        QVERIFY(run.waitForFinished(20000));
        QCOMPARE(run.exitCode(), 2);
        QVERIFY(run.readAllStandardError().contains("usage: mosswick"));
    }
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
