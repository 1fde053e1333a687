// Fonts made ready on a second thread while the program starts.
//
// Nothing with text can be drawn before fontconfig has parsed its
// configuration and Qt has filled its font database from it: about ten
// milliseconds of every start, on the way to the first paint. Both are
// independent of the rest of the start (Qt's platform, the icon, the drive
// list, the dialog's objects), so they run on a second core meanwhile.
#pragma once

#include <QFont>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace mosswick {

class FontWarmUp {
public:
    // Starts reading fontconfig's configuration (no Qt needed yet).
    FontWarmUp();
    // Finish.
    ~FontWarmUp();
    FontWarmUp(const FontWarmUp&) = delete;
    FontWarmUp& operator=(const FontWarmUp&) = delete;

    // Once the QApplication exists and the font substitutes are installed:
    // the thread fills Qt's font database and resolves `font` for Japanese
    // text (which fills the shared fallback lists), while the caller goes
    // on. Qt's font database is thread-safe; the caller's first use of a
    // font waits for the database if it is not filled yet.
    void Continue(const QFont& font);

    // Waits until the thread is done (at once when Continue was not
    // called). Call before the QApplication goes.
    void Finish();

private:
    void Run();

    std::mutex mutex_;
    std::condition_variable go_;
    bool stopped_ = false;
    // Set by Continue: a QFont may only be made once the application exists.
    std::optional<QFont> font_;
    std::thread worker_;
};

}  // namespace mosswick
