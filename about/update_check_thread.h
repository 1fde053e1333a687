// The update check off the GUI thread.
//
// The check waits on the network, up to ten seconds at a time; run on the
// GUI thread it froze every window of the program meanwhile. Here a worker
// thread runs it while the calling thread keeps processing events, so the
// windows keep painting. The check's one question is still shown on the
// calling thread, the only one that may open windows.
#pragma once

#include <atomic>
#include <functional>

#include "common/messages.h"

namespace mosswick {

// Runs on the worker thread. `sink` shows its messages on the calling
// thread and waits for the answer; `cancel` is set when the program quits.
using UpdateCheckWork = std::function<int(MessageSink& sink, const std::atomic<bool>& cancel)>;

// What RunOffGuiThread returns when the program quit during the check.
inline constexpr int kUpdateCheckCancelled = -1;

// Runs `work` on a worker thread and returns its result, processing the
// calling thread's events until it ends. When every event loop is told to
// end meanwhile (QCoreApplication::exit: the program is quitting), the
// work is cancelled, waited for, and kUpdateCheckCancelled is returned.
int RunOffGuiThread(const UpdateCheckWork& work, MessageSink& guiSink);

}  // namespace mosswick
