/*
 * Prepares the process state, runs the program and maps its result to the exit status.
 */
#include "app/program_driver.h"
#include "platform/process_state.h"

int main(int iArgc, char** ppchArgv) {
    TakeOverProcessState();
    return ExitStatus(RunProgram(iArgc, ppchArgv));
}
