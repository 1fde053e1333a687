// The yardstick for the start-up benchmark: a Qt program that shows one
// empty dialog and saves it as a PNG, the way `mosswick --screenshot` does.
#include <QApplication>
#include <QDialog>
#include <QPixmap>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Mosswick"));
    dialog.setFixedSize(570, 328);
    dialog.show();
    QApplication::processEvents();
    return dialog.grab().save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
}
