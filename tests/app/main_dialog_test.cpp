// The main dialog over real disk images: what each kind of selection does
// to the buttons, the information line and the pie; the error region of a
// drive that cannot be read; a restore and an erase driven through the
// buttons, with the message boxes answered by the test.
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLibraryInfo>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <memory>
#include <sys/mount.h>

#include "app/drive_info.h"
#include "app/drive_texts.h"
#include "app/main_dialog.h"
#include "app/selection_view.h"
#include "app/wait_dlg.h"
#include "controls/fonts.h"
#include "controls/japanese_ui.h"
#include "controls/percentage_ctrl.h"
#include "disk/enumerate.h"
#include "disk/scan.h"
#include "map/region_hit.h"
#include "platform/linux_devices.h"
#include "recovery/erase.h"
#include "recovery/recovery_texts.h"
#include "recovery/restore.h"
#include "test_disks.h"
#include "tests/support/recording_sink.h"

using namespace mosswick;

namespace {

// The Linux devices with another system drive: the images never hold "/",
// so this is how the test gets a partition that carries the system's letter.
class SystemDriveDevices : public Devices {
public:
    SystemDriveDevices(Devices& real, std::string systemDirectory)
        : real_(real), systemDirectory_(std::move(systemDirectory)) {}
    Status OpenDrive(const std::string& path, std::unique_ptr<Drive>& out) override {
        return real_.OpenDrive(path, out);
    }
    std::uint32_t LetterMask() override { return real_.LetterMask(); }
    Status OpenVolume(const std::string& path, std::unique_ptr<Volume>& out) override {
        return real_.OpenVolume(path, out);
    }
    Status FreeSpace(const std::string& root, VolumeSpace& out) override {
        return real_.FreeSpace(root, out);
    }
    std::string SystemDirectory() override { return systemDirectory_; }

private:
    Devices& real_;
    std::string systemDirectory_;
};

// One dialog over a list of images, with its messages recorded.
struct DialogRig {
    explicit DialogRig(const QStringList& images, const std::string& systemDirectory = {}) {
        std::vector<std::string> paths;
        for (const QString& image : images) paths.push_back(image.toStdString());
        source = MakeImageDriveSource(paths);
        ops = std::make_unique<LinuxDevices>(paths);
        Devices* used = ops.get();
        if (!systemDirectory.empty()) {
            systemOps = std::make_unique<SystemDriveDevices>(*ops, systemDirectory);
            used = systemOps.get();
        }
        dialog = std::make_unique<MainDialog>(*used, *source, &messages);
        dialog->show();
        if (!QTest::qWaitForWindowExposed(dialog.get())) qWarning("the dialog was not exposed");
    }

    const PercentageModel& Map() const { return dialog->m_state.m_map; }

    std::vector<std::string> Labels() const {
        std::vector<std::string> labels;
        for (const auto& item : Map().m_items) labels.push_back(item.label);
        return labels;
    }

    // A left click in the middle of region `index`, as a user would make it.
    void Click(int index) {
        CPercentageCtrl* map = dialog->m_map.data();
        const QRect client = map->clientRect();
        std::optional<int> x = RegionMiddle(Map(), client.width(), index);
        if (!x) x = client.width() / 2;  // a lone region without size fills the bar
        QTest::mouseClick(map, Qt::LeftButton, {},
                          client.topLeft() + QPoint(*x, client.height() / 2));
    }

    // The information line's text; a text too long for the line is shown
    // shortened, with the whole of it as the line's tooltip.
    QString Info() const {
        const QString tip = dialog->m_info->toolTip();
        return tip.isEmpty() ? dialog->m_info->text() : tip;
    }
    bool RestoreEnabled() const { return dialog->m_btnRestore->isEnabled(); }
    bool EraseEnabled() const { return dialog->m_btnErase->isEnabled(); }

    RecordingSink messages;
    std::unique_ptr<DriveSource> source;
    std::unique_ptr<LinuxDevices> ops;
    std::unique_ptr<SystemDriveDevices> systemOps;
    std::unique_ptr<MainDialog> dialog;
};

QString Messages(const RecordingSink& sink) {
    QStringList texts;
    for (const auto& text : sink.Texts()) texts << QString::fromStdString(text);
    return texts.join(" | ");
}

}  // namespace

class MainDialogTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void startsWithBothButtonsDisabled();
    void selectionSetsButtonsInfoAndPie_data();
    void selectionSetsButtonsInfoAndPie();
    void systemDrivePartitionCannotBeErased();
    void secondClickOnSelectedRegionRepeatsIt();
    void unreadableDriveShowsErrorRegion_data();
    void unreadableDriveShowsErrorRegion();
    void keyboardAloneRestores();
    void enterNeverClosesTheDialog();
    void readOnlyDriveSaysSoWhenSelected();
    void driveChangeDisablesButtonsAndKeepsInfo();
    void restoreThroughButton();
    void eraseThroughButton();
    void eraseCancelledChangesNothing();
    void windowMenuUndoesTheLastChange();
    void mapIsWhollyVisible();
    void windowMenuOpensTheAboutBox();
    void windowMenuOpensFromTheKeyboard_data();
    void windowMenuOpensFromTheKeyboard();
    void waitBoxIsAboveTheDialogPaintedWithItsWholeCaption();
    void noButtonLooksDefaultAndNoMinimiseOrMaximise();
    void qtTextsAndFontsAreJapanese();
    void emptyDriveListSaysSo();

private:
    QTemporaryDir dir_;
    QString mixed_;
};

void MainDialogTest::initTestCase() {
    SetUpJapaneseUi();
    QVERIFY(dir_.isValid());
    mixed_ = dir_.filePath("mixed.img");
    QVERIFY(testing::MakeMixedDisk(mixed_));
}

void MainDialogTest::startsWithBothButtonsDisabled() {
    DialogRig rig({mixed_});
    QCOMPARE(rig.Labels(), (std::vector<std::string>{"D: FAT32", "E: NTFS", "未割り当て",
                                                     "F: FAT16", " 未フォーマット", "未割り当て"}));
    QVERIFY(!rig.RestoreEnabled());
    QVERIFY(!rig.EraseEnabled());
    QVERIFY(rig.dialog->m_btnRefresh->isEnabled());
    QCOMPARE(rig.Map().m_nSelectedIndex, -1);
    QCOMPARE(rig.Info(), QString());
    QCOMPARE(rig.messages.shown.size(), std::size_t{0});
}

void MainDialogTest::selectionSetsButtonsInfoAndPie_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("info");
    QTest::addColumn<bool>("restore");
    QTest::addColumn<bool>("erase");
    QTest::addColumn<QString>("piePath");  // empty: the restorable hint instead

    QTest::newRow("lettered FAT32") << 0 << "D: FAT32  0.06 GB" << false << true << "D:\\";
    QTest::newRow("lettered NTFS") << 1 << "E: NTFS  0.02 GB" << false << true << "E:\\";
    QTest::newRow("inner gap") << 2 << "未割り当て  0.02 GB" << true << false << "";
    QTest::newRow("FAT16") << 3 << "F: FAT16  0.02 GB" << false << false << "F:\\";
    QTest::newRow("unformatted, no letter")
        << 4 << " 未フォーマット  0.01 GB" << false << false << " \\";  // type 06: FAT16
    QTest::newRow("trailing gap") << 5 << "未割り当て  0.12 GB" << true << false << "";
}

void MainDialogTest::selectionSetsButtonsInfoAndPie() {
    QFETCH(int, index);
    QFETCH(QString, info);
    QFETCH(bool, restore);
    QFETCH(bool, erase);
    QFETCH(QString, piePath);

    DialogRig rig({mixed_});
    rig.Click(index);
    QCOMPARE(rig.Map().m_nSelectedIndex, index);
    QCOMPARE(rig.Info(), info);
    QCOMPARE(rig.RestoreEnabled(), restore);
    QCOMPARE(rig.dialog->m_btnSearch->isEnabled(),
             restore);  // the search of a gap goes with restore
    QCOMPARE(rig.EraseEnabled(), erase);
    CDriveInfo* pie = rig.dialog->m_driveInfo;
    if (piePath.isEmpty()) {
        QVERIFY(pie->IsCaptionShown());
        QCOMPARE(pie->Caption(), QString("パーティション復元可能"));
    } else {
        QVERIFY(!pie->IsCaptionShown());
        QCOMPARE(QString::fromStdString(pie->m_strPath), piePath);
    }
    // A lettered FAT volume's usage is read from its own records.
    if (index == 0) QVERIFY(pie->m_nTotalBytes > 0);
    QCOMPARE(rig.messages.shown.size(), std::size_t{0});
}

void MainDialogTest::systemDrivePartitionCannotBeErased() {
    DialogRig rig({mixed_}, "d:\\system");
    rig.Click(0);  // "D: FAT32", the system's drive (compared without case)
    QVERIFY(!rig.EraseEnabled());
    QVERIFY(!rig.RestoreEnabled());
    rig.Click(1);  // "E: NTFS", any other
    QVERIFY(rig.EraseEnabled());
}

