// The installed family a face maps to: the one Qt itself would draw with,
// found without Qt's search through fontconfig's fallback lists.
#include <gtest/gtest.h>

#include <QFontInfo>

#include "controls/fonts.h"

namespace mosswick {
namespace {

TEST(InstalledFaceTest, IsTheFamilyQtDrawsTheFaceWith) {
    struct Case {
        const char* face;
        const char* family;
    };
    for (const Case& c : {Case{"MS UI Gothic", "IPAPGothic"}, Case{"ＭＳ Ｐゴシック", "IPAPGothic"},
                          Case{"ＭＳ ゴシック", "IPAGothic"}, Case{"MS Gothic", "IPAGothic"},
                          Case{"IPAPGothic", "IPAPGothic"}}) {
        const QString face = QString::fromUtf8(c.face);
        SCOPED_TRACE(c.face);
        EXPECT_EQ(InstalledFace(face), QString::fromUtf8(c.family));
        EXPECT_EQ(QFontInfo(QFont(face)).family(), QString::fromUtf8(c.family));
    }
}

TEST(InstalledFaceTest, LeavesAFaceWithoutInstalledSubstituteToQt) {
    const QString absent = QStringLiteral("Mosswick No Such Face");
    EXPECT_EQ(InstalledFace(absent), absent);
    QFont::insertSubstitution(absent, QStringLiteral("Mosswick No Such Substitute"));
    EXPECT_EQ(InstalledFace(absent), absent);
    QFont::removeSubstitutions(absent);
}

}  // namespace
}  // namespace mosswick
