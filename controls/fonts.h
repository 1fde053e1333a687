// Japanese fonts named by the dialogs, mapped to the fonts found on Linux.
#pragma once

#include <QFont>
#include <QString>

namespace mosswick {

// Maps "MS UI Gothic", "ＭＳ Ｐゴシック" (proportional) to IPAPGothic and
// "ＭＳ ゴシック", "MS Gothic" (fixed pitch) to IPAGothic, with fallbacks.
// Call once after the QApplication exists, before any window is made.
void InstallJapaneseFontSubstitutes();

// The installed family a font of `face` gets: `face` itself if installed,
// else the first installed of its substitutes, else `face` (Qt then falls
// back as it would). Fonts made with it skip Qt's search through
// fontconfig's fallback lists, which a face that is not installed costs at
// every first use.
QString InstalledFace(const QString& face);

// A font of `face` whose cell (ascent + descent) is at most `cellHeight`
// pixels and as close to it as the font allows: the meaning of a positive
// font height in the window system the dialogs were designed for. Its text
// is antialiased.
QFont FontWithCellHeight(const QString& face, int cellHeight, int weight = QFont::Normal);

// The map's text font: the system font of a Japanese desktop in semi-bold.
QFont MapTextFont();

}  // namespace mosswick
