#include "app/program_driver.h"

int main(int iArgc, char** ppchArgv) {
    return RunProgram(iArgc, ppchArgv);
}
