/*
 * The constructor starts a worker that loads fontconfig, then blocks until Continue hands it a
 * font or Finish stops it. Given a font, it fills Qt's font database and measures Japanese text.
 * Finish, also run by the destructor, sets the stop flag and joins.
 */
#include "controls/font_warm_up.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QString>
#include <QStringList>

#include <fontconfig/fontconfig.h>

namespace mosswick {

FontWarmUp::FontWarmUp() : worker_([this] { Run(); }) {}

FontWarmUp::~FontWarmUp() { Finish(); }

void FontWarmUp::Finish() {
    {
        const std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    go_.notify_all();
    if (worker_.joinable()) worker_.join();
}

void FontWarmUp::Continue(const QFont& font) {
    {
        const std::lock_guard lock(mutex_);
        font_ = font;
    }
    go_.notify_all();
}

void FontWarmUp::Run() {
    // Thread-safe; the configuration becomes fontconfig's current one, which
    // Qt's font database then finds ready.
    FcInit();
    std::optional<QFont> font;
    {
        std::unique_lock lock(mutex_);
        go_.wait(lock, [this] { return font_.has_value() || stopped_; });
        font = font_;
    }
    // Finish came before Continue: no font was given, so the thread ends after fontconfig alone.
    if (!font) return;
    QFontDatabase::families();
    QFontMetrics(*font).horizontalAdvance(QStringLiteral("パーティション情報 0.00 GB"));
}

}  // namespace mosswick
