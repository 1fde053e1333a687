// The search of a whole gap in the dialog, over real images: a search of a
// large gap keeps the windows alive and stops at Cancel; what a search
// finds is listed and restored through the list; a gap without volumes,
// unreadable parts and a drive that goes away are reported.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <cerrno>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "app/main_dialog.h"
#include "app/search_progress_dlg.h"
#include "app/search_result_dlg.h"
#include "app/search_texts.h"
#include "controls/fonts.h"
#include "controls/percentage_ctrl.h"
#include "disk/enumerate.h"
#include "map/region_hit.h"
#include "platform/linux_devices.h"
#include "recovery/recovery_texts.h"
#include "recovery/restore.h"
#include "test_disks.h"
#include "tests/support/fault_injecting_devices.h"
#include "tests/support/recording_sink.h"

using namespace mosswick;

namespace {

constexpr qint64 kSector = 512;
constexpr qint64 kMiB = 1 << 20;

// The dialog over one image, its messages recorded and answered.
struct Rig {
    explicit Rig(const QString& image,
                 std::function<std::unique_ptr<Devices>(Devices&)> wrap = {}) {
        const std::vector<std::string> paths{image.toStdString()};
        source = MakeImageDriveSource(paths);
        real = std::make_unique<LinuxDevices>(paths);
        if (wrap) wrapped = wrap(*real);
        dialog = std::make_unique<MainDialog>(wrapped ? *wrapped : *real, *source, &messages);
        dialog->show();
        if (!QTest::qWaitForWindowExposed(dialog.get())) qWarning("the dialog was not exposed");
    }

    // A left click in the middle of region `index` of the map.
    void Click(int index) {
        CPercentageCtrl* map = dialog->m_map.data();
        const QRect client = map->clientRect();
        const std::optional<int> x = RegionMiddle(dialog->m_state.m_map, client.width(), index);
        QVERIFY(x.has_value());
        QTest::mouseClick(map, Qt::LeftButton, {},
                          client.topLeft() + QPoint(*x, client.height() / 2));
    }

    QStringList Messages() const {
        QStringList texts;
        for (const auto& text : messages.Texts()) texts << QString::fromStdString(text);
        return texts;
    }

    RecordingSink messages;
    std::unique_ptr<DriveSource> source;
    std::unique_ptr<LinuxDevices> real;
    std::unique_ptr<Devices> wrapped;
    std::unique_ptr<MainDialog> dialog;
};

// Plays the user's part in the search's own windows, which run their own
// event loops while the button's handler waits: what to do with the
// progress window (once) and with each showing of the list, in order. A
// list shown more often than scripted is closed, so that a fault cannot
// hang the test. Counts the progress windows shown, also those of a search
// that ends before the script looks.
class WindowScript : public QObject {
public:
    WindowScript() {
        qApp->installEventFilter(this);
        poll_.setInterval(10);
        QObject::connect(&poll_, &QTimer::timeout, [this] { Poll(); });
        poll_.start();
    }

    std::function<void(CSearchProgressDlg*)> onProgress;
    std::vector<std::function<void(CSearchResultDlg*)>> onList;
    int progressShown = 0;
    int listsShown = 0;

private:
    void Poll() {
        if (busy_) return;
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* progress = qobject_cast<CSearchProgressDlg*>(modal)) {
            if (progress == lastProgress_) return;
            lastProgress_ = progress;
            Run([&] {
                if (onProgress) onProgress(progress);
            });
        } else if (auto* list = qobject_cast<CSearchResultDlg*>(modal); list && list->isVisible()) {
            const auto index = static_cast<std::size_t>(listsShown++);
            Run([&] {
                if (index < onList.size())
                    onList[index](list);
                else
                    list->reject();
            });
        }
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && qobject_cast<CSearchProgressDlg*>(watched))
            ++progressShown;
        return false;
    }
    void Run(const std::function<void()>& act) {
        busy_ = true;
        act();
        busy_ = false;
    }

    QTimer poll_;
    bool busy_ = false;
    QPointer<CSearchProgressDlg> lastProgress_;
};

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++count;
        return false;
    }
};

