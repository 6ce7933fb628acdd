#include "app/program_driver.h"

int main(int iArgc, char** ppchArgv) {
    return ExitStatus(RunProgram(iArgc, ppchArgv));
}
