#pragma once

#include "bmc/bmc_info.h"
#include "image/image_header.h"

/// The BMC's current versions beside the image's, as a small table (standard output and log).
void OutputFirmwareRevisions(const sBMCInformationTag* psBMC, const sImageHeaderTag* psImage);