QStringList RowTexts(const CSearchResultDlg* list, int row) {
    QStringList texts;
    const QTreeWidgetItem* item = list->m_list->topLevelItem(row);
    if (!item) return texts;
    for (int column = 0; column < CSearchResultDlg::kColumnCount; ++column)
        texts << item->text(column);
    return texts;
}

void Choose(CSearchResultDlg* list, int row) {
    list->m_list->setCurrentItem(list->m_list->topLevelItem(row));
}

QString Utf8(const char* text) { return QString::fromUtf8(text); }

// What keeps a window from looking like the main dialog: it asks for a
// minimise or maximise box, or for no close box, or its size can change
// (a window manager may then offer maximising), or a button is drawn as
// the default. Empty when nothing does.
QString FrameFaults(const QDialog* window) {
    QStringList faults;
    const Qt::WindowFlags flags = window->windowFlags();
    if (!(flags & Qt::CustomizeWindowHint)) faults << "Qt's default buttons";
    if (flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint))
        faults << "a minimise or maximise box";
    if (!(flags & Qt::WindowCloseButtonHint)) faults << "no close box";
    if (window->minimumSize() != window->maximumSize()) faults << "a size that can change";
    for (const QPushButton* button : window->findChildren<QPushButton*>())
        if (button->isDefault() || button->autoDefault())
            faults << button->text() + " drawn as the default";
    return faults.join(", ");
}

// The hint shows its whole text in the room it has, over nothing else.
bool HintFits(const CSearchResultDlg* list) {
    const QLabel* hint = list->m_hint;
    return hint->heightForWidth(hint->width()) <= hint->height() &&
           !hint->geometry().intersects(list->m_list->geometry()) &&
           !hint->geometry().intersects(list->m_btnRestore->geometry());
}

bool ZeroSector(const QString& path, qint64 sector) {
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && file.seek(sector * kSector) &&
           file.write(QByteArray(kSector, '\0')) == kSector;
}

// A whole-disk gap with a FAT32 volume at sector 100, where neither the
// gap's start, one track on nor 1 MiB on finds it, holding one file.
constexpr qint64 kOddStart = 100;
constexpr qint64 kOddSectors = 131072;
const QByteArray kOddFile = "found by the search of the whole gap\n";

bool MakeOddlyPlacedFat32(const QString& path) {
    return testing::MakeSparseImage(path, testing::kSmallDiskBytes) &&
           testing::WriteTable(path, "label: dos\n") &&
           testing::MakeFat32Volume(path, kOddStart, kOddSectors, "MOSSWICK") &&
           testing::CopyIntoFat(path, kOddStart, "HELLO.TXT", kOddFile);
}

}  // namespace

class SearchWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void largeGapKeepsTheWindowsAliveAndStopsAtCancel_data();
    void largeGapKeepsTheWindowsAliveAndStopsAtCancel();
    void restoreThatFindsNothingOffersTheSearch_data();
    void restoreThatFindsNothingOffersTheSearch();
    void listShowsEveryVolumeAndRestoresTheChosenOne();
    void searchWithoutAListSaysWhy_data();
    void searchWithoutAListSaysWhy();
    void unreadablePartsAndALostDriveAreReported_data();
    void unreadablePartsAndALostDriveAreReported();

private:
    QTemporaryDir dir_;
    QString large_;
};

