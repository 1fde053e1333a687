// The progress window of a search of a whole gap: bytes done, rate, time
// left, the parts that could not be read, and Cancel. Modal over the main
// dialog, so that no other action starts while the search reads.
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>

class QLabel;
class QProgressBar;
class QPushButton;

namespace mosswick {

class GapSearchWorker;

class CSearchProgressDlg : public QDialog {
    Q_OBJECT
public:
    CSearchProgressDlg(QWidget* owner, GapSearchWorker& worker);

    // Starts the search and shows the window until the search ends:
    // Accepted when it ran to its end (or failed), Rejected when cancelled.
    int RunSearch();

    // Cancel, Esc and the close box: the search is asked to stop and the
    // window stays until it has (within one read).
    void reject() override;

    // Updates per second while the search runs.
    static constexpr int kUpdatesPerSecond = 10;

    QLabel* m_heading = nullptr;
    QProgressBar* m_bar = nullptr;
    QLabel* m_bytes = nullptr;
    QLabel* m_rate = nullptr;
    QLabel* m_timeLeft = nullptr;
    QLabel* m_readFailures = nullptr;
    QPushButton* m_btnCancel = nullptr;

private:
    void Refresh();
    void OnFinished();

    GapSearchWorker& worker_;
    QTimer ticker_;
    QElapsedTimer elapsed_;
};

}  // namespace mosswick
