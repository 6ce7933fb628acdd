// What every fuzz target of the program shares: the handlers set up and torn down around each
// input as a run does it, a clock that never waits, output that goes nowhere, a scratch directory.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/config_file.h"
#include "app/program_driver.h"
#include "fuzz_input.h"
#include "output/message_output.h"
#include "platform/clock.h"
#include "update/firmware_update.h"

/// A clock at a fixed time that moves only by the pauses asked for, which take no time: every
/// retry and wait runs at once, and the same input always sees the same times.
class TFuzzClock : public TClock {
  public:
    time_t Now() override { return static_cast<time_t>(1700000000 + m_u64SleptMs / 1000); }
    void SleepMs(unsigned int uMilliseconds) override { m_u64SleptMs += uMilliseconds; }

  private:
    uint64_t m_u64SleptMs = 0;
};

/// /dev/null, opened once for the whole fuzzing session; mode "w" or "r".
inline FILE* NullStream(const char* pchMode) {
    static FILE* const s_pWrite = fopen("/dev/null", "w");
    static FILE* const s_pRead = fopen("/dev/null", "r");
    FILE* pStream = pchMode[0] == 'r' ? s_pRead : s_pWrite;
    FuzzRequire(pStream != nullptr, "/dev/null opens");
    return pStream;
}

/// A directory of this fuzzing process for the files a target must let the program write (under
/// $TMPDIR, else /tmp); removed with everything in it when the process exits normally.
inline const std::string& ScratchDirectory() {
    static const std::string s_strPath = [] {
        const char* pchBase = getenv("TMPDIR");
        std::string strTemplate =
            std::string(pchBase && pchBase[0] ? pchBase : "/tmp") + "/zerivod-fuzz-XXXXXX";
        FuzzRequire(mkdtemp(strTemplate.data()) != nullptr, "a scratch directory can be made");
        return strTemplate;
    }();
    // Registered after the path's own destructor, so that it runs first, while the path lives.
    static const int s_iRemoval = atexit([] { std::filesystem::remove_all(ScratchDirectory()); });
    (void)s_iRemoval;
    return s_strPath;
}

/// The whole content of a file, "" when there is none; the file is removed.
inline std::string TakeFile(const std::string& strPath) {
    std::ifstream sFile(strPath, std::ios::binary);
    std::stringstream strText;
    strText << sFile.rdbuf();
    sFile.close();
    unlink(strPath.c_str());
    return strText.str();
}

/// What a FILE* stream receives, collected in memory.
class TMemoryStream {
  public:
    TMemoryStream() : m_pStream(open_memstream(&m_pchBuffer, &m_uSize)) {
        FuzzRequire(m_pStream != nullptr, "a memory stream opens");
    }
    ~TMemoryStream() {
        fclose(m_pStream);
        free(m_pchBuffer);
    }
    TMemoryStream(const TMemoryStream&) = delete;
    TMemoryStream& operator=(const TMemoryStream&) = delete;

    FILE* Stream() { return m_pStream; }
    std::string Text() {
        fflush(m_pStream);
        return std::string(m_pchBuffer ? m_pchBuffer : "", m_uSize);
    }

  private:
    FILE* m_pStream;
    char* m_pchBuffer = nullptr;
    size_t m_uSize = 0;
};

/// The message handler and the settings as the program makes them at start-up, for one input:
/// program-wide flags reset before and after, as the unit fixtures do, so that no input leaves
/// anything behind for the next. Output goes to /dev/null unless the target redirects it or
/// ZERIVOD_FUZZ_SHOW is set.
class TFuzzProgram {
  public:
    explicit TFuzzProgram(int iOutputMode = OUTPUT_MODE_NORMAL) {
        ResetProgramFlags();
        SetClock(&m_Clock);
        FuzzRequire(OutputConstructor() == 0, "the message handler is made");
        // ZERIVOD_FUZZ_SHOW=1 shows the program's output, for replaying a crash by hand.
        const bool bShow = getenv("ZERIVOD_FUZZ_SHOW") != nullptr;
        G_pOutputMessageHandle->SetStreams(bShow ? stdout : NullStream("w"),
                                           bShow ? stderr : NullStream("w"), NullStream("r"));
        G_pOutputMessageHandle->SetOutputMode(iOutputMode);
        FuzzRequire(ConfigConstructor() == 0, "the settings are made");
        HandDownSettings(*Settings(), G_pFirmwareUpdate);
    }
    ~TFuzzProgram() {
        ConfigDestructor();
        OutputDestructor();
        SetClock(nullptr);
        ResetProgramFlags();
    }
    TFuzzProgram(const TFuzzProgram&) = delete;
    TFuzzProgram& operator=(const TFuzzProgram&) = delete;

    sProgramSettingsTag* Settings() { return G_pConfigHandle->GetSettings(); }

  private:
    TFuzzClock m_Clock;
};