void SearchWindowTest::initTestCase() {
    InstallJapaneseFontSubstitutes();
    QVERIFY(dir_.isValid());

    // 32 GiB with no partition: one gap of the whole disk. A sparse image
    // is searched at the speed of its holes, so 4 KiB of bytes that no
    // prober looks at are written every 4 MiB: every read of the search
    // then has data in it, and the search takes seconds.
    large_ = dir_.filePath("large.img");
    constexpr qint64 kLargeBytes = 32LL << 30;
    QVERIFY(testing::MakeSparseImage(large_, kLargeBytes));
    QVERIFY(testing::WriteTable(large_, "label: dos\n"));
    QFile file(large_);
    QVERIFY(file.open(QIODevice::ReadWrite));
    const QByteArray filler(4096, char(0xA5));
    for (qint64 at = 4 * kMiB; at < kLargeBytes; at += 4 * kMiB)
        QVERIFY(file.seek(at) && file.write(filler) == filler.size());
}

void SearchWindowTest::largeGapKeepsTheWindowsAliveAndStopsAtCancel_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("Cancel button") << "button";
    QTest::newRow("Esc") << "esc";
    QTest::newRow("close box") << "close";
}

void SearchWindowTest::largeGapKeepsTheWindowsAliveAndStopsAtCancel() {
    QFETCH(QString, how);
    Rig rig(large_);
    rig.Click(0);
    QVERIFY(rig.dialog->m_btnSearch->isEnabled());

    // The window thread's own work while the search runs: a timer, and
    // repaints of the dialog asked for now and then.
    int ticks = 0;
    QTimer ticker, repainter;
    ticker.setInterval(20);
    repainter.setInterval(100);
    connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    connect(&repainter, &QTimer::timeout, [&] { rig.dialog->update(); });
    ticker.start();
    repainter.start();
    PaintCounter paints(rig.dialog.get());

    bool modal = false;
    QString frameFaults = "not shown";
    bool aliveWhileReading = false;
    QString first, second, rate, left;
    QElapsedTimer sinceCancel;
    WindowScript script;
    script.onProgress = [&](CSearchProgressDlg* progress) {
        modal = progress->isModal() && progress->parentWidget() == rig.dialog.get();
        frameFaults = FrameFaults(progress);
        QTRY_VERIFY_WITH_TIMEOUT(progress->m_bar->value() > 0, 10000);
        // While the search reads on, the window thread runs the timer ten
        // times, repaints the dialog twice and shows new figures. Measured
        // in events, not in time: a busy machine only makes it slower.
        first = progress->m_bytes->text();
        const int ticksBefore = ticks, paintsBefore = paints.count;
        QTRY_VERIFY_WITH_TIMEOUT(ticks - ticksBefore >= 10 && paints.count - paintsBefore >= 2 &&
                                     progress->m_bytes->text() != first,
                                 10000);
        second = progress->m_bytes->text();
        aliveWhileReading = progress->isVisible() && progress->m_btnCancel->isEnabled();
        QTest::qWait(300);  // long enough for a rate and a time left
        rate = progress->m_rate->text();
        left = progress->m_timeLeft->text();

        sinceCancel.start();
        if (how == "button")
            QTest::mouseClick(progress->m_btnCancel, Qt::LeftButton);
        else if (how == "esc")
            QTest::keyClick(progress, Qt::Key_Escape);
        else
            progress->close();
    };
    QTest::mouseClick(rig.dialog->m_btnSearch, Qt::LeftButton);
    const qint64 stopped = sinceCancel.elapsed();

    QCOMPARE(script.progressShown, 1);
    QVERIFY(modal);
    QVERIFY2(frameFaults.isEmpty(), qPrintable(frameFaults));
    QVERIFY(aliveWhileReading);
    QVERIFY2(!second.contains("(100%)"), qPrintable(second));
    // The gap's size as the map shows it (the gap starts after the first
    // track and ends at the last whole cylinder).
    QVERIFY2(second.contains(" / 31.99 GB ("), qPrintable(second));
    QVERIFY2(rate.endsWith(" MB/s"), qPrintable(rate));
    QVERIFY2(left.startsWith(Utf8("約")), qPrintable(left));
    // Stopped within a second, and nothing else: no list, no message, no write.
    QVERIFY2(stopped < 1000, qPrintable(QString::number(stopped) + " ms"));
    QCOMPARE(script.listsShown, 0);
    QCOMPARE(rig.Messages(), QStringList{});
    QCOMPARE(testing::PartitionLines(large_), QStringList{});
    QVERIFY(rig.dialog->m_btnSearch->isEnabled());  // the selection stays
}

