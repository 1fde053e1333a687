// Ends the program's event loops cleanly on SIGINT, SIGTERM and SIGHUP
// (Ctrl+C in a terminal, a logout, `kill`), so that the run's own files
// (the demo image) are removed as on a normal close. A question shown at
// that moment is answered as its Esc key would answer it.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace mosswick {

// Catches the signals from now on; they wait in a pipe until a QuitOnSignal
// watches it and an event loop runs. Call it early, so that a signal that
// comes while the program starts up is not lost.
void CatchQuitSignals();

// Watches the pipe while it lives (catching the signals if nobody did yet);
// its end restores the default handlers.
class QuitOnSignal : public QObject {
    Q_OBJECT
public:
    QuitOnSignal();
    ~QuitOnSignal() override;

private:
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace mosswick
