// The About box and its two decorative controls, drawn offscreen.
#include <QElapsedTimer>
#include <QFontInfo>
#include <QImage>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "about/about_dlg.h"
#include "about/about_template.h"
#include "common/messages.h"
#include "controls/dialog_font.h"
#include "controls/dialog_frame.h"
#include "controls/gradient_static.h"
#include "controls/link_static.h"
#include "tests/support/recording_sink.h"
#include "tests/update/release_signing.h"
#include "tests/update/test_support.h"
#include "update/about_strings.h"
#include "update/auto_updater.h"

using namespace mosswick;

namespace {

// The gradient ends used by the band tests. From magenta to black, red and blue fall together from
// 255 to 0 while green stays 0, so one channel is enough to read a band's colour.
constexpr COLORREF kMagenta = RGB(255, 0, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);

// Converts a Qt pixel into the COLORREF form that the controls' colour fields use, so results can
// be compared directly with RGB(...) values. Alpha is dropped.
COLORREF PixelAt(const QImage& image, int x, int y) {
    const QColor c = image.pixelColor(x, y);
    return RGB(unsigned(c.red()), unsigned(c.green()), unsigned(c.blue()));
}

// Runs of equal colour along one row.
int ColourRuns(const QImage& image, int y) {
    // The count starts at 1 because even a one-colour row is one run. Each change between
    // neighbouring pixels adds one, so 255 distinct one-pixel bands give 255.
    int runs = 1;
    for (int x = 1; x < image.width(); ++x)
        if (image.pixel(x, y) != image.pixel(x - 1, y)) ++runs;
    return runs;
}

// The bounding box of the pixels darker than mid grey.
QRect DarkPixels(const QImage& image) {
    // An empty QRect united with a 1x1 rect becomes that rect, so the box grows to cover every
    // dark pixel. It stays empty when no pixel is below grey 128, which the alignment test
    // rejects.
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128) box |= QRect(x, y, 1, 1);
    return box;
}

// grab() paints the widget into a pixmap even when it has never been shown, so every pixel test
// runs without a visible window.
QImage Render(QWidget& widget) { return widget.grab().toImage(); }

}  // namespace

class UpdateWidgetsTest : public QObject {
    Q_OBJECT

private slots:
    // At exactly 255 pixels there is one pixel per band, so band i must cover [i, i+1).
    void bandsAt255PixelsAreOnePixelEach() {
        const auto bands = GradientBands(255, kMagenta, kBlack);
        QCOMPARE(int(bands.size()), 255);
        for (int i = 0; i < 255; ++i) {
            QCOMPARE(bands[i].begin, i);
            QCOMPARE(bands[i].end, i + 1);
        }
        QCOMPARE(bands.front().color, kMagenta);
        // start + 254/255 of the way, truncated: 255 - 254 = 1
        QCOMPARE(bands.back().color, RGB(1, 0, 1));
    }

    // 255 bands spread over 100 pixels must leave most bands empty. At 510 pixels every band is
    // exactly two pixels wide.
    void narrowBandsAreZeroOrOnePixelAndWideOnesAboutLOver255() {
        const auto narrow = GradientBands(100, kMagenta, kBlack);
        QCOMPARE(int(narrow.size()), 255);
        int covered = 0;
        for (const auto& band : narrow) {
            QVERIFY(band.end - band.begin == 0 || band.end - band.begin == 1);
            covered += band.end - band.begin;
        }
        // The bands tile the width with no gap or overlap, so their lengths add up to exactly the
        // width.
        QCOMPARE(covered, 100);
        QCOMPARE(narrow.front().color, kMagenta);
        QCOMPARE(narrow.back().color, RGB(1, 0, 1));

        // 510 = 2 × 255, so the split comes out even and no band is rounded to 1 or 3 pixels.
        for (const auto& band : GradientBands(510, kMagenta, kBlack))
            QCOMPARE(band.end - band.begin, 2);
    }

