#include "app/search_result_dlg.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "app/search_progress_text.h"
#include "app/search_texts.h"
#include "controls/dialog_font.h"
#include "controls/dialog_frame.h"
#include "finder/prober.h"
#include "resources/dialog_templates.h"

namespace mosswick {
namespace {

using namespace search_texts;

// Rows the list shows without scrolling.
constexpr int kRowsShown = 10;

QString Utf8(const std::string& text) { return QString::fromStdString(text); }
QString Utf8(const char* text) { return QString::fromUtf8(text); }

// What the volume was found by: a backup, or its own first structure, which
// ext and swap do not call a boot sector.
QString FoundByText(const finder::Candidate& candidate) {
    if (candidate.foundBy == finder::FoundBy::Backup) return Utf8(kFoundByBackup);
    switch (candidate.prober ? candidate.prober->firstMark : finder::FirstMark::BootSector) {
        case finder::FirstMark::Superblock: return Utf8(kFoundBySuperblock);
        case finder::FirstMark::SwapHeader: return Utf8(kFoundBySwapHeader);
        case finder::FirstMark::BootSector: break;
    }
    return Utf8(kFoundByBootSector);
}

QPushButton* PlainButton(const char* text, QWidget* parent) {
    auto* button = new QPushButton(Utf8(text), parent);
    // No button looks like a default and Enter presses only the focused
    // one: a restore is never started by a stray Enter.
    button->setAutoDefault(false);
    return button;
}

}  // namespace

CSearchResultDlg::CSearchResultDlg(QWidget* owner, std::vector<finder::Candidate> candidates,
                                   Setting setting)
    : QDialog(owner, kDialogFrame), candidates_(std::move(candidates)), setting_(setting) {
    setWindowTitle(Utf8(kResultCaption));
    setFont(TemplateFont(resources::kMainDialog));

    m_heading = new QLabel(
        Utf8(setting_.cancelled ? kCancelledResultHeading : kResultHeading).arg(candidates_.size()),
        this);
    m_heading->setTextFormat(Qt::PlainText);
    m_list = new QTreeWidget(this);
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setAllColumnsShowFocus(true);
    m_hint = new QLabel(this);
    m_hint->setTextFormat(Qt::PlainText);
    m_hint->setWordWrap(true);
    // Room for the longest hint, so that the list keeps its size whichever
    // row is chosen.
    m_hint->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_hint->setMinimumHeight(2 * m_hint->fontMetrics().lineSpacing());
    m_btnRestore = PlainButton(kRestoreButton, this);
    m_btnRestore->setToolTip(Utf8(kRestoreButtonTip));
    m_btnClose = PlainButton(kCloseButton, this);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_btnRestore);
    buttons->addWidget(m_btnClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_heading);
    layout->addWidget(m_list, 1);
    layout->addWidget(m_hint);
    layout->addLayout(buttons);

    FillList();
    connect(m_list, &QTreeWidget::currentItemChanged, this, &CSearchResultDlg::OnCurrentRowChanged);
    connect(m_btnRestore, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_btnClose, &QPushButton::clicked, this, &QDialog::reject);
    if (m_list->topLevelItemCount() > 0) m_list->setCurrentItem(m_list->topLevelItem(0));
    OnCurrentRowChanged();
    // As small as its contents allow, and fixed, like the main dialog: the
    // columns fit their texts and a long list scrolls.
    setFixedSize(minimumSizeHint());
}

void CSearchResultDlg::FillList() {
    m_list->setHeaderLabels({Utf8(kColumnStart), Utf8(kColumnLength), Utf8(kColumnFileSystem),
                             Utf8(kColumnLabel), Utf8(kColumnFoundBy), Utf8(kColumnFits)});
    const std::uint32_t unit = setting_.sectorSize == 0 ? 512 : setting_.sectorSize;
    for (const finder::Candidate& candidate : candidates_) {
        auto* row = new QTreeWidgetItem(m_list);
        row->setText(kStart, QString::number(candidate.start / unit));
        row->setToolTip(kStart, Utf8(kStartTip).arg(candidate.start));
        row->setText(kLength, Utf8(ByteSizeText(candidate.length)));
        row->setToolTip(kLength, Utf8(kLengthTip).arg(candidate.length));
        row->setText(kFileSystem, Utf8(candidate.fileSystem));
        row->setText(kLabel, Utf8(candidate.label));
        row->setText(kFoundBy, FoundByText(candidate));
        row->setText(kFits, Utf8(candidate.fits ? kYes : kNo));
        row->setTextAlignment(kStart, Qt::AlignRight | Qt::AlignVCenter);
        row->setTextAlignment(kLength, Qt::AlignRight | Qt::AlignVCenter);
        if (!candidate.fits) {
            // Shown, so that the user learns of it, but greyed: it cannot be restored.
            const QColor grey = palette().color(QPalette::Disabled, QPalette::Text);
            for (int column = 0; column < kColumnCount; ++column) {
                row->setForeground(column, grey);
                row->setToolTip(column, Utf8(kDoesNotFit));
            }
        }
    }
    // Every column shown whole, with some room between them, and no
    // horizontal scroll bar; as many rows as there are volumes (up to a
    // screenful) without scrolling.
    const int gap = fontMetrics().averageCharWidth() * 2;
    int width = 0;
    for (int column = 0; column < kColumnCount; ++column) {
        m_list->resizeColumnToContents(column);
        m_list->setColumnWidth(column, m_list->columnWidth(column) + gap);
        width += m_list->columnWidth(column);
    }
    const int frame = 2 * m_list->frameWidth();
    m_list->setMinimumWidth(width + frame + m_list->verticalScrollBar()->sizeHint().width());
    const int rows = std::clamp(static_cast<int>(candidates_.size()), 3, kRowsShown);
    const int rowHeight = std::max(m_list->sizeHintForRow(0), fontMetrics().height() + 4);
    m_list->setMinimumHeight(m_list->header()->sizeHint().height() + rows * rowHeight + frame);
}

const finder::Candidate* CSearchResultDlg::Current() const {
    const int index = m_list->indexOfTopLevelItem(m_list->currentItem());
    if (index < 0 || index >= static_cast<int>(candidates_.size())) return nullptr;
    return &candidates_[static_cast<std::size_t>(index)];
}

void CSearchResultDlg::OnCurrentRowChanged() {
    const finder::Candidate* candidate = Current();
    m_btnRestore->setEnabled(candidate && candidate->fits && !setting_.readOnly);
    if (setting_.readOnly)
        m_hint->setText(Utf8(kReadOnlyList));
    else if (!candidate)
        m_hint->setText(Utf8(kChooseHint));
    else if (!candidate->fits)
        m_hint->setText(Utf8(kDoesNotFit));
    else if (candidate->foundBy == finder::FoundBy::Backup)
        m_hint->setText(Utf8(kBackupHint));
    else
        m_hint->setText(QString());
}

std::optional<finder::Candidate> CSearchResultDlg::Choose() {
    if (exec() != Accepted) return std::nullopt;
    const finder::Candidate* candidate = Current();
    if (!candidate || !candidate->fits || setting_.readOnly) return std::nullopt;
    return *candidate;
}

}  // namespace mosswick
