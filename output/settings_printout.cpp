#include "output/message_output.h"

void TOutputMessageHandle::OutuptUtilityConfiguration(
    const std::vector<sConfigurationLineTag>& asLines) {
    // 33 is the longest label, so the "=" signs line up.
    for (const sConfigurationLineTag& sLine : asLines) {
        RedirectMessage(REDIRECT_DEBUG, "   %-33s = %s \n", sLine.pchLabel, sLine.strValue.c_str());
    }
}
