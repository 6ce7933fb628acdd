#pragma once

#include "app/program_settings.h"

struct sImageHeaderTag;

/// Entries of the image file name list: one image is updated per run.
constexpr int IMAGE_FILE_LIST_ENTRIES = 1;

/// Puts every layer's program-wide flags and values back to their program-start state.
void ResetProgramFlags();
/// Creates the handlers in start-up order; 0, or 1 when one could not be made.
int MainConstructor();
/// Destroys the handlers in tear-down order, the message handler (and log file) last.
void MainDestructor();
/// Named steps of start-up and tear-down with nothing to do; 0.
int CheckFlagsConstructor();
int CheckFlagsDestructor();

/// Makes the image file name list (one zero-filled entry); 0, or 3 when memory runs out.
int CreateFwImageFilenameList(char*** pppchImageFileNames);
/// Frees the list and clears the pointer; harmless on a null list.
void DeleteFwImageFilenameList(char*** pppchImageFileNames);

/// Outcome of the questions asked before an update.
enum eConfirmResultTag : int {
    CONFIRM_GO_ON = 0,     ///< update; G_u8BMCNeedReboot says whether to reset afterwards
    CONFIRM_CANCELED = 1,  ///< the user declined a BIOS update
};

/// Copies the entity and cipher into their globals and, unless -f was given,
/// asks whether to reset the BMC afterwards (or whether to go on with a BIOS update).
eConfirmResultTag ConfirmUpdate(const sProgramSettingsTag* psSettings);

/// Runs the update path chosen by the command line for the BMC that was found.
int RunFirmwareUpdate(char** ppchImageFileNames, int iImageFileCount,
                      const sImageHeaderTag* psEmptyImageHeader);

/// The whole run of the program; returns the final return code (the exit status is its low byte).
int RunProgram(int iArgc, char** ppchArgv);

/// The exit status of a final return code: its low byte, except that a failure whose low byte is
/// 0 (a bare 256 or 512) exits with 1, so that no failure ever reads as success to the caller.
int ExitStatus(int iFinalCode);
