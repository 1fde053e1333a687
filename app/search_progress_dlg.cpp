#include "app/search_progress_dlg.h"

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

constexpr int kBarSteps = 1000;

QString Utf8(const std::string& text) { return QString::fromStdString(text); }

QLabel* PlainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

CSearchProgressDlg::CSearchProgressDlg(QWidget* owner, GapSearchWorker& worker)
    : QDialog(owner, kDialogFrame), worker_(worker) {
    setWindowTitle(QString::fromUtf8(kProgressCaption));
    setFont(TemplateFont(resources::kMainDialog));

    m_heading = PlainLabel(
        QString::fromUtf8(kProgressHeading).arg(Utf8(ByteSizeText(worker.TotalBytes()))), this);
    m_bar = new QProgressBar(this);
    m_bar->setRange(0, kBarSteps);
    m_bar->setTextVisible(false);
    m_bytes = PlainLabel(QString(), this);
    m_rate = PlainLabel(QString(), this);
    m_timeLeft = PlainLabel(QString(), this);
    m_readFailures = PlainLabel(QString(), this);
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
    figures->addWidget(PlainLabel(QString::fromUtf8(kReadFailuresLabel), this), 3, 0);
    figures->addWidget(m_readFailures, 3, 1);
    figures->setColumnStretch(1, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_btnCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_heading);
    layout->addWidget(m_bar);
    layout->addLayout(figures);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    m_bar->setMinimumWidth(std::max(360, m_heading->sizeHint().width()));

    ticker_.setInterval(1000 / kUpdatesPerSecond);
    connect(&ticker_, &QTimer::timeout, this, &CSearchProgressDlg::Refresh);
    connect(&worker_, &GapSearchWorker::finished, this, &CSearchProgressDlg::OnFinished);
}

int CSearchProgressDlg::RunSearch() {
    elapsed_.start();
    Refresh();
    worker_.Start();
    ticker_.start();
    return exec();
}

void CSearchProgressDlg::reject() {
    if (!worker_.IsRunning()) {
        QDialog::reject();
        return;
    }
    worker_.Cancel();
    m_heading->setText(QString::fromUtf8(kCancelling));
    m_btnCancel->setEnabled(false);
}

void CSearchProgressDlg::Refresh() {
    const std::uint64_t done = worker_.BytesDone();
    const std::uint64_t total = worker_.TotalBytes();
    const double seconds = static_cast<double>(elapsed_.elapsed()) / 1000.0;
    m_bar->setValue(total == 0 ? kBarSteps
                               : static_cast<int>(static_cast<double>(done) * kBarSteps /
                                                  static_cast<double>(total)));
    m_bytes->setText(Utf8(ProgressText(done, total)));
    const std::string rate = RateText(done, seconds);
    const std::string left = TimeLeftText(done, total, seconds);
    m_rate->setText(rate.empty() ? QString::fromUtf8(kTimeUnknown) : Utf8(rate));
    m_timeLeft->setText(left.empty() ? QString::fromUtf8(kTimeUnknown) : Utf8(left));
    const std::size_t failures = worker_.ReadFailureCount();
    m_readFailures->setText(failures == 0 ? QString::fromUtf8(kNoReadFailures)
                                          : QString::fromUtf8(kReadFailureCount).arg(failures));
}

void CSearchProgressDlg::OnFinished() {
    ticker_.stop();
    Refresh();
    done(worker_.CancelRequested() ? Rejected : Accepted);
}

}  // namespace mosswick
