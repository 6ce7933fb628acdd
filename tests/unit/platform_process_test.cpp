#include <gtest/gtest.h>

#include "platform/process.h"

namespace {

int RunShell(const std::string& strScript, std::string* pstrOutput, eStderrModeTag eStderr,
             const std::vector<std::string>& astrEnv = {}) {
    return GetProcessRunner().RunCaptured({"/bin/sh", "-c", strScript}, astrEnv, eStderr,
                                          pstrOutput);
}

TEST(ProcessRunner, CapturesStandardOutputAndExitStatus) {
    std::string strOutput;
    EXPECT_EQ(RunShell("printf 'a b\\n'; exit 3", &strOutput, STDERR_DISCARD), 3);
    EXPECT_EQ(strOutput, "a b\n");
}

TEST(ProcessRunner, JoinsStandardErrorOnlyWhenAsked) {
    std::string strOutput;
    RunShell("echo out; echo err >&2", &strOutput, STDERR_TO_OUTPUT);
    EXPECT_EQ(strOutput, "out\nerr\n");
    RunShell("echo out; echo err >&2", &strOutput, STDERR_DISCARD);
    EXPECT_EQ(strOutput, "out\n");
}

TEST(ProcessRunner, ArgumentsReachTheProgramVerbatimWithoutAShell) {
    std::string strOutput;
    const std::string strHostile = "a;touch /tmp/never-made-$$;#";
    EXPECT_EQ(GetProcessRunner().RunCaptured({"printf", "%s", strHostile}, {}, STDERR_DISCARD,
                                             &strOutput),
              0);
    EXPECT_EQ(strOutput, strHostile);
}

TEST(ProcessRunner, ExtraEnvironmentReachesTheProgram) {
    std::string strOutput;
    RunShell("printf %s \"$ZV_TEST_VALUE\"", &strOutput, STDERR_DISCARD, {"ZV_TEST_VALUE=se cret"});
    EXPECT_EQ(strOutput, "se cret");
}

TEST(ProcessRunner, MissingProgramIsNotStarted) {
    std::string strOutput = "stale";
    EXPECT_EQ(
        GetProcessRunner().RunCaptured({"/nonexistent/zv-tool"}, {}, STDERR_DISCARD, &strOutput),
        PROCESS_NOT_STARTED);
    EXPECT_EQ(GetProcessRunner().Run({"/nonexistent/zv-tool"}), PROCESS_NOT_STARTED);
    EXPECT_EQ(GetProcessRunner().Run({}), PROCESS_NOT_STARTED);
}

TEST(ProcessRunner, KilledProgramReportsTheSignal) {
    EXPECT_EQ(GetProcessRunner().Run({"/bin/sh", "-c", "kill -9 $$"}), 128 + 9);
}

}  // namespace