void MainDialogTest::secondClickOnSelectedRegionRepeatsIt() {
    DialogRig rig({mixed_});
    rig.Click(2);
    rig.Click(2);
    QCOMPARE(rig.Map().m_nSelectedIndex, 2);
    QCOMPARE(rig.Info(), QString("未割り当て  0.02 GB"));
    QVERIFY(rig.RestoreEnabled());
    QVERIFY(!rig.EraseEnabled());
}

// Why a drive cannot be shown, in the map and in the information line, with
// no size and no message box: the scan's own text, then the reason.
void MainDialogTest::unreadableDriveShowsErrorRegion_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("start");   // the error region's text starts so
    QTest::addColumn<QString>("reason");  // and says this
    QTest::newRow("missing file") << "missing.img"
                                  << "Unable to open "
                                  << "ファイルまたはデバイスが見つかりません";
    QTest::newRow("GPT disk") << "gpt.img"
                              << "Error in IOCTL_DISK_GET_DRIVE_LAYOUT: "
                              << "GPT ディスクです";
    QTest::newRow("entry past the end") << "short.img"
                                        << "Error in IOCTL_DISK_GET_DRIVE_LAYOUT: "
                                        << "パーティションテーブルの内容に矛盾があります";
    QTest::newRow("smaller than a cylinder") << "tiny.img"
                                             << "このファイルは 4,096 バイトで"
                                             << "1 シリンダ(8,225,280 バイト";
}

void MainDialogTest::unreadableDriveShowsErrorRegion() {
    QFETCH(QString, name);
    QFETCH(QString, start);
    QFETCH(QString, reason);
    const QString image = dir_.filePath(name);
    if (name == "gpt.img") {
        QVERIFY(testing::MakeSparseImage(image, testing::kSmallDiskBytes));
        QVERIFY(testing::WriteTable(image, "label: gpt\nstart=2048, size=131072\n"));
    } else if (name == "short.img") {
        // The table was written for a bigger disk: its entry runs past the end.
        QVERIFY(testing::MakeSparseImage(image, testing::kSmallDiskBytes));
        QVERIFY(testing::WriteTable(image, "label: dos\nstart=2048, size=262144, type=c\n"));
        QVERIFY(QFile::resize(image, 64LL << 20));
    } else if (name == "tiny.img") {
        QVERIFY(testing::MakeSparseImage(image, 4096));
    }
    DialogRig rig({image, mixed_});

    QCOMPARE(rig.Map().GetCount(), 1);
    const PercentageData& item = rig.Map().m_items.front();
    const QString text = QString::fromStdString(item.label);
    QVERIFY2(text.startsWith(start) && text.contains(reason), qPrintable(text));
    QCOMPARE(item.value, 0u);  // a size would be made up
    QCOMPARE(item.tag, -1);
    QCOMPARE(item.color, kErrorRegionColor);
    QVERIFY(!item.free);
    // The line says it before anything is clicked, and after a click.
    QCOMPARE(rig.Info(), text);
    rig.Click(0);
    QCOMPARE(rig.Info(), text);
    QCOMPARE(rig.dialog->m_state.m_strInfo, text.toStdString());
    // Nothing on an unreadable drive can be restored or erased, and no
    // message box opened, before the dialog or after.
    QVERIFY(!rig.RestoreEnabled());
    QVERIFY(!rig.EraseEnabled());
    QCOMPARE(rig.messages.shown.size(), std::size_t{0});
}

// Tab from the drive list reaches the map; the arrows, Home and End select
// as clicks do, and Alt+R restores: no mouse at all.
void MainDialogTest::keyboardAloneRestores() {
    const QString image = dir_.filePath("keys.img");
    QVERIFY(testing::MakeDeletedFat32Disk(image));
    DialogRig mixed({mixed_});
    MainDialog& dialog = *mixed.dialog;
    dialog.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    dialog.m_cmbDrive->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), dialog.m_map.data());

    struct Step {
        Qt::Key key;
        int selected;
        const char* info;
        bool restore, erase;
    };
    // The keyboard's cursor starts on the first region: Right goes on from it.
    for (const Step& step : {Step{Qt::Key_Right, 1, "E: NTFS  0.02 GB", false, true},
                             Step{Qt::Key_Right, 2, "未割り当て  0.02 GB", true, false},
                             Step{Qt::Key_Home, 0, "D: FAT32  0.06 GB", false, true},
                             Step{Qt::Key_End, 5, "未割り当て  0.12 GB", true, false},
                             Step{Qt::Key_Left, 4, " 未フォーマット  0.01 GB", false, false}}) {
        QTest::keyClick(dialog.m_map.data(), step.key);
        QCOMPARE(mixed.Map().m_nSelectedIndex, step.selected);
        QCOMPARE(mixed.Info(), QString(step.info));
        QCOMPARE(mixed.RestoreEnabled(), step.restore);
        QCOMPARE(dialog.m_btnSearch->isEnabled(), step.restore);
        QCOMPARE(mixed.EraseEnabled(), step.erase);
    }
    // Accessibility tools read the selected region.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(dialog.m_map.data());
    QVERIFY(accessible != nullptr);
    QCOMPARE(accessible->text(QAccessible::Name), QString(" 未フォーマット"));

    DialogRig rig({image});
    rig.dialog->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(rig.dialog.get()));
    rig.dialog->m_cmbDrive->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    QVERIFY(rig.RestoreEnabled());
    // A mnemonic presses its button as a click does, released a moment later.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_R, Qt::AltModifier);
    QTRY_COMPARE(Messages(rig.messages), QString("パーティションを復元しました"));
    QCOMPARE(testing::PartitionLines(image), QStringList{"start=2048, size=131072, type=c"});
    // The keyboard stays on the (new) map, ready for the next region, once
    // the dialog is active again after the wait box.
    QCOMPARE(rig.dialog->focusWidget(), rig.dialog->m_map.data());
}