    // Each painted band is one pixel wide and has its own colour. The number of colour runs
    // therefore equals the number of non-empty bands, which is the width: 255 at 255 pixels and
    // 100 at 100 pixels.
    void bandedFillIsWhatIsPainted_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("runs");
        QTest::addColumn<COLORREF>("firstPixel");
        QTest::newRow("255 pixels") << 255 << 255 << kMagenta;
        // Bands 0 and 1 are empty at 100 pixels: band 2 paints the first.
        QTest::newRow("100 pixels") << 100 << 100 << RGB(253, 0, 253);
    }
    void bandedFillIsWhatIsPainted() {
        QFETCH(int, width);
        QFETCH(int, runs);
        QFETCH(COLORREF, firstPixel);
        CGradientStatic caption;
        // Turning the smooth fill off selects the banded painter, whose bands GradientBands
        // describes.
        caption.m_bUseGradientFill = false;
        caption.m_crStart = kMagenta;
        caption.m_crEnd = kBlack;
        caption.resize(width, 12);
        const QImage image = Render(caption);
        // Row 6 is the middle of the 12-pixel-high control.
        QCOMPARE(PixelAt(image, 0, 6), firstPixel);
        // The last column always gets the last band's colour, RGB(1, 0, 1), whatever the width.
        QCOMPARE(PixelAt(image, width - 1, 6), RGB(1, 0, 1));
        QCOMPARE(ColourRuns(image, 6), runs);
    }

    void smoothGradientRunsFromStartToEnd() {
        CGradientStatic caption;
        // Smooth fill is the default, so this test needs no setter.
        QVERIFY(caption.m_bUseGradientFill);
        caption.m_crStart = kMagenta;
        caption.m_crEnd = kBlack;
        caption.resize(255, 12);
        const QImage image = Render(caption);
        QCOMPARE(PixelAt(image, 0, 6), kMagenta);
        // The tolerance of 2 allows for the smooth fill's rounding near black at the last column.
        QVERIFY(image.pixelColor(254, 6).red() <= 2);
        // The middle column should be roughly half of 255; the window 100 to 155 leaves room for
        // interpolation differences.
        QVERIFY(image.pixelColor(127, 6).red() > 100 && image.pixelColor(127, 6).red() < 155);

        // In vertical mode the colour changes from top to bottom. Every row is then one colour
        // across, and the bottom row is near black.
        caption.m_bVertical = true;
        caption.resize(20, 100);
        const QImage vertical = Render(caption);
        QCOMPARE(PixelAt(vertical, 0, 0), PixelAt(vertical, 19, 0));
        QVERIFY(vertical.pixelColor(10, 99).red() < 5);
    }

    // With equal start and end colours, both the smooth and the banded painter must give a single
    // run of exactly that colour.
    void equalColoursGiveAFlatBackgroundBothWays() {
        for (bool smooth : {true, false}) {
            CGradientStatic caption;
            caption.m_bUseGradientFill = smooth;
            caption.m_crStart = caption.m_crEnd = RGB(10, 200, 30);
            caption.resize(300, 10);
            const QImage image = Render(caption);
            QCOMPARE(ColourRuns(image, 5), 1);
            QCOMPARE(PixelAt(image, 150, 5), RGB(10, 200, 30));
        }
    }

    void textFollowsTheAlignment_data() {
        QTest::addColumn<int>("align");
        QTest::newRow("left") << 0;
        QTest::newRow("centre") << 1;
        QTest::newRow("right") << 2;
        // 7 stands for an out-of-range value, which the control is expected to draw like right
        // alignment.
        QTest::newRow("any other value is right") << 7;
    }
    void textFollowsTheAlignment() {
        QFETCH(int, align);
        CGradientStatic caption;
        // A white background with black text means only the glyphs fall below grey 128 for
        // DarkPixels.
        caption.m_crStart = caption.m_crEnd = kWhite;
        caption.m_crText = kBlack;
        caption.m_nAlign = align;
        caption.setText(QStringLiteral("MMMM"));
        caption.resize(300, 40);
        const QRect text = DarkPixels(Render(caption));
        QVERIFY(!text.isEmpty());
        if (align == 0) {
            // Left-aligned ink starts about ten pixels in from the left edge. The few pixels of
            // slack are for the glyph's side bearing.
            QVERIFY2(text.left() >= 10 && text.left() <= 13,
                     qPrintable(QString::number(text.left())));
        } else if (align == 1) {
            // Centred ink has its horizontal midpoint within 2 pixels of 150, half the 300-pixel
            // width.
            QVERIFY(qAbs((text.left() + text.right()) / 2 - 150) <= 2);
        } else {
            // Right-aligned ink ends about ten pixels short of column 299, with the same slack as
            // on the left.
            QVERIFY2(text.right() <= 289 && text.right() >= 286,
                     qPrintable(QString::number(text.right())));
        }
        // The control is 40 pixels high, so vertically centred text has its middle near row 20.
        QVERIFY(qAbs(text.center().y() - 20) <= 3);  // centred vertically
    }

    void longTextIsCutOffOnOneLine() {
        CGradientStatic caption;
        caption.m_crStart = caption.m_crEnd = kWhite;
        caption.m_crText = kBlack;
        caption.setText(QStringLiteral("MosswickMosswickMosswickMosswickMosswick"));
        // Forty characters cannot fit in 120 pixels. The ink reaching column 117 and staying one
        // font line high shows the text was not wrapped onto a second line.
        caption.resize(120, 60);
        const QRect text = DarkPixels(Render(caption));
        QVERIFY2(text.right() >= 117,
                 qPrintable(QString::number(text.right())));  // runs into the edge
        QVERIFY(text.height() <= QFontMetrics(caption.font()).height());
    }

    void linkIsBlueAndUnderlinedFromItsFirstPaint() {
        CLinkStatic link;
        link.setText(QStringLiteral("mosswick.example.com"));
        link.resize(220, 24);
        // The underline is applied on the first paint, not on construction: false before Render,
        // true after.
        QVERIFY(!link.m_fontUnderline);
        Render(link);
        QVERIFY(link.m_fontUnderline);
        QVERIFY(link.font().underline());
        // A second grab captures the control with the underlined font in effect.
        const QImage image = Render(link);

        // The underline: one row of blue across most of the text's width.
        const int textWidth = QFontMetrics(link.font()).horizontalAdvance(link.text());
        // Looks for the longest horizontal run of the exact link colour. Glyphs alone give only
        // short runs, so a run of at least 80% of the text's advance can only be the underline.
        int longestRun = 0;
        for (int y = 0; y < image.height(); ++y) {
            int run = 0;
            for (int x = 0; x < image.width(); ++x) {
                run = image.pixel(x, y) == CLinkStatic::kTextColor ? run + 1 : 0;
                longestRun = qMax(longestRun, run);
            }
        }
        QVERIFY2(longestRun >= textWidth * 8 / 10, qPrintable(QString::number(longestRun)));
        // The blank part of the control is the button face.
        QCOMPARE(image.pixelColor(image.width() - 1, 0), link.m_brushBackground);
        QCOMPARE(link.cursor().shape(), Qt::PointingHandCursor);
    }

    void clickOpensTheLinksTarget_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("opened");
        QTest::newRow("bonus") << QStringLiteral("おまけ") << QString::fromUtf8(kBonusPageUrl);
        QTest::newRow("address") << QStringLiteral("https://mosswick.example.com/a?b=1")
                                 << QStringLiteral("https://mosswick.example.com/a?b=1");
        QTest::newRow("address without scheme") << QStringLiteral("mosswick.example.com")
                                                << QStringLiteral("http://mosswick.example.com");
    }
    void clickOpensTheLinksTarget() {
        QFETCH(QString, text);
        QFETCH(QString, opened);
        // Fixes kBonusPageUrl at 36 characters, so any change to that constant is caught here.
        QCOMPARE(int(std::string(kBonusPageUrl).size()), 36);
        std::vector<QUrl> urls;
        // Replaces the opener with one that only records URLs, so the test never launches a
        // browser.
        CLinkStatic::SetUrlOpener([&](const QUrl& url) { urls.push_back(url); });
        // Back to the desktop's opener however this test ends.
        const std::unique_ptr<void, void (*)(void*)> restore(
            &urls, [](void*) { CLinkStatic::SetUrlOpener({}); });
        CLinkStatic link;
        link.setText(text);
        link.resize(100, 20);
        // A right click must open nothing.
        QTest::mouseClick(&link, Qt::RightButton);
        QVERIFY(urls.empty());
        // A click far from the glyphs still opens the link: the whole control is clickable.
        QTest::mouseClick(&link, Qt::LeftButton, {}, QPoint(95, 18));  // a blank corner
        QCOMPARE(int(urls.size()), 1);
        QCOMPARE(urls[0].toString(), opened);
        // Clicking must leave the displayed text unchanged.
        QCOMPARE(link.text(), text);
    }

    void aboutBoxFollowsItsTemplate() {
        CAboutDlg dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Mosswick"));
        QCOMPARE(QFontInfo(dialog.font()).family(), QStringLiteral("IPAPGothic"));
        // Dialog units become pixels through the font's base units. The expected sizes below are
        // mapped the same way, so the test holds for any font metrics.
        const DialogBaseUnits units = BaseUnitsOf(dialog.font());
        QCOMPARE(dialog.size(), ToQRect(MapDialogRect(0, 0, 235, 55, units)).size());
        struct Place {
            int id, x, y, cx, cy;
        };
        // The template's coordinates, in dialog units, as {id, x, y, width, height}.
        const Place places[] = {
            {IDC_ABOUT_ICON, 11, 17, 20, 20},    {IDC_VERSION_LINE, 40, 10, 119, 8},
            {IDC_COPYRIGHT, 40, 25, 146, 8},     {IDC_UPDATE_CHECK, 178, 7, 50, 16},
            {IDC_WEB_SITE_LINK, 134, 37, 78, 8}, {IDC_BONUS_LINK, 9, 40, 18, 8}};
        for (const Place& p : places)
            QCOMPARE(dialog.Control(p.id)->geometry(),
                     ToQRect(MapDialogRect(p.x, p.y, p.cx, p.cy, units)));
        QCOMPARE(static_cast<QPushButton*>(dialog.Control(IDC_UPDATE_CHECK))->text(),
                 QStringLiteral("UpdateCheck"));

        QCOMPARE(dialog.m_ctrlVersion.text(), QStringLiteral("Mosswick  version 1.0"));
        QCOMPARE(dialog.m_ctrlVersion.m_crStart, kMagenta);
        QCOMPARE(dialog.m_ctrlVersion.m_crText, kBlack);
        QCOMPARE(dialog.m_ctrlVersion.m_nAlign, 0);
        QCOMPARE(dialog.m_ctrlVersion.m_nMargin, 10);
        QCOMPARE(dialog.m_ctrlBonus.text(), QStringLiteral("おまけ"));
        // The main dialog's frame: title, window menu and close box only.
        QCOMPARE(dialog.windowFlags(), kDialogFrame);
    }

    // A network action never starts from Enter: no button is the default,
    // and Enter with the focus on UpdateCheck asks nothing. A click or
    // Space runs the check, and the box stays as it was.
    void enterNeverStartsTheUpdateCheck() {
        // The server serves an empty folder, so update.txt is missing and every check ends with
        // the connection-failure message.
        testing::TempDir www;
        testing::LocalHttpServer server(www.Path());
        QVERIFY(server.Running());
        CAboutDlg dialog;
        RecordingSink sink;
        dialog.m_pMessageSink = &sink;
        dialog.m_strUpdateBaseUrl = server.BaseUrl();
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* button = static_cast<QPushButton*>(dialog.Control(IDC_UPDATE_CHECK));
        // The UpdateCheck button starts with the focus, so Enter reaches it first.
        QCOMPARE(dialog.focusWidget(), button);
        // With no default or auto-default button, Enter on the dialog has no button to trigger.
        for (QPushButton* any : dialog.findChildren<QPushButton*>())
            QVERIFY(!any->isDefault() && !any->autoDefault());
        const QString site = dialog.m_ctrlWebSite.text();

        // Return and Enter are each sent both to the dialog and directly to the button.
        for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
            QTest::keyClick(&dialog, key);
            QTest::keyClick(button, key);
        }
        // Drains anything the key presses queued, so the checks below see their full effect.
        QCoreApplication::processEvents();
        QVERIFY(sink.shown.empty());
        // No request at all, so not even a silent check was started.
        QVERIFY(server.Requests().empty());
        QVERIFY(dialog.isVisible());

        struct Press {
            const char* how;
            std::function<void()> press;
        };
        const Press presses[] = {
            {"click", [&] { QTest::mouseClick(button, Qt::LeftButton); }},
            {"Space", [&] { QTest::keyClick(button, Qt::Key_Space); }},
        };
        for (const Press& p : presses) {
            // Cleared for each press, so exactly one message can be credited to that press.
            sink.shown.clear();
            p.press();
            QVERIFY2(sink.shown.size() == 1, p.how);
            // update.txt is not published: the connection-failure message.
            QCOMPARE(sink.shown[0].text, std::string(LoadResourceString(IDS_CONNECT_FAILED)));
            QCOMPARE(sink.shown[0].icon, MessageIcon::Information);
            QVERIFY(dialog.isVisible());
            QCOMPARE(dialog.m_ctrlWebSite.text(), site);
            QCOMPARE(dialog.m_ctrlVersion.text(), QStringLiteral("Mosswick  version 1.0"));
            QCOMPARE(dialog.focusWidget(), button);
        }
        // One request per press: the click and the Space each ran one check.
        QCOMPARE(int(server.Requests().size()), 2);

        QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(!dialog.isVisible());
        // Escape closes the box as a rejection.
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }

    // A server that takes the connection and never answers: the check gives
    // up within 15 s with the connection-failure message, and the program
    // keeps processing events all the while; the box stays up meanwhile.
    void silentServerEndsTheCheckWhileEventsAreProcessed() {
        testing::SilentServer silent;
        QVERIFY(silent.Running());
        CAboutDlg dialog;
        RecordingSink sink;
        dialog.m_pMessageSink = &sink;
        dialog.m_strUpdateBaseUrl = silent.BaseUrl();
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* button = static_cast<QPushButton*>(dialog.Control(IDC_UPDATE_CHECK));

        QElapsedTimer clock;
        qint64 last = 0, longestGap = 0;
        int ticks = 0;
        bool disabledMeanwhile = false;
        // OnUpdateCheck is called directly and returns only when the check ends. The 20 ms ticker
        // runs only if events keep being processed meanwhile.
        QTimer ticker;
        ticker.setInterval(20);
        connect(&ticker, &QTimer::timeout, &dialog, [&] {
            const qint64 now = clock.elapsed();
            // The longest gap between ticks shows whether the event loop ever stood still.
            longestGap = std::max(longestGap, now - last);
            last = now;
            // At the tenth tick, about 200 ms in, the button's state during the check is recorded
            // and Escape is pressed. The box must still be visible afterwards.
            if (++ticks == 10) {
                disabledMeanwhile = !button->isEnabled();
                QTest::keyClick(&dialog, Qt::Key_Escape);  // waits for the check
            }
        });
        clock.start();
        ticker.start();
        dialog.OnUpdateCheck();
        const qint64 took = clock.elapsed();
        ticker.stop();

        // The check must give up in under 15 s against a server that never answers.
        QVERIFY2(took < 15000, qPrintable(QString("the check took %1 ms").arg(took)));
        QVERIFY2(longestGap < 1000,
                 qPrintable(QString("events stood still for %1 ms").arg(longestGap)));
        // Requires at least one tick per 100 ms on average, five times slack over the 20 ms
        // interval.
        QVERIFY(ticks > took / 100);
        QVERIFY(disabledMeanwhile);
        QVERIFY(dialog.isVisible());
        // The button is enabled again once the check has ended.
        QVERIFY(button->isEnabled());
        QCOMPARE(int(sink.shown.size()), 1);
        QCOMPARE(sink.shown[0].text, std::string(LoadResourceString(IDS_CONNECT_FAILED)));
    }

    // After an update has switched the new executable in, checking again in
    // the same run reads the version of the file at the program's path (the
    // new one), not of the file the process still runs from.
    void secondCheckAfterAnUpdateFindsTheLatestVersion() {
        testing::TempDir root;
        const std::string www = root / "www", app = root / "app", tmp = root / "tmp";
        const std::string published = www + "/download/Mosswick/";
        testing::MakeDirs(published);
        testing::MakeDirs(app);
        testing::MakeDirs(tmp);
        // The version published to the test server.
        testing::WriteFile(published + "update.txt", "1.0.0.1");
        // The published binary is the probe, which prints mosswick-update-probe when run.
        testing::CopyFile(MOSSWICK_TEST_PROBE_EXE, published + "Mosswick");
        const testing::TestReleaseKey key;
        // Writes the signature, which the update fetches as Mosswick.sig.
        key.SignFile(published + "Mosswick");
        testing::WriteFile(published + "readme.txt", "new readme\n");
        const std::string exe = app + "/Mosswick";
        // The runner is copied under the name Mosswick, so the update replaces this very file.
        testing::CopyFile(MOSSWICK_TEST_ABOUT_BOX_RUNNER, exe);
        ::chmod(exe.c_str(), 0755);
        testing::LocalHttpServer server(www);
        QVERIFY(server.Running());

        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // TMPDIR points inside root, so the listing below can find any temporary file the update
        // left behind.
        env.insert("TMPDIR", QString::fromStdString(tmp));
        run.setProcessEnvironment(env);
        run.start(QString::fromStdString(exe),
                  {"twice", QString::fromStdString(server.BaseUrl()),
                   QString::fromStdString(FormatReleaseKey(key.Public()))});
        QVERIFY(run.waitForFinished(60000));
        QCOMPARE(run.exitCode(), 0);

        const QStringList shown =
            QString::fromUtf8(run.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        // Question, done, then already-latest: the second check must read the version of the
        // replaced file.
        QCOMPARE(shown, (QStringList{QString::fromUtf8(kUpdateQuestion),
                                     QString::fromUtf8(LoadResourceString(IDS_UPDATE_DONE)),
                                     QString::fromUtf8(LoadResourceString(IDS_ALREADY_LATEST))}));
        const std::string path = "/download/Mosswick/";
        // The second check fetches update.txt only. Downloading the binary again would mean it
        // still compared against the old file.
        QCOMPARE(
            server.Requests(),
            (std::vector<std::string>{path + "update.txt", path + "Mosswick", path + "Mosswick.sig",
                                      path + "readme.txt", path + "update.txt"}));
        for (const std::string& name : testing::ListDir(tmp))
            QVERIFY2(name.find("mosswick") == std::string::npos, name.c_str());
        // Running the program's path now runs the probe, which shows the file was replaced.
        QCOMPARE(testing::RunAndCapture(exe), std::string("mosswick-update-probe\n"));
    }

    // Told to quit while the check waits on a silent server (SIGTERM ends
    // every event loop), the program ends at once: the check is cancelled
    // and no message is shown.
    void quittingDuringACheckEndsItAtOnce() {
        testing::SilentServer silent;
        QVERIFY(silent.Running());
        QElapsedTimer clock;
        clock.start();
        QProcess run;
        run.start(MOSSWICK_TEST_ABOUT_BOX_RUNNER,
                  {"quit", QString::fromStdString(silent.BaseUrl())});
        // 20 s is only a cap against hanging. The real bound is the 3 s below, given the runner's
        // quit at 300 ms.
        QVERIFY(run.waitForFinished(20000));
        QCOMPARE(run.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.exitCode(), 0);
        // Empty output means no message was shown after the quit.
        QCOMPARE(run.readAllStandardOutput(), QByteArray());
        QVERIFY2(clock.elapsed() < 3000, qPrintable(QString("took %1 ms").arg(clock.elapsed())));
    }
};

// QTEST_MAIN creates the QApplication and runs each private slot. The .moc include is needed
// because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(UpdateWidgetsTest)
#include "widgets_test.moc"
