/*
 * Supplies the two closing steps of the update paths: an optional BMC reset, then the success
 * line.
 */
#include "update/update_steps.h"

#include "output/message_output.h"
#include "update/reset_and_wait.h"
#include "update/update_flags.h"

eReturnCodeTag ResetAfterUpdate(TResetAndWait& rReset) {
    return G_u8BMCNeedReboot == 1 ? rReset.DoPostUpdateReset() : RC_SUCCESS;
}

eReturnCodeTag ReportUpdateSuccess() {
    Print(REDIRECT_ERROR, "   Firmware Update Successfully\n");
    return RC_SUCCESS;
}
