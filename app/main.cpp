/*
 * Hands the command line to the application and returns its exit code.
 */
#include "app/mosswick_app.h"

int main(int argc, char** argv) {
    mosswick::MosswickApp theApp;
    return theApp.InitInstance(argc, argv);
}
