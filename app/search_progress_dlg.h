// The progress window of a search of a whole gap: bytes done, rate, time
// left, the parts that could not be read, and Cancel. Modal over the main
// dialog, so that no other action starts while the search reads.
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdint>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace mosswick {

class GapSearchWorker;

class CSearchProgressDlg : public QDialog {
    Q_OBJECT
public:
    // `mapHundredths`: the gap's size as the map shows it, which the window
    // shows too.
    CSearchProgressDlg(QWidget* owner, GapSearchWorker& worker,
                       std::optional<std::uint32_t> mapHundredths = std::nullopt);

    // Starts the search and shows the window until the search ends:
    // Accepted when it ran to its end (or failed), Rejected when cancelled.
    int RunSearch();
    // Whether the user asked the search to stop (Cancel, Esc, the close
    // box), rather than the window's loop being ended from outside.
    bool CancelledByUser() const { return cancelledByUser_; }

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
    QLabel* m_volumes = nullptr;  // volumes found so far
    QPushButton* m_btnCancel = nullptr;

protected:
    // Minimised, the window takes its owner with it and comes back with it:
    // on its own it would leave the program without a window to return to.
    void changeEvent(QEvent* event) override;

private:
    void Refresh();
    void OnFinished();

    GapSearchWorker& worker_;
    const std::optional<std::uint32_t> mapHundredths_;
    QTimer ticker_;
    QElapsedTimer elapsed_;
    bool cancelledByUser_ = false;
    std::size_t shownFailures_ = 0;
};

}  // namespace mosswick