void SearchWindowTest::restoreThatFindsNothingOffersTheSearch_data() {
    QTest::addColumn<bool>("yes");
    QTest::newRow("answered No") << false;
    QTest::newRow("answered Yes") << true;
}

void SearchWindowTest::restoreThatFindsNothingOffersTheSearch() {
    QFETCH(bool, yes);
    const QString image = dir_.filePath("odd.img");
    QVERIFY(MakeOddlyPlacedFat32(image));
    Rig rig(image);
    rig.Click(0);
    rig.messages.answers = {yes ? MessageAnswer::Yes : MessageAnswer::No};

    QStringList row;
    bool restoreEnabled = false;
    WindowScript script;
    script.onList = {[&](CSearchResultDlg* list) {
        row = RowTexts(list, 0);
        restoreEnabled = list->m_btnRestore->isEnabled();
        Choose(list, 0);
        QTest::mouseClick(list->m_btnRestore, Qt::LeftButton);
    }};
    QTest::mouseClick(rig.dialog->m_btnRestore, Qt::LeftButton);

    const QStringList asked{Utf8(kNoBootSectorText), Utf8(search_texts::kOfferSearch)};
    QVERIFY(rig.messages.shown.size() >= 2);
    QCOMPARE(rig.messages.shown[1].buttons, MessageButtons::YesNo);
    if (!yes) {
        QCOMPARE(rig.Messages(), asked);
        QCOMPARE(script.progressShown, 0);
        QCOMPARE(testing::PartitionLines(image), QStringList{});
        return;
    }
    QCOMPARE(script.progressShown, 1);
    QCOMPARE(script.listsShown, 1);
    QCOMPARE(row, (QStringList{"100", "64.0 MB", "FAT32", "MOSSWICK", Utf8("ブートセクタ"),
                               Utf8("はい")}));
    QVERIFY(restoreEnabled);
    QCOMPARE(rig.Messages(), asked + QStringList{Utf8(kRestoredText)});
    QCOMPARE(testing::PartitionLines(image), QStringList{"start=100, size=131072, type=c"});
    QVERIFY(testing::FatVolumeIsClean(image, kOddStart, kOddSectors));
    QCOMPARE(testing::ReadFromFat(image, kOddStart, "HELLO.TXT"), kOddFile);
    // The drive was re-read: the volume is on the map, the buttons wait.
    QCOMPARE(rig.dialog->m_state.m_map.m_items.front().label, std::string("D: FAT32"));
    QVERIFY(!rig.dialog->m_btnRestore->isEnabled());
    QVERIFY(!rig.dialog->m_btnSearch->isEnabled());
}

