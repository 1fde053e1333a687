// The yardstick for the start-up benchmark: a Qt program that shows one
// empty dialog and saves it as a PNG, the way `mosswick --screenshot` does.
//
//   minimal_dialog FILE            the empty dialog
//   minimal_dialog FILE --label    the same with one line of Japanese text,
//                                  so that fonts are read before the picture
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPixmap>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 2 && !(argc == 3 && std::strcmp(argv[2], "--label") == 0)) return 2;
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Mosswick"));
    dialog.setFixedSize(570, 328);
    if (argc == 3) {
        auto* label = new QLabel(QStringLiteral("パーティション情報"), &dialog);
        label->move(20, 20);
    }
    dialog.show();
    QApplication::processEvents();
    return dialog.grab().save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
}
