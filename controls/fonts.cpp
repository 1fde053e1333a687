#include "controls/fonts.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QStringList>

#include <algorithm>

namespace mosswick {

namespace {

const QStringList kProportionalGothic = {"IPAPGothic", "IPAGothic", "Noto Sans CJK JP",
                                         "VL PGothic"};
const QStringList kFixedGothic = {"IPAGothic", "IPAPGothic", "Noto Sans Mono CJK JP", "VL Gothic"};

// The heaviest weight among the faces of `family` that are installed (Qt
// reports a weight it only simulates as the one asked for).
int HeaviestWeightOf(const QString& family) {
    int heaviest = 0;
    for (const QString& style : QFontDatabase::styles(family))
        heaviest = std::max(heaviest, QFontDatabase::weight(family, style));
    return heaviest;
}

}  // namespace

void InstallJapaneseFontSubstitutes() {
    for (const QString& face : {QStringLiteral("MS UI Gothic"), QStringLiteral("ＭＳ Ｐゴシック"),
                                QStringLiteral("MS PGothic")})
        QFont::insertSubstitutions(face, kProportionalGothic);
    for (const QString& face : {QStringLiteral("ＭＳ ゴシック"), QStringLiteral("MS Gothic")})
        QFont::insertSubstitutions(face, kFixedGothic);
}

QFont FontWithCellHeight(const QString& face, int cellHeight, int weight) {
    QFont font(face);
    font.setWeight(static_cast<QFont::Weight>(weight));
    int pixelSize = cellHeight;
    font.setPixelSize(pixelSize);
    // The cell of most fonts is a little taller than their em; shrink the em
    // until the cell fits, as the window system does for a positive height.
    while (pixelSize > 1 && QFontMetrics(font).height() > cellHeight) {
        font.setPixelSize(--pixelSize);
    }
    return font;
}

QFont MapTextFont() {
    // A Japanese desktop's system font has a 16-pixel cell; the map draws
    // it semi-bold (weight 600).
    QFont font = FontWithCellHeight(QStringLiteral("MS UI Gothic"), 16, QFont::DemiBold);
    // MS UI Gothic has no semi-bold face, nor has IPAPGothic: Windows then
    // thickens the regular one. FreeType does that only when bold is asked
    // for, so a face without a weight of 600 or more is asked for in bold.
    if (HeaviestWeightOf(QFontInfo(font).family()) < QFont::DemiBold) font.setWeight(QFont::Bold);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

}  // namespace mosswick
