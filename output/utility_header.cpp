/*
 * Prints the program's banner at most once per handler. Both variants test and set the same flag,
 * so whichever runs first wins and the other stays silent.
 */
#include "output/message_output.h"

namespace {

constexpr const char* kpchMaker = "QRV";
constexpr const char* kpchProduct = "Firmware Update Utility";
constexpr const char* kpchVersion = "1.1.3";
constexpr const char* kpchRightsNotice = "   Copyright (C) QRV. All rights reserved.\n";

}  // namespace

void TOutputMessageHandle::OutputUtilityHeader() {
    if (m_bHeaderPrinted) {
        return;
    }
    m_bHeaderPrinted = true;
    RedirectMessage(REDIRECT_NORMAL, "\n   %s %s \n", kpchMaker, kpchProduct);
    // The version line goes by the debug route, so only the log or debug mode shows it.
    RedirectMessage(REDIRECT_DEBUG, "   Version %s\n", kpchVersion);
    RedirectMessage(REDIRECT_NORMAL, "%s", kpchRightsNotice);
}

void TOutputMessageHandle::OutputUtilityHeaderVersion() {
    if (m_bHeaderPrinted) {
        return;
    }
    m_bHeaderPrinted = true;
    RedirectMessage(REDIRECT_NORMAL, "\n   %s %s Version:  %s \n", kpchMaker, kpchProduct,
                    kpchVersion);
    RedirectMessage(REDIRECT_NORMAL, "%s", kpchRightsNotice);
}