void SearchWindowTest::listShowsEveryVolumeAndRestoresTheChosenOne() {
    // In the gap before a partition at sector 200000: a FAT32 volume at
    // 4096 whose boot sector is gone (its backup, 6 sectors on, is whole)
    // and one at 150000 that runs into the partition.
    const QString image = dir_.filePath("two.img");
    const QByteArray kept = "kept through the backup boot sector\n";
    QVERIFY(testing::MakeSparseImage(image, testing::kSmallDiskBytes));
    QVERIFY(testing::MakeFat32Volume(image, 4096, 131072, "BACKUPED"));
    QVERIFY(testing::CopyIntoFat(image, 4096, "KEPT.TXT", kept));
    QVERIFY(testing::MakeFat32Volume(image, 150000, 100000, "TOOLONG"));
    QVERIFY(testing::WriteTable(image,
                                "label: dos\nunit: sectors\nstart=200000, size=20000, type=7\n"));
    QVERIFY(ZeroSector(image, 4096));
    const QByteArray backup = testing::ReadBytes(image, (4096 + 6) * kSector, kSector);
    const QByteArray rest = testing::ReadBytes(image, 4097 * kSector, (131072 - 1) * kSector);
    const QStringList partition{"start=200000, size=20000, type=7"};

    Rig rig(image);
    rig.Click(0);
    QVERIFY(rig.dialog->m_btnSearch->isEnabled());

    QStringList rows[2], hints[2];
    bool enabled[2] = {};
    bool hintsFit = true;
    QString frameFaults = "not shown";
    bool unchangedAfterCancel = false;
    WindowScript script;
    script.onList = {[&](CSearchResultDlg* list) {
                         frameFaults = FrameFaults(list);
                         for (int i : {1, 0}) {
                             rows[i] = RowTexts(list, i);
                             Choose(list, i);
                             QCoreApplication::processEvents();  // the hint's new text laid out
                             enabled[i] = list->m_btnRestore->isEnabled();
                             hints[i] << list->m_hint->text();
                             hintsFit = hintsFit && HintFits(list);
                         }
                         rig.messages.answers = {MessageAnswer::Cancel};
                         QTest::mouseClick(list->m_btnRestore, Qt::LeftButton);
                     },
                     [&](CSearchResultDlg* list) {
                         // Back after the question was answered Cancel, nothing written.
                         unchangedAfterCancel =
                             testing::PartitionLines(image) == partition &&
                             testing::ReadBytes(image, 4096 * kSector, kSector) ==
                                 QByteArray(kSector, '\0');
                         rig.messages.answers = {MessageAnswer::Ok};
                         QTest::mouseClick(list->m_btnRestore, Qt::LeftButton);
                     }};
    QTest::mouseClick(rig.dialog->m_btnSearch, Qt::LeftButton);

    QCOMPARE(script.listsShown, 2);
    QCOMPARE(rows[0], (QStringList{"4096", "64.0 MB", "FAT32", "BACKUPED", Utf8("バックアップ"),
                                   Utf8("はい")}));
    QCOMPARE(rows[1], (QStringList{"150000", "48.8 MB", "FAT32", "TOOLONG", Utf8("ブートセクタ"),
                                   Utf8("いいえ")}));
    QVERIFY(enabled[0]);
    QVERIFY(!enabled[1]);  // it does not fit: it cannot be restored, and the hint says why
    QCOMPARE(hints[1], QStringList{Utf8(search_texts::kDoesNotFit)});
    QCOMPARE(hints[0], QStringList{Utf8(search_texts::kBackupHint)});
    QVERIFY(hintsFit);  // in a window of fixed size
    QVERIFY2(frameFaults.isEmpty(), qPrintable(frameFaults));
    QVERIFY(unchangedAfterCancel);

    // The question before the backup is copied, twice; then the restore.
    QCOMPARE(rig.messages.shown.size(), std::size_t{3});
    QCOMPARE(rig.messages.shown[0].buttons, MessageButtons::OkCancel);
    QCOMPARE(rig.messages.shown[1].text, rig.messages.shown[0].text);
    QCOMPARE(rig.messages.shown[2].text, std::string(kRestoredText));
    QCOMPARE(testing::PartitionLines(image),
             QStringList{"start=4096, size=131072, type=c"} + partition);
    // Only the lost first sector of the volume was written: with its backup.
    QCOMPARE(testing::ReadBytes(image, 4096 * kSector, kSector), backup);
    QVERIFY(testing::ReadBytes(image, 4097 * kSector, (131072 - 1) * kSector) == rest);
    QVERIFY(testing::FatVolumeIsClean(image, 4096, 131072));
    QCOMPARE(testing::ReadFromFat(image, 4096, "KEPT.TXT"), kept);
}

