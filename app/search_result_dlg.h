// The volumes a search of a whole gap found: one row each (start, size,
// file system, label, found by boot sector or backup, whether it fits the
// gap). The user picks one and presses restore; a volume that does not fit
// cannot be chosen for it.
#pragma once

#include <QDialog>

#include <optional>
#include <vector>

#include "finder/candidate.h"

class QLabel;
class QPushButton;
class QTreeWidget;

namespace mosswick {

class CSearchResultDlg : public QDialog {
    Q_OBJECT
public:
    // How the list came about, and what may be done with it.
    struct Setting {
        std::uint32_t sectorSize = 512;  // the drive's, in which the start is shown
        bool cancelled = false;          // the search was stopped: what it found until then
        bool readOnly = false;           // the drive can only be read: nothing is restored
    };
    CSearchResultDlg(QWidget* owner, std::vector<finder::Candidate> candidates, Setting setting);

    // Shows the list until the user presses restore (the chosen volume) or
    // closes it (nullopt). May be run again after a restore that did not
    // happen, with the same list.
    std::optional<finder::Candidate> Choose();

    enum Column { kStart, kLength, kFileSystem, kLabel, kFoundBy, kFits, kColumnCount };

    QLabel* m_heading = nullptr;
    QTreeWidget* m_list = nullptr;
    QLabel* m_hint = nullptr;  // why the chosen row cannot be restored, or what comes
    QPushButton* m_btnRestore = nullptr;
    QPushButton* m_btnClose = nullptr;

private:
    void FillList();
    void OnCurrentRowChanged();
    const finder::Candidate* Current() const;

    std::vector<finder::Candidate> candidates_;
    const Setting setting_;
};

}  // namespace mosswick
