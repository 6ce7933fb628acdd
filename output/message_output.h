#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "output/return_codes.h"

/// One line of the settings printout: what the setting is, and its value as shown.
struct sConfigurationLineTag {
    const char* pchLabel;
    std::string strValue;
};

/// Routing of one message.
enum eRedirectModeTag : int {
    REDIRECT_DROP = 0,      ///< formatted and dropped
    REDIRECT_NORMAL = 1,    ///< standard output and log
    REDIRECT_ERROR = 2,     ///< standard error and log
    REDIRECT_DEBUG = 3,     ///< log, plus standard output in debug mode
    REDIRECT_HELP = 4,      ///< standard output and log
    REDIRECT_PROGRESS = 5,  ///< standard output only (lines redrawn with "\r")
    REDIRECT_PERCENT = 6,   ///< standard output only (copy and update percentages)
};

/// Output mode of the whole run.
enum eOutputModeTag : int {
    OUTPUT_MODE_NORMAL = 0,
    OUTPUT_MODE_DEBUG = 5,
};

/// The progress spinner's counter starts here and counts down with each frame.
constexpr int SPINNER_START = 32767;

/// Size of the message buffer; a longer formatted message is cut to fit.
constexpr size_t MESSAGE_BUFFER_SIZE = 320;

/// Every text the program shows goes through here: routing by mode, the log
/// file, the header, prompts, progress marks and the final return-code line.
class TOutputMessageHandle {
  public:
    TOutputMessageHandle();
    ~TOutputMessageHandle();
    TOutputMessageHandle(const TOutputMessageHandle&) = delete;
    TOutputMessageHandle& operator=(const TOutputMessageHandle&) = delete;

    /// Formats printf-style into the message buffer and writes it as the mode says.
    void RedirectMessage(int iMode, const char* pchFormat, ...)
        __attribute__((format(printf, 3, 4)));
    /// va_list form of RedirectMessage.
    void RedirectMessageV(int iMode, const char* pchFormat, va_list pArgs);
    /// Writes the text to the stream (if any) and flushes it at once.
    void WriteString(FILE* pStream, const char* pchText);

    /// Stores the mode if it is 9 or less.
    void SetOutputMode(int iMode);
    int GetOutputMode() const { return m_iOutputMode; }

    /// The text of the first return-code table row with this code, or "".
    const char* GetReturnCodeMessage(int iCode) const;
    /// The final return-code line(s); nothing for 0.
    void OutputReturnCode(int iCode);
    /// The settings printout (debug routing), values aligned. [sic: the name is the program's own]
    void OutuptUtilityConfiguration(const std::vector<sConfigurationLineTag>& asLines);
    /// The utility header, printed at most once per run.
    void OutputUtilityHeader();
    /// The utility header with the version in its first line, at most once per run.
    void OutputUtilityHeaderVersion();
    /// "\r", 79 blanks, "\r" in the given mode.
    void ClearOneLine(int iMode);
    /// One frame of the progress spinner; a counter of 0 or less clears the line.
    void BeautifyDelayPrintout(int iCounter, const char* pchText);
    /// Yes/no question: 0 for Yes, 1 for No.
    int PromptUser(int iMode, const char* pchPrompt);
    /// Asks for a password on the terminal the input comes from, without showing what is typed
    /// and never in the log (ReadSecretLine); an eSecretInputTag.
    int PromptSecret(const char* pchPrompt, char* pchSecret, size_t uSize);
    /// Creates the log file and writes the command line into it; 0, or 4.
    int OpenLogFile(const char* pchPath, int iArgc, char** ppchArgv);
    /// Flushes and closes the log file if one is open.
    void CloseLogFile();

    /// Redirects the standard streams (tests); null keeps the current one.
    void SetStreams(FILE* pOut, FILE* pErr, FILE* pIn);
    bool IsLogFileOpen() const { return m_pLogFile != nullptr; }
    /// True when debug text reaches anything: the debug mode or a log file.
    bool DebugTextWanted() const {
        return m_iOutputMode == OUTPUT_MODE_DEBUG || m_pLogFile != nullptr;
    }

  private:
    void WriteRouted(int iMode, const char* pchText);

    FILE* m_pLogFile = nullptr;
    char* m_pchMessageBuffer = nullptr;
    int m_iOutputMode = OUTPUT_MODE_NORMAL;
    bool m_bHeaderPrinted = false;
    FILE* m_pOut = stdout;
    FILE* m_pErr = stderr;
    FILE* m_pIn = stdin;
};

/// The message handler; null before OutputConstructor and after OutputDestructor.
extern TOutputMessageHandle* G_pOutputMessageHandle;

/// Creates G_pOutputMessageHandle; 0, or 1 when it could not be made.
int OutputConstructor();
/// Destroys G_pOutputMessageHandle (closing the log file) and clears it.
void OutputDestructor();

/// Shorthand for G_pOutputMessageHandle->RedirectMessage; does nothing without a handler.
void Print(int iMode, const char* pchFormat, ...) __attribute__((format(printf, 2, 3)));
