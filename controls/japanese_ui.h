// What every window of the program shares on a Linux desktop.
//
// The program's texts are Japanese whatever the user's locale, so Qt's own
// texts (the OK, Cancel, Yes and No of its message boxes, its menus) are
// shown in Japanese too, and menus, message boxes and tooltips use the
// dialogs' font instead of the desktop's fallback for Japanese, which is
// often a fixed-pitch one.
#pragma once

#include <QFont>

namespace mosswick {

// Font substitutes (controls/fonts.h), the application font and Qt's
// Japanese translations. Call once after the QApplication exists, before
// any window is made.
void SetUpJapaneseUi();

// The font of menus, message boxes and tooltips: the dialogs' "MS UI
// Gothic" 9 pt (IPAPGothic on Linux).
QFont ApplicationFont();

// Loads Qt's Japanese translations (qtbase_ja, package
// qt6-translations-l10n) from Qt's translations folder; false when they
// are not installed, and Qt's texts stay in English.
bool InstallQtJapaneseTranslations();

}  // namespace mosswick
