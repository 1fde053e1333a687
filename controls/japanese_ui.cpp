#include "controls/japanese_ui.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QToolTip>
#include <QTranslator>

#include "controls/dialog_font.h"
#include "controls/fonts.h"
#include "resources/dialog_templates.h"

namespace mosswick {

QFont ApplicationFont() {
    QFont font = TemplateFont(resources::kMainDialog);
    font.setWeight(QFont::Normal);
    return font;
}

bool InstallQtJapaneseTranslations() {
    // Owned by the application, which keeps it for the rest of the run.
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qtbase_ja"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

void SetUpJapaneseUi() {
    InstallJapaneseFontSubstitutes();
    const QFont font = ApplicationFont();
    QApplication::setFont(font);
    // Desktop themes may name fonts of their own for these classes.
    QApplication::setFont(font, "QMenu");
    QApplication::setFont(font, "QMessageBox");
    QToolTip::setFont(font);
    InstallQtJapaneseTranslations();
}

}  // namespace mosswick