// Enter presses the button that has the focus and nothing else: on the
// drive list, the map or a disabled button the dialog stays open.
void MainDialogTest::enterNeverClosesTheDialog() {
    DialogRig rig({mixed_});
    rig.dialog->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(rig.dialog.get()));
    bool ended = false;
    connect(rig.dialog.get(), &QDialog::finished, this, [&ended] { ended = true; });
    for (QWidget* focus : std::initializer_list<QWidget*>{
             rig.dialog->m_cmbDrive, rig.dialog->m_map.data(), rig.dialog->m_btnRestore}) {
        focus->setFocus();
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
            QTest::keyClick(QApplication::focusWidget(), key);
            QTest::keyClick(rig.dialog.get(), key);
        }
    }
    QVERIFY(!ended);
    QVERIFY(rig.dialog->isVisible());
    QCOMPARE(rig.messages.shown.size(), std::size_t{0});
}

// A read-only drive says so as soon as it is read; nothing offers to change
// it, the tooltips say why, and its gaps can still be searched.
void MainDialogTest::readOnlyDriveSaysSoWhenSelected() {
    const QString image = dir_.filePath("readonly/disk.img");
    QVERIFY(QDir().mkpath(dir_.filePath("readonly")));
    QVERIFY(testing::MakeDeletedFat32Disk(image));
    const QByteArray folder = QFile::encodeName(dir_.filePath("readonly"));
    if (::mount(folder.constData(), folder.constData(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(nullptr, folder.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) !=
            0) {
        ::umount(folder.constData());
        QSKIP("a read-only bind mount needs root and a mount namespace that allows it");
    }
    struct Unmount {
        QByteArray folder;
        ~Unmount() { ::umount(folder.constData()); }
    } unmount{folder};
    const QByteArray before = testing::ReadBytes(image, 0, 4 << 20);

    DialogRig rig({image});
    QCOMPARE(rig.Info(), QString::fromUtf8(kReadOnlyNote));
    QCOMPARE(rig.dialog->m_btnRestore->toolTip(), QString::fromUtf8(kReadOnlyRestoreTip));
    QCOMPARE(rig.dialog->m_btnErase->toolTip(), QString::fromUtf8(kReadOnlyEraseTip));
    QVERIFY(!rig.dialog->m_undoItem->isEnabled());
    QCOMPARE(rig.dialog->m_undoItem->toolTip(), QString::fromUtf8(kReadOnlyUndoTip));

    rig.Click(0);
    const QString info = rig.Info();
    QVERIFY2(info.startsWith("未割り当て  0.") && info.endsWith(QString::fromUtf8(kReadOnlyMark)),
             qPrintable(info));
    QVERIFY(!rig.RestoreEnabled());
    QVERIFY(!rig.EraseEnabled());
    QVERIFY(rig.dialog->m_btnSearch->isEnabled());
    QCOMPARE(rig.dialog->m_driveInfo->Caption(), QString::fromUtf8(kReadOnlyPieCaption));
    QCOMPARE(rig.messages.shown.size(), std::size_t{0});
    QCOMPARE(testing::ReadBytes(image, 0, 4 << 20), before);
}

void MainDialogTest::driveChangeDisablesButtonsAndKeepsInfo() {
    const QString missing = dir_.filePath("missing.img");
    DialogRig rig({mixed_, missing});
    rig.Click(2);
    QVERIFY(rig.RestoreEnabled());

    rig.dialog->m_cmbDrive->setCurrentIndex(1);
    QCOMPARE(rig.dialog->m_state.m_nDriveSelection, 1);
    // After a drive change the error region has no size and fills the bar.
    QCOMPARE(rig.Map().GetCount(), 1);
    QCOMPARE(rig.Map().m_items.front().value, 0u);
    QVERIFY(!rig.RestoreEnabled());
    QVERIFY(!rig.dialog->m_btnSearch->isEnabled());
    QVERIFY(!rig.EraseEnabled());
    // The line speaks of the new drive, never of the last selection.
    const QString error =
        QString::fromStdString(ScanErrorText(ScanDrive(*rig.ops, missing.toStdString())));
    QVERIFY(error.startsWith("Unable to open " + missing));
    QCOMPARE(rig.Info(), error);
    QVERIFY(rig.dialog->m_driveInfo->m_strPath.empty());  // the pie shows nothing

    // It can still be clicked: the line shows the error, without a size.
    rig.Click(0);
    QCOMPARE(rig.Map().m_nSelectedIndex, 0);
    QCOMPARE(rig.Info(), error);
    QVERIFY(!rig.RestoreEnabled());
    QVERIFY(!rig.EraseEnabled());

    // Back to the readable drive; refresh gives the same map again.
    rig.dialog->m_cmbDrive->setCurrentIndex(0);
    QCOMPARE(rig.Map().GetCount(), 6);
    rig.Click(0);
    QVERIFY(rig.EraseEnabled());
    QTest::mouseClick(rig.dialog->m_btnRefresh, Qt::LeftButton);
    QCOMPARE(rig.Map().GetCount(), 6);
    QVERIFY(!rig.EraseEnabled());
    QCOMPARE(rig.Info(), QString());  // the selection is gone, and its text with it
    QCOMPARE(rig.messages.shown.size(), std::size_t{0});
}

void MainDialogTest::restoreThroughButton() {
    const QString image = dir_.filePath("restore.img");
    QVERIFY(testing::MakeDeletedFat32Disk(image));
    DialogRig rig({image});
    QCOMPARE(rig.Labels(), std::vector<std::string>{"未割り当て"});

    rig.Click(0);
    QVERIFY(rig.RestoreEnabled());
    QTest::mouseClick(rig.dialog->m_btnRestore, Qt::LeftButton);

    QCOMPARE(Messages(rig.messages), QString("パーティションを復元しました"));
    QCOMPARE(rig.messages.shown.front().icon, MessageIcon::Information);  // a success
    QCOMPARE(testing::PartitionLines(image), QStringList{"start=2048, size=131072, type=c"});
    QCOMPARE(rig.Info(), QString());  // the gap's text went with the gap
    // The dialog re-read the drive before the message: the volume is back
    // with a letter, and both buttons wait for a new selection.
    QCOMPARE(rig.Labels(), (std::vector<std::string>{"D: FAT32", "未割り当て"}));
    QVERIFY(!rig.RestoreEnabled());
    QVERIFY(!rig.EraseEnabled());
    const QString volume = image + ".volume";
    QVERIFY(testing::RunTool("dd", {"if=" + image, "of=" + volume, "bs=512", "skip=2048",
                                    "count=131072", "status=none"}));
    QVERIFY(testing::RunTool("fsck.fat", {"-n", volume}));
}

void MainDialogTest::eraseThroughButton() {
    const QString image = dir_.filePath("erase.img");
    QVERIFY(testing::MakeDeletedFat32Disk(image));
    QVERIFY(testing::RunTool("sfdisk", {"--quiet", "--no-reread", "--no-tell-kernel", image},
                             "label: dos\nunit: sectors\nstart=2048, size=131072, type=c\n"));
    DialogRig rig({image});
    QCOMPARE(rig.Labels(), (std::vector<std::string>{"D: FAT32", "未割り当て"}));

    rig.Click(0);
    QVERIFY(rig.EraseEnabled());
    rig.messages.answers = {MessageAnswer::Ok};
    QTest::mouseClick(rig.dialog->m_btnErase, Qt::LeftButton);

    // The question names the partition, says what is written and that the
    // undo puts it back; Enter answers Cancel. What was erased is said after.
    QCOMPARE(rig.messages.shown.size(), std::size_t{2});
    const Message& question = rig.messages.shown.front();
    QCOMPARE(QString::fromStdString(question.text), QString::fromUtf8(kEraseQuestion));
    const QString asked = QString::fromStdString(question.detail);
    QVERIFY2(
        asked.startsWith("消去するパーティション: D: FAT32(開始位置 1.0 MB、大きさ 0.06 GB)\n"),
        qPrintable(asked));
    QVERIFY2(asked.contains("先頭セクタを 0 で上書き") && asked.contains("元に戻せます"),
             qPrintable(asked));
    QCOMPARE(question.buttons, MessageButtons::OkCancel);
    QCOMPARE(question.icon, MessageIcon::Exclamation);
    QVERIFY(question.cancelIsDefault);
    QVERIFY(question.systemModal);
    const Message& done = rig.messages.shown.back();
    QCOMPARE(QString::fromStdString(done.text),
             QString("パーティション D: FAT32(開始位置 1.0 MB、大きさ 0.06 GB) を消去しました。") +
                 QString::fromUtf8(texts::kUndoCanPutBack));
    QCOMPARE(done.icon, MessageIcon::Information);
    QCOMPARE(testing::PartitionLines(image), QStringList{});
    QCOMPARE(testing::ReadBytes(image, 2048 * 512, 512), QByteArray(512, '\0'));
    QCOMPARE(rig.Labels(), std::vector<std::string>{"未割り当て"});
    QVERIFY(!rig.RestoreEnabled());
    QVERIFY(!rig.EraseEnabled());
}

// The menu's undo names the change it would put back and asks first; OK
// puts the restore back byte for byte and re-reads the drive, Cancel
// changes nothing; with nothing recorded the item says so and is disabled.
void MainDialogTest::windowMenuUndoesTheLastChange() {
    const QString image = dir_.filePath("undo.img");
    QVERIFY(testing::MakeDeletedFat32Disk(image));
    const QByteArray before = testing::ReadBytes(image, 0, 4 << 20);
    DialogRig rig({image});
    emit rig.dialog->m_sysMenu->aboutToShow();
    QCOMPARE(rig.dialog->m_undoItem->text(), QString("元に戻せる変更はありません"));
    QVERIFY(!rig.dialog->m_undoItem->isEnabled());

    rig.Click(0);
    QTest::mouseClick(rig.dialog->m_btnRestore, Qt::LeftButton);
    QCOMPARE(rig.Labels(), (std::vector<std::string>{"D: FAT32", "未割り当て"}));
    rig.messages.shown.clear();
    emit rig.dialog->m_sysMenu->aboutToShow();
    const QString item = rig.dialog->m_undoItem->text();
    QVERIFY2(item.startsWith("最後の変更を元に戻す(&U): パーティションの復元("), qPrintable(item));
    QVERIFY(rig.dialog->m_undoItem->isEnabled());

    rig.messages.answers = {MessageAnswer::Cancel};
    rig.dialog->m_undoItem->trigger();
    QCOMPARE(Messages(rig.messages), QString::fromUtf8(texts::kUndoQuestion));
    const Message& question = rig.messages.shown.front();
    QVERIFY(
        QString::fromStdString(question.detail).startsWith("元に戻す変更: パーティションの復元("));
    QCOMPARE(question.buttons, MessageButtons::OkCancel);
    QVERIFY(question.cancelIsDefault);
    QCOMPARE(testing::PartitionLines(image), QStringList{"start=2048, size=131072, type=c"});

    rig.messages.shown.clear();
    rig.messages.answers = {MessageAnswer::Ok};
    rig.dialog->m_undoItem->trigger();
    QCOMPARE(rig.messages.Texts().back(), std::string(texts::kUndone));
    QCOMPARE(rig.messages.shown.back().icon, MessageIcon::Information);
    QCOMPARE(testing::ReadBytes(image, 0, 4 << 20), before);
    QCOMPARE(rig.Labels(), std::vector<std::string>{"未割り当て"});

    // Nothing left: the item says so and is disabled; run all the same,
    // the undo asks nothing and says why.
    QCOMPARE(rig.dialog->m_undoItem->text(), QString("元に戻せる変更はありません"));
    QVERIFY(!rig.dialog->m_undoItem->isEnabled());
    rig.messages.shown.clear();
    rig.messages.answers = {MessageAnswer::Ok};
    rig.dialog->OnUndo();
    QCOMPARE(rig.messages.Texts(), std::vector<std::string>{texts::kNothingToUndo});
    QCOMPARE(testing::ReadBytes(image, 0, 4 << 20), before);
}

void MainDialogTest::eraseCancelledChangesNothing() {
    const QString image = dir_.filePath("cancel.img");
    QVERIFY(testing::MakeDeletedFat32Disk(image));
    QVERIFY(testing::RunTool("sfdisk", {"--quiet", "--no-reread", "--no-tell-kernel", image},
                             "label: dos\nunit: sectors\nstart=2048, size=131072, type=c\n"));
    const QByteArray bootSector = testing::ReadBytes(image, 2048 * 512, 512);
    DialogRig rig({image});
    rig.Click(0);
    rig.messages.answers = {MessageAnswer::Cancel};
    QTest::mouseClick(rig.dialog->m_btnErase, Qt::LeftButton);

    QCOMPARE(Messages(rig.messages), QString::fromUtf8(kEraseQuestion));
    QCOMPARE(testing::PartitionLines(image), QStringList{"start=2048, size=131072, type=c"});
    QCOMPARE(testing::ReadBytes(image, 2048 * 512, 512), bootSector);
    // Nothing was re-read: the selection and its buttons stay.
    QVERIFY(rig.EraseEnabled());
}

void MainDialogTest::mapIsWhollyVisible() {
    DialogRig rig({mixed_});
    const QRect map = rig.dialog->m_map->geometry();
    QCOMPARE(map, QRect(QPoint(20, 80), QPoint(549, 159)));
    QVERIFY(rig.dialog->width() >= 570);
    // Every control lies inside the client area.
    for (QWidget* child : rig.dialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!child->isVisible()) continue;
        QVERIFY2(rig.dialog->rect().contains(child->geometry()),
                 qPrintable(child->metaObject()->className()));
    }
}

void MainDialogTest::windowMenuOpensTheAboutBox() {
    DialogRig rig({mixed_});
    QList<QAction*> actions;
    for (QAction* action : rig.dialog->m_sysMenu->actions())
        if (!action->isSeparator()) actions << action;
    QCOMPARE(actions.size(), 2);
    QCOMPARE(actions.front()->text(), QString("バージョン情報 Mosswick(&A)..."));
    QCOMPARE(actions.back(), rig.dialog->m_undoItem);
    QCOMPARE(rig.dialog->m_menuButton->menu(), rig.dialog->m_sysMenu);

    // The About box runs modally; note it and close it.
    QString shown;
    QTimer::singleShot(0, [&shown] {
        QWidget* box = QApplication::activeModalWidget();
        if (!box) return;
        shown = box->windowTitle();
        box->close();
    });
    actions.front()->trigger();
    QCOMPARE(shown, QString("Mosswick"));
}

// Alt+Space belongs to most window managers; the Menu key and Shift+F10
// are left to applications, and the menu button says so.
void MainDialogTest::windowMenuOpensFromTheKeyboard_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Menu key") << int(Qt::Key_Menu) << int(Qt::NoModifier);
    QTest::newRow("Shift+F10") << int(Qt::Key_F10) << int(Qt::ShiftModifier);
    QTest::newRow("Alt+Space") << int(Qt::Key_Space) << int(Qt::AltModifier);
}

