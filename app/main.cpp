#include "app/corvane_app.h"

int main(int argc, char** argv) {
    mosswick::CCorvaneApp theApp;
    return theApp.InitInstance(argc, argv);
}
