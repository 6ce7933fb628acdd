#pragma once

#include "ipmi/transport/talk_to_bmc.h"

/// One line on standard error (and in the log) that says what kept the driver library from
/// opening and what to do about it: the library missing or not loading, an entry point missing,
/// no IPMI device node, or a node that exists but cannot be opened. Nothing for a refused
/// library, whose refusal was reported as it happened, nor for a failure without a cause.
void ReportKcsInitFailure(const sInitFailureTag& sFailure);