void MainDialogTest::windowMenuOpensFromTheKeyboard() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    DialogRig rig({mixed_});
    rig.dialog->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(rig.dialog.get()));
    QMenu* menu = rig.dialog->m_sysMenu;
    QVERIFY(!menu->isVisible());

    QTest::keyClick(rig.dialog->focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));

    QTRY_VERIFY(menu->isVisible());
    QCOMPARE(menu->actions().front()->text(), QString("バージョン情報 Mosswick(&A)..."));
    // Enter chooses the first item, as in a menu opened from the keyboard.
    QCOMPARE(menu->activeAction(), menu->actions().front());
    menu->close();
    const QString tip = rig.dialog->m_menuButton->toolTip();
    QVERIFY2(tip.contains("Menu") && tip.contains("Shift+F10"), qPrintable(tip));
}

// During slow disk work the wait box must be seen: a window of its own,
// transient for the dialog (so window managers keep it above), exposed and
// painted before the work starts, wide enough for its whole caption in a
// desktop's title bar.
void MainDialogTest::waitBoxIsAboveTheDialogPaintedWithItsWholeCaption() {
    DialogRig rig({mixed_});
    struct Seen {
        bool shown = false, transientForDialog = false, exposed = false;
        int width = 0;
        QString caption;
    } seen;
    // The box lives only during the re-read: look at it when the work runs,
    // that is when the new map is filled, after the box is up.
    class Watcher : public QObject {
    public:
        Watcher(Seen& seen, QWidget* dialog) : seen_(seen), dialog_(dialog) {}
        bool eventFilter(QObject* watched, QEvent* event) override {
            auto* box = qobject_cast<CWaitDlg*>(watched);
            if (box && event->type() == QEvent::Paint && !seen_.shown) {
                seen_.shown = true;
                seen_.transientForDialog =
                    box->parentWidget() == dialog_ && box->isWindow() &&
                    box->windowHandle()->transientParent() == dialog_->windowHandle();
                seen_.exposed = box->windowHandle()->isExposed();
                seen_.width = box->width();
                seen_.caption = box->windowTitle();
            }
            return false;
        }

    private:
        Seen& seen_;
        QWidget* dialog_;
    } watcher(seen, rig.dialog.get());
    qApp->installEventFilter(&watcher);
    QTest::mouseClick(rig.dialog->m_btnRefresh, Qt::LeftButton);
    qApp->removeEventFilter(&watcher);

    QVERIFY(seen.shown);
    QVERIFY(seen.transientForDialog);
    QVERIFY(seen.exposed);
    QCOMPARE(seen.caption, QString("しばしお待ちください・・・"));
    // The caption in a desktop's bold title font (its Japanese from the
    // fixed-pitch fallback), beside an icon and three buttons.
    const QFontMetrics title(QFont("Sans", 10, QFont::Bold));
    QVERIFY2(seen.width >= title.horizontalAdvance(seen.caption) + 4 * title.height(),
             qPrintable(QString::number(seen.width)));
    // And it is gone once the work is done.
    for (QWidget* window : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<CWaitDlg*>(window) || !window->isVisible());
}

