#include "bmc/revision_report.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "output/message_output.h"
#include "output/text_escape.h"

namespace {

/// Column widths of the table; a BMC with a bootloader needs room for a third row's version.
struct sRevisionLayoutTag {
    int aiWidths[4];
};
constexpr sRevisionLayoutTag ksWithBootloader = {{28, 22, 13, 13}};
constexpr sRevisionLayoutTag ksWithoutBootloader = {{34, 20, 10, 10}};

/// " name ", dots up to one short of the column, then a blank. The name is shown escaped; one
/// too long for the column is cut, before an escape rather than inside it, so that the other
/// columns stay where the heading put them.
std::string NameCell(const sBMCInformationTag* psBMC, int iWidth) {
    // Blank before and after the name, and the closing blank.
    const size_t uMaxName = static_cast<size_t>(iWidth) - 3;
    const size_t uNameLength = strnlen(psBMC->achDeviceName, sizeof psBMC->achDeviceName);
    std::string strName;
    for (size_t i = 0; i < uNameLength; ++i) {
        const std::string strShown = EscapeText(std::string_view(&psBMC->achDeviceName[i], 1));
        if (strName.size() + strShown.size() > uMaxName) {
            break;
        }
        strName += strShown;
    }
    std::string strCell = " " + strName + " ";
    while (strCell.size() < static_cast<size_t>(iWidth) - 1) {
        strCell += '.';
    }
    strCell += ' ';
    return strCell;
}

std::string Formatted(const char* pchFormat, unsigned int uA, unsigned int uB, unsigned int uC) {
    char achCell[32];
    snprintf(achCell, sizeof achCell, pchFormat, uA, uB, uC);
    return achCell;
}

std::string Version(uint8_t u8Major, uint8_t u8Minor) {
    return Formatted("%u.%u", u8Major, u8Minor, 0);
}

std::string Revision(uint8_t u8High, uint8_t u8Low) {
    // The revision is one 16-bit number sent as two bytes, high first.
    return std::to_string(u8High * 256u + u8Low);
}

std::string Bootloader(const uint8_t* pu8Version) {
    return Formatted("%X.%X.%X", pu8Version[0], pu8Version[1], pu8Version[2]);
}

}  // namespace

void OutputFirmwareRevisions(const sBMCInformationTag* psBMC, const sImageHeaderTag* psImage) {
    if (!psBMC || !psImage) {
        return;
    }
    const bool bBootloader = psBMC->u8BootloaderPresent != 0;
    const sRevisionLayoutTag& sLayout = bBootloader ? ksWithBootloader : ksWithoutBootloader;
    char achRowFormat[48];
    snprintf(achRowFormat, sizeof achRowFormat, "   %%-%ds%%-%ds%%-%ds%%-%ds\n",
             sLayout.aiWidths[0], sLayout.aiWidths[1], sLayout.aiWidths[2], sLayout.aiWidths[3]);

    Print(REDIRECT_NORMAL, "\n");
    Print(REDIRECT_NORMAL, achRowFormat, "Firmware Version", "", "Current", "Image");
    if (psBMC->u32DeviceType == BMC_DEVICE_TYPE) {
        Print(REDIRECT_NORMAL, achRowFormat, NameCell(psBMC, sLayout.aiWidths[0]).c_str(),
              "Firmware Version", Version(psBMC->u8MajorVersion, psBMC->u8MinorVersion).c_str(),
              Version(psImage->u8MajorVersion, psImage->u8MinorVersion).c_str());
        Print(REDIRECT_NORMAL, achRowFormat, "", "Firmware Revision",
              Revision(psBMC->u8RevisionHigh, psBMC->u8RevisionLow).c_str(),
              Revision(psImage->u8RevisionHigh, psImage->u8RevisionLow).c_str());
        if (bBootloader) {
            // Only the low byte of the image's flag says whether it carries a bootloader.
            const bool bImageBootloader = (psImage->u32BootloaderPresent & 0xFF) != 0;
            Print(REDIRECT_NORMAL, achRowFormat, "", "Bootloader version",
                  Bootloader(psBMC->au8BootloaderVersion).c_str(),
                  bImageBootloader ? Bootloader(psImage->au8BootloaderVersion).c_str() : " N/A");
        }
    }
    Print(REDIRECT_NORMAL, "\n");
}
