#pragma once

#include <span>

#include "output/return_codes.h"

/// One step of an update path: a member of the path's class that returns the step's result.
template <typename TPath>
struct sUpdateStepTag {
    eReturnCodeTag (TPath::*pfnRun)();
};

/// Runs the steps in order while each succeeds; the first failure's code is the result.
template <typename TPath>
eReturnCodeTag RunUpdateSteps(TPath& rPath, std::span<const sUpdateStepTag<TPath>> asSteps) {
    for (const sUpdateStepTag<TPath>& sStep : asSteps) {
        const eReturnCodeTag rc = (rPath.*sStep.pfnRun)();
        if (rc != RC_SUCCESS) {
            return rc;
        }
    }
    return RC_SUCCESS;
}

class TResetAndWait;

/// The step both paths end with before the success line: when asked for (-f or a yes), restore
/// defaults where needed and reset the BMC.
eReturnCodeTag ResetAfterUpdate(TResetAndWait& rReset);
/// The line that ends a good update.
eReturnCodeTag ReportUpdateSuccess();