// The template names no default button and no minimise box: no button is
// drawn as the default, and the window asks for neither minimise nor
// maximise (it has a fixed size).
void MainDialogTest::noButtonLooksDefaultAndNoMinimiseOrMaximise() {
    DialogRig rig({mixed_});
    rig.Click(2);  // enables restore
    for (QPushButton* button : {rig.dialog->m_btnRefresh, rig.dialog->m_btnRestore,
                                rig.dialog->m_btnErase, rig.dialog->m_btnSearch}) {
        QVERIFY(!button->isDefault());
        QVERIFY(!button->autoDefault());
    }
    const Qt::WindowFlags flags = rig.dialog->windowFlags();
    QVERIFY(flags & Qt::CustomizeWindowHint);
    QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QCOMPARE(rig.dialog->minimumSize(), rig.dialog->maximumSize());
}

// Qt's own button texts are Japanese when Qt's translations are installed,
// and menus and message boxes use the dialogs' proportional font.
void MainDialogTest::qtTextsAndFontsAreJapanese() {
    QMessageBox box(QMessageBox::Question, "Mosswick", "?",
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel | QMessageBox::Ok);
    if (!QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_ja.qm"))
        QSKIP("Qt's Japanese translations (qt6-translations-l10n) are not installed");
    auto text = [&box](QMessageBox::StandardButton which) {
        return box.button(which)->text().remove('&');
    };
    QVERIFY2(text(QMessageBox::Yes).startsWith("はい"), qPrintable(text(QMessageBox::Yes)));
    QVERIFY2(text(QMessageBox::No).startsWith("いいえ"), qPrintable(text(QMessageBox::No)));
    QVERIFY2(text(QMessageBox::Cancel).startsWith("キャンセル"),
             qPrintable(text(QMessageBox::Cancel)));

    QCOMPARE(QFontInfo(box.font()).family(), QString("IPAPGothic"));
    DialogRig rig({mixed_});
    QCOMPARE(QFontInfo(rig.dialog->m_sysMenu->font()).family(), QString("IPAPGothic"));
}

void MainDialogTest::emptyDriveListSaysSo() {
    DialogRig rig({});
    QVERIFY(!rig.dialog->m_cmbDrive->isEnabled());
    QCOMPARE(rig.Labels(), std::vector<std::string>{kNoDriveText});
    QCOMPARE(rig.Map().m_items.front().value, 0u);

    QTest::mouseClick(rig.dialog->m_btnRefresh, Qt::LeftButton);
    QCOMPARE(rig.Labels(), std::vector<std::string>{kNoDriveText});
    rig.Click(0);
    QCOMPARE(rig.Info(), QString::fromUtf8(kNoDriveText));
    QVERIFY(!rig.RestoreEnabled());
    QVERIFY(!rig.EraseEnabled());
    // No wait box is left behind.
    for (QWidget* window : QApplication::topLevelWidgets())
        QVERIFY(!window->isVisible() || window == rig.dialog.get());
    QCOMPARE(rig.messages.shown.size(), std::size_t{0});

    // Run all the same (the handlers are public), the actions refuse with no
    // drive to act on and open nothing: the restore at once, the erase after
    // its question.
    rig.dialog->OnRestore();
    QCOMPARE(rig.messages.Texts(), std::vector<std::string>{texts::kNoDrive});
    rig.messages.shown.clear();
    rig.dialog->OnErase();
    QCOMPARE(rig.messages.Texts(), (std::vector<std::string>{kEraseQuestion, texts::kNoDrive}));
}

QTEST_MAIN(MainDialogTest)
#include "main_dialog_test.moc"
