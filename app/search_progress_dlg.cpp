/*
 * Shows a search's progress while a GapSearchWorker runs. A 100 ms timer polls the worker's
 * counters into the labels, and the worker's finished signal ends the modal loop. Cancel only asks
 * the worker to stop; the window stays until the worker reports that it has finished. RunSearch
 * starts the clock, the worker and the timer, in that order, before entering the loop.
 */
#include "app/search_progress_dlg.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "app/gap_search_worker.h"
#include "app/search_progress_text.h"
#include "app/search_texts.h"
#include "controls/dialog_font.h"
#include "controls/dialog_frame.h"
#include "resources/dialog_templates.h"

namespace mosswick {
namespace {

using namespace search_texts;

// The bar's range, giving steps of a tenth of a percent.
constexpr int kBarSteps = 1000;

QString Utf8(const std::string& text) { return QString::fromStdString(text); }

QLabel* PlainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Plain text, so any rich-text markup characters in a figure are shown as they are.
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

CSearchProgressDlg::CSearchProgressDlg(QWidget* owner, GapSearchWorker& worker,
                                       std::optional<std::uint32_t> mapHundredths)
    : QDialog(owner, kDialogFrame), worker_(worker), mapHundredths_(mapHundredths) {
    setWindowTitle(QString::fromUtf8(kProgressCaption));
    setFont(TemplateFont(resources::kMainDialog));

    m_heading = PlainLabel(QString::fromUtf8(kProgressHeading)
                               .arg(Utf8(GapSizeText(worker.TotalBytes(), mapHundredths_))),
                           this);
    m_bar = new QProgressBar(this);
    m_bar->setRange(0, kBarSteps);
    m_bar->setTextVisible(false);
    m_bytes = PlainLabel(QString(), this);
    m_rate = PlainLabel(QString(), this);
    m_timeLeft = PlainLabel(QString(), this);
    m_readFailures = PlainLabel(QString(), this);
    m_volumes = PlainLabel(QString(), this);
    m_btnCancel = new QPushButton(QString::fromUtf8(kCancel), this);
    // Like the main dialog's buttons: none looks like a default, and Enter
    // presses only the button that has the focus.
    m_btnCancel->setAutoDefault(false);
    connect(m_btnCancel, &QPushButton::clicked, this, &CSearchProgressDlg::reject);

    auto* figures = new QGridLayout;
    figures->addWidget(m_bytes, 0, 0, 1, 2);
    figures->addWidget(PlainLabel(QString::fromUtf8(kRateLabel), this), 1, 0);
    figures->addWidget(m_rate, 1, 1);
    figures->addWidget(PlainLabel(QString::fromUtf8(kTimeLeftLabel), this), 2, 0);
    figures->addWidget(m_timeLeft, 2, 1);
    figures->addWidget(PlainLabel(QString::fromUtf8(kVolumesFoundLabel), this), 3, 0);
    figures->addWidget(m_volumes, 3, 1);
    figures->addWidget(PlainLabel(QString::fromUtf8(kReadFailuresLabel), this), 4, 0);
    figures->addWidget(m_readFailures, 4, 1);
    figures->setColumnStretch(1, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_btnCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_heading);
    layout->addWidget(m_bar);
    layout->addLayout(figures);
    layout->addLayout(buttons);
    // The window takes its layout's size and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // The bar is at least 360 pixels wide and never narrower than the heading.
    m_bar->setMinimumWidth(std::max(360, m_heading->sizeHint().width()));

    // 1000 / 10 = 100 ms between updates.
    ticker_.setInterval(1000 / kUpdatesPerSecond);
    connect(&ticker_, &QTimer::timeout, this, &CSearchProgressDlg::Refresh);
    connect(&worker_, &GapSearchWorker::finished, this, &CSearchProgressDlg::OnFinished);
}

int CSearchProgressDlg::RunSearch() {
    // The clock starts before the first Refresh, so that Refresh sees almost no time gone and
    // shows the rate and time left as unknown.
    elapsed_.start();
    m_readFailures->setText(QString::fromUtf8(kNoReadFailures));
    Refresh();
    worker_.Start();
    ticker_.start();
    // Blocks in the dialog's loop until OnFinished calls done(), or until reject runs while the
    // worker is no longer running.
    return exec();
}

void CSearchProgressDlg::reject() {
    if (!worker_.IsRunning()) {
        QDialog::reject();
        return;
    }
    // While the worker runs, this only records the request and waits; OnFinished closes the window
    // once the worker stops.
    cancelledByUser_ = true;
    worker_.Cancel();
    m_heading->setText(QString::fromUtf8(kCancelling));
    m_btnCancel->setEnabled(false);
}

void CSearchProgressDlg::Refresh() {
    const std::uint64_t done = worker_.BytesDone();
    const std::uint64_t total = worker_.TotalBytes();
    const double seconds = static_cast<double>(elapsed_.elapsed()) / 1000.0;
    // An empty gap shows a full bar; otherwise, e.g., 250 MB done of 1000 MB gives 250 of the 1000
    // steps.
    m_bar->setValue(total == 0 ? kBarSteps
                               : static_cast<int>(static_cast<double>(done) * kBarSteps /
                                                  static_cast<double>(total)));
    m_bytes->setText(Utf8(ProgressText(done, total, mapHundredths_)));
    const std::string rate = RateText(done, seconds);
    const std::string left = TimeLeftText(done, total, seconds);
    m_rate->setText(rate.empty() ? QString::fromUtf8(kTimeUnknown) : Utf8(rate));
    m_timeLeft->setText(left.empty() ? QString::fromUtf8(kTimeUnknown) : Utf8(left));
    m_volumes->setText(QString::fromUtf8(kVolumesFoundCount).arg(worker_.VolumesFound()));
    // The failure list is copied from the worker only when its count has changed, not on every
    // tick.
    if (worker_.ReadFailureCount() != shownFailures_) {
        const std::vector<finder::ReadFailure> failures = worker_.ReadFailures();
        shownFailures_ = failures.size();
        m_readFailures->setText(Utf8(FailurePlacesText(failures)));
        m_readFailures->setToolTip(Utf8(FailureSectorsTip(failures, worker_.SectorSize())));
    }
}

void CSearchProgressDlg::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange) return;
    // The owner's top-level window is minimised and restored, not only the parent widget itself.
    QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    if (owner == nullptr) return;
    if (isMinimized() && !owner->isMinimized())
        owner->showMinimized();
    else if (!isMinimized() && owner->isMinimized())
        owner->showNormal();
}

void CSearchProgressDlg::OnFinished() {
    ticker_.stop();
    // A last refresh after the timer stops, so the window shows the final counts before it closes.
    Refresh();
    // Rejected whenever the worker was asked to stop, whether by this window or by any other
    // caller.
    done(worker_.CancelRequested() ? Rejected : Accepted);
}

}  // namespace mosswick