void SearchWindowTest::searchWithoutAListSaysWhy_data() {
    QTest::addColumn<bool>("mixed");
    QTest::addColumn<int>("region");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("progressWindows");
    // Every slot of the MBR is taken: refused before anything is read.
    QTest::newRow("no slot for a volume") << true << 2 << Utf8(texts::kNoSlot) << 0;
    QTest::newRow("no volume in the gap") << false << 0 << Utf8(search_texts::kNoVolumeFound) << 1;
}

void SearchWindowTest::searchWithoutAListSaysWhy() {
    QFETCH(bool, mixed);
    QFETCH(int, region);
    QFETCH(QString, message);
    QFETCH(int, progressWindows);
    const QString image = dir_.filePath("nothing.img");
    if (mixed)
        QVERIFY(testing::MakeMixedDisk(image));
    else
        QVERIFY(testing::MakeSparseImage(image, testing::kSmallDiskBytes) &&
                testing::WriteTable(
                    image, "label: dos\nunit: sectors\nstart=200000, size=20000, type=7\n"));
    const QStringList table = testing::PartitionLines(image);
    Rig rig(image);
    rig.Click(region);
    QVERIFY(rig.dialog->m_btnSearch->isEnabled());
    WindowScript script;
    QTest::mouseClick(rig.dialog->m_btnSearch, Qt::LeftButton);

    QCOMPARE(rig.Messages(), QStringList{message});
    QCOMPARE(script.progressShown, progressWindows);
    QCOMPARE(script.listsShown, 0);
    QCOMPARE(testing::PartitionLines(image), table);
}

void SearchWindowTest::unreadablePartsAndALostDriveAreReported_data() {
    QTest::addColumn<int>("error");
    QTest::newRow("a bad sector") << EIO;
    QTest::newRow("the drive gone") << ENODEV;
}

void SearchWindowTest::unreadablePartsAndALostDriveAreReported() {
    QFETCH(int, error);
    const QString image = dir_.filePath("odd.img");
    QVERIFY(MakeOddlyPlacedFat32(image));
    // Behind the volume, where a few bytes are written so that the search
    // reads there instead of passing a hole.
    constexpr std::uint64_t kBad = 100 * kMiB;
    {
        QFile file(image);
        QVERIFY(file.open(QIODevice::ReadWrite) && file.seek(kBad) &&
                file.write(QByteArray(4096, char(0xA5))) == 4096);
    }
    Rig rig(image, [&](Devices& real) {
        // Reads fail with `error` wherever they touch the bad bytes.
        auto failing = std::make_unique<testing::FaultInjectingDevices>(real);
        failing->FailReadsIn(kBad, kBad + 4096, error);
        return failing;
    });
    rig.Click(0);

    QStringList row;
    WindowScript script;
    script.onList = {[&](CSearchResultDlg* list) {
        row = RowTexts(list, 0);
        QTest::mouseClick(list->m_btnClose, Qt::LeftButton);
    }};
    QTest::mouseClick(rig.dialog->m_btnSearch, Qt::LeftButton);

    const QString systemText = QString::fromStdString(SystemText(error));
    if (error == EIO) {
        // Read past: the volume before it is listed after the report.
        QCOMPARE(
            rig.Messages(),
            QStringList{Utf8(search_texts::kReadFailuresHeading) + "\n" +
                        Utf8("100.0 MB の位置、セクタ 204800 から 204807 まで: ") + systemText});
        QCOMPARE(script.listsShown, 1);
        QCOMPARE(row.value(0), QString("100"));
    } else {
        QCOMPARE(rig.Messages(), (QStringList{systemText, Utf8(texts::kSearchDriveLost)}));
        QCOMPARE(rig.messages.shown.front().icon, MessageIcon::Stop);
        QCOMPARE(script.listsShown, 0);
    }
    QCOMPARE(testing::PartitionLines(image), QStringList{});
}

QTEST_MAIN(SearchWindowTest)
#include "search_window_test.moc"
