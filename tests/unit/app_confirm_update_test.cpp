/*
 * Tests for the step that confirms an update and for program-wide helpers. They cover
 * ConfirmUpdate's questions and the reset flag per entity, the image file name list, the making
 * and clearing of the global handlers, and the mapping of final codes to exit statuses. The
 * confirmation cases feed answers through a replaced input stream. They compare only the
 * standard-error text each case adds.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/config_file.h"
#include "app/options.h"
#include "app/program_driver.h"
#include "bmc/bmc_handle.h"
#include "fakes/program_fixture.h"
#include "image/image_file_handle.h"
#include "ipmi/transport/lan_target.h"
#include "output/message_output.h"
#include "update/firmware_update.h"
#include "update/update_flags.h"
#include "usbmedia/write_firmware.h"

namespace {

class ConfirmUpdateStep : public TProgramFixture {};

TEST_F(ConfirmUpdateStep, QuestionsAndTheResetFlagPerEntity) {
    const std::string strResetQuestion =
        "\n   After firmware update, BMC need to be reset so firmware can take effect.\n"
        "   Do you want to reset BMC (Y/N) ?";
    const std::string strDefaultQuestion =
        "\n   Restore to default and reset BMC are necessary after doing\n"
        "   customer default firmware update to make new default value take effect.\n"
        "   Do you want to restore to defule and reset BMC (Y/N) ?";
    const std::string strBiosQuestion =
        "\n   BIOS firmware update will reboot system after uploading image.\n"
        "   Are you sure to continue BIOS firmware update (Y/N) ? ";
    // Whatever the flag held before the questions; the BIOS question leaves it as it was.
    constexpr int32_t kiBefore = 7;
    // Entities 0 and 3 ask the reset question and entity 5 the restore-to-default question; the
    // answer sets G_u8BMCNeedReboot to 1 or 0. Entity 1 asks about BIOS: yes goes on with the flag
    // untouched, while no or end of input cancels. With the force flag nothing is asked, and the
    // flag becomes 1 for each entity tried.
    const struct {
        uint8_t u8Entity;
        bool bForce;
        std::string strInput;
        eConfirmResultTag eResult;
        int32_t iNeedReboot;
        std::string strErr;
    } asCases[] = {
        {0, false, "y\n", CONFIRM_GO_ON, 1, strResetQuestion},
        {0, false, "n\n", CONFIRM_GO_ON, 0, strResetQuestion},
        {3, false, "Y\n", CONFIRM_GO_ON, 1, strResetQuestion},
        {5, false, "y\n", CONFIRM_GO_ON, 1, strDefaultQuestion},
        {5, false, "N\n", CONFIRM_GO_ON, 0, strDefaultQuestion},
        {1, false, "y\n", CONFIRM_GO_ON, kiBefore, strBiosQuestion},
        {1, false, "n\n", CONFIRM_CANCELED, kiBefore,
         strBiosQuestion + "\n   BIOS firmware update canceled\n"},
        // No one at the keyboard: the BIOS update does not start.
        {1, false, "", CONFIRM_CANCELED, kiBefore,
         strBiosQuestion + "\n   BIOS firmware update canceled\n"},
        {0, true, "", CONFIRM_GO_ON, 1, ""},
        {1, true, "", CONFIRM_GO_ON, 1, ""},
        {5, true, "", CONFIRM_GO_ON, 1, ""},
    };
    for (const auto& sCase : asCases) {
        std::string strInput = sCase.strInput;
        // fmemopen may refuse a buffer of size zero, so an empty answer uses /dev/null, which
        // gives end of input at once.
        FILE* pIn = strInput.empty() ? fopen("/dev/null", "r")
                                     : fmemopen(strInput.data(), strInput.size(), "r");
        ASSERT_NE(pIn, nullptr);
        G_pOutputMessageHandle->SetStreams(nullptr, nullptr, pIn);
        ResetProgramFlags();
        G_ForceUpdateFlag = sCase.bForce ? 1 : 0;
        // A value no question writes, so a case that leaves the flag alone shows as such.
        G_u8BMCNeedReboot = kiBefore;
        Settings()->u8EntityID = sCase.u8Entity;
        Settings()->u8CipherValue = 3;
        // Err() holds everything written so far, so only the text added during this case is
        // compared.
        const size_t uBefore = Err().size();
        EXPECT_EQ(ConfirmUpdate(Settings()), sCase.eResult) << +sCase.u8Entity << sCase.strInput;
        EXPECT_EQ(G_u8BMCNeedReboot, sCase.iNeedReboot) << +sCase.u8Entity << sCase.strInput;
        EXPECT_EQ(Err().substr(uBefore), sCase.strErr) << +sCase.u8Entity << sCase.strInput;
        // Whatever the answer, ConfirmUpdate copies the entity and the cipher from the settings
        // into their globals.
        EXPECT_EQ(G_u8EntityID, sCase.u8Entity);
        EXPECT_EQ(G_u8CipherValue, 3);
        fclose(pIn);
    }
    EXPECT_EQ(Out(), "");
}

TEST(ImageFileNameList, OneZeroedEntryFreedAndCleared) {
    char** ppchList = nullptr;
    ASSERT_EQ(CreateFwImageFilenameList(&ppchList), 0);
    ASSERT_NE(ppchList, nullptr);
    // The list is made with one entry of 256 zero bytes. Deleting it clears the caller's pointer,
    // so the second delete finds null.
    EXPECT_EQ(std::string(ppchList[0], 256), std::string(256, '\0'));
    DeleteFwImageFilenameList(&ppchList);
    EXPECT_EQ(ppchList, nullptr);
    DeleteFwImageFilenameList(&ppchList);  // a second delete is harmless
}

TEST(ProgramHandlers, MadeInFullAndAllClearedAfterwards) {
    ASSERT_EQ(MainConstructor(), 0);
    EXPECT_NE(G_pOutputMessageHandle, nullptr);
    EXPECT_NE(G_pConfigHandle, nullptr);
    EXPECT_NE(G_pBMCHandle, nullptr);
    EXPECT_NE(G_pImageFileHandle, nullptr);
    EXPECT_NE(G_pWriteFirmware, nullptr);
    ASSERT_NE(G_pFirmwareUpdate, nullptr);
    // Before any option is parsed, the LAN interface name is "lan".
    EXPECT_STREQ(GetLanInterface(), "lan");
    MainDestructor();
    EXPECT_EQ(G_pOutputMessageHandle, nullptr);
    EXPECT_EQ(G_pConfigHandle, nullptr);
    EXPECT_EQ(G_pBMCHandle, nullptr);
    EXPECT_EQ(G_pImageFileHandle, nullptr);
    EXPECT_EQ(G_pWriteFirmware, nullptr);
    EXPECT_EQ(G_pFirmwareUpdate, nullptr);
}

TEST(ExitStatus, IsTheLowByteButNeverZeroForAFailure) {
    // A combined failure code keeps a status of its own. A transport limit alone, or both limits
    // together, gives 1.
    const struct {
        int iFinalCode;
        int iStatus;
    } asCases[] = {
        {RC_SUCCESS, 0},
        {RC_FAILED, 1},
        {RC_ASSIGN_URI_FAILED + RC_RETRY_LIMIT, 37},
        {RC_GET_FW_VERSION_FAILED + RC_TIMEOUT_LIMIT, 28},
        // A raw transport result that reached the end unmapped.
        {RC_RETRY_LIMIT, 1},
        {RC_TIMEOUT_LIMIT, 1},
        {RC_RETRY_LIMIT + RC_TIMEOUT_LIMIT, 1},
    };
    for (const auto& sCase : asCases) {
        EXPECT_EQ(ExitStatus(sCase.iFinalCode), sCase.iStatus) << sCase.iFinalCode;
    }
}

}  // namespace
