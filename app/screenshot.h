// The screenshot mode: the dialog as it starts, optionally with one region
// clicked, saved as a PNG.
#pragma once

#include <QString>
#include <optional>

namespace mosswick {

class MainDialog;

// Shows the dialog, clicks the middle of region `select` as the user would,
// and saves the dialog's window content to `file`. The exit code: 0 when
// saved; 1 with the reason on stderr.
int RunScreenshot(MainDialog& dialog, const QString& file, std::optional<int> select);

// Presses and releases the left button in the middle of region `index` of
// the dialog's map. False when the region has no pixel to click.
bool ClickRegion(MainDialog& dialog, int index);

}  // namespace mosswick
