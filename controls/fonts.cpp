#include "controls/fonts.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QStringList>

#include <algorithm>
#include <optional>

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

QString InstalledFace(const QString& face) {
    // The list Qt read from fontconfig answers for most faces, in the
    // family's own spelling (Qt keeps substitutes in lower case); Qt's own
    // check also knows aliases such as localised names, through fontconfig.
    const QStringList installed = QFontDatabase::families();
    const auto installedAs = [&installed](const QString& family) -> std::optional<QString> {
        for (const QString& name : installed)
            if (name.compare(family, Qt::CaseInsensitive) == 0) return name;
        if (QFontDatabase::hasFamily(family)) return family;
        return std::nullopt;
    };
    if (const auto name = installedAs(face)) return *name;
    for (const QString& substitute : QFont::substitutes(face))
        if (const auto name = installedAs(substitute)) return *name;
    return face;
}

void InstallJapaneseFontSubstitutes() {
    for (const QString& face : {QStringLiteral("MS UI Gothic"), QStringLiteral("ＭＳ Ｐゴシック"),
                                QStringLiteral("MS PGothic")})
        QFont::insertSubstitutions(face, kProportionalGothic);
    for (const QString& face : {QStringLiteral("ＭＳ ゴシック"), QStringLiteral("MS Gothic")})
        QFont::insertSubstitutions(face, kFixedGothic);
}

QFont FontWithCellHeight(const QString& face, int cellHeight, int weight) {
    QFont font(InstalledFace(face));
    font.setWeight(static_cast<QFont::Weight>(weight));
    // Set before the sizes are tried, so that the face loaded for the last
    // size is the one the text is drawn with.
    font.setStyleStrategy(QFont::PreferAntialias);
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
    // it semi-bold (weight 600). MS UI Gothic has no semi-bold face, nor
    // has IPAPGothic: Windows then thickens the regular one. FreeType does
    // that only when bold is asked for, so a face without a weight of 600
    // or more is asked for in bold. The weight is settled first, so that
    // the face loaded for the last size tried is the one the map draws with.
    const QString family = InstalledFace(QStringLiteral("MS UI Gothic"));
    const int weight = HeaviestWeightOf(family) < QFont::DemiBold ? QFont::Bold : QFont::DemiBold;
    return FontWithCellHeight(family, 16, weight);
}

}  // namespace mosswick
