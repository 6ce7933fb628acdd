/*
 * Prints the program's help. DisplayHelpMessage chooses by help type between fixed usage examples
 * and the rows of G_asHelpList whose type matches, and DisplayUtilityHeader prints the banner
 * through the output handler. Every help line goes out through Print on REDIRECT_HELP. The table
 * is read by walking rows until one with an empty text, so that terminating row must stay last.
 */
#include "app/help_text.h"

#include "app/options.h"
#include "output/message_output.h"

// Every row is of the normal type, so only a request for that type prints option lines; a row
// added before the final empty one joins the list, while a row after it is never reached.
const sHelpTextTag G_asHelpList[] = {
    {HELP_TYPE_NORMAL, "   -x, -X             Force eXecute BMC FW update process.\n"},
    {HELP_TYPE_NORMAL, "   -f, -force         Force reboot system or BMC without prompt user.\n"},
    {HELP_TYPE_NORMAL, "   -e=value           Specify entity ID of image.\n"},
    {HELP_TYPE_NORMAL, "   -o=value           Specify the Install Options. Optional.\n"},
    {HELP_TYPE_NORMAL, "                      If the entity is BMC:\n"},
    {HELP_TYPE_NORMAL, "                      0 - Do not preserve config (default).\n"},
    {HELP_TYPE_NORMAL, "                      1 - Preserve config.\n"},
    {HELP_TYPE_NORMAL, "                      If the entity is SYSTEM (BIOS):\n"},
    {HELP_TYPE_NORMAL, "                      0 - RBU (default).\n"},
    {HELP_TYPE_NORMAL, "                      1 - BMC direct update BIOS via SPI.\n"},
    {HELP_TYPE_NORMAL, "   -i=filename        Use the image file specified by filename.\n"},
    {HELP_TYPE_NORMAL, "   -uri=URI           Use remote image file specified by URI.\n"},
    {HELP_TYPE_NORMAL, "   -H=value           Specify remote host IP.\n"},
    {HELP_TYPE_NORMAL, "   -U=value           Specify remote host login name.\n"},
    {HELP_TYPE_NORMAL, "   -P=value           Specify remote host login password.\n"},
    {HELP_TYPE_NORMAL,
     "   -L=value           Specify lan(RMCP) or lanplus(RMCP+).  Default setting is lan.\n"},
    {HELP_TYPE_NORMAL, "   -C=value           Specify cipher suite value(only for lanplus).\n"},
    {HELP_TYPE_NORMAL, "   -R=value           Specify HTTP/TFTP/FTP connection retry count.\n"},
    {HELP_TYPE_NORMAL, "   -D=value           Specify firmware update delay time in second.\n"},
    {HELP_TYPE_NORMAL,
     "   -I=value           Specify HTTP/TFTP/FTP connection retry interval in second.\n"},
    {HELP_TYPE_NORMAL, "                      (must be a multiple of 5. ex. 5, 10, 15...)\n"},
    {HELP_TYPE_NORMAL, "   -debugmsg          Display debugging message.\n"},
    {HELP_TYPE_NORMAL, "   -version           Display version of this utility.\n"},
    {HELP_TYPE_NORMAL, "   -l, -log=filename  Log all messages to file specified by filename.\n"},
    {HELP_TYPE_NORMAL, "   -h, -help          Show command line options with descriptions.\n"},
    {HELP_TYPE_NORMAL, ""},
};

namespace {

/// The program's file name as its usage lines show it.
constexpr const char* kpchProgramName = "zerivod32";

/// Example addresses of the usage lines: a file server and the BMC on one private network.
constexpr const char* kpchUsageNetwork = "192.168.1.";
constexpr const char* kpchUsageServer = "192.168.1.100";
constexpr const char* kpchUsageBmc = "192.168.1.86";

// The example command lines are built from the program name and example addresses; the last
// example and the notes start their line with a newline instead of ending with one, so the output
// ends without a final newline.
void DisplayUsage() {
    Print(REDIRECT_HELP, "\n   [Usage]\n");
    Print(REDIRECT_HELP, "     ./%s -e=0 -i=./firmimg.ast2050.qrv\n", kpchProgramName);
    Print(REDIRECT_HELP,
          "     ./%s -e=4 -uri=http://%s/B12X-Lark.sdr.qrv -U=name -P=password -H=%s\n",
          kpchProgramName, kpchUsageServer, kpchUsageBmc);
    Print(REDIRECT_HELP, "     ./%s -e=0 -uri=tftp://%s/firmimg.ast2050.qrv\n", kpchProgramName,
          kpchUsageServer);
    Print(REDIRECT_HELP, "     ./%s -e=0 -uri=ftp://name:password@%s/firmimg.ast2050.qrv\n",
          kpchProgramName, kpchUsageServer);
    Print(REDIRECT_HELP, "     ./%s -e=0 -uri=http://%s/firmimg.ast2050.qrv", kpchProgramName,
          kpchUsageServer);
    Print(REDIRECT_HELP, "\n   Note: IP address with leading zero will be considered as octal.");
    // The BMC's last part, 86, in decimal, in octal (0126) and in hexadecimal (0x56).
    Print(REDIRECT_HELP, "\n   Example: %s86 = %s0126 = %s0x56", kpchUsageNetwork, kpchUsageNetwork,
          kpchUsageNetwork);
}

// Stops at the first row whose text is empty, so a blank help line cannot be written as an empty
// string; a type with no rows prints nothing.
void DisplayOptionList(int iHelpType) {
    for (const sHelpTextTag* psRow = G_asHelpList; psRow->achText[0]; ++psRow) {
        if (psRow->eType == iHelpType) {
            Print(REDIRECT_HELP, "%s", psRow->achText);
        }
    }
}

}  // namespace

void DisplayHelpMessage(int iHelpType) {
    // Only the usage and none types are handled here; every other value, including one without any
    // rows, goes to the filtered table.
    switch (iHelpType) {
        case HELP_TYPE_USAGE:
            DisplayUsage();
            break;
        case HELP_TYPE_NONE:
            break;
        default:
            DisplayOptionList(iHelpType);
            break;
    }
}

void DisplayUtilityHeader(bool bVersion) {
    // The banner needs the output handler; before it exists or after it is gone, nothing is
    // printed.
    if (!G_pOutputMessageHandle) {
        return;
    }
    if (bVersion) {
        G_pOutputMessageHandle->OutputUtilityHeaderVersion();
    } else {
        G_pOutputMessageHandle->OutputUtilityHeader();
    }
}
