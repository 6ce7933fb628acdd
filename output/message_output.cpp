/*
 * Formats every message into one shared heap buffer and sends it to standard output, standard
 * error and the log file according to its redirect mode. RedirectMessage and the global Print both
 * funnel into RedirectMessageV, which skips unwanted debug text, formats, and hands the result to
 * WriteRouted. WriteRouted then writes each destination through WriteString, which flushes at
 * once. Because the buffer is shared, each message is fully written before the next is formatted.
 * Print does nothing until OutputConstructor has made the handler, and OutputDestructor closes the
 * log with it.
 */
#include "output/message_output.h"

#include <cstdlib>
#include <cstring>
#include <new>

TOutputMessageHandle::TOutputMessageHandle()
    : m_pchMessageBuffer(new (std::nothrow) char[MESSAGE_BUFFER_SIZE]) {
    if (m_pchMessageBuffer) {
        m_pchMessageBuffer[0] = '\0';
    }
}

TOutputMessageHandle::~TOutputMessageHandle() {
    CloseLogFile();
    delete[] m_pchMessageBuffer;
}

void TOutputMessageHandle::RedirectMessage(int iMode, const char* pchFormat, ...) {
    va_list pArgs;
    va_start(pArgs, pchFormat);
    RedirectMessageV(iMode, pchFormat, pArgs);
    va_end(pArgs);
}

void TOutputMessageHandle::RedirectMessageV(int iMode, const char* pchFormat, va_list pArgs) {
    if (!m_pchMessageBuffer || !pchFormat) {
        return;
    }
    // Debug text (every request's trace, a line per byte) is most of what the program formats;
    // without the debug mode or a log file it goes nowhere, so it is not formatted.
    if (iMode == REDIRECT_DEBUG && !DebugTextWanted()) {
        return;
    }
    // vsnprintf cuts an over-long message at the buffer's end instead of writing past it.
    vsnprintf(m_pchMessageBuffer, MESSAGE_BUFFER_SIZE, pchFormat, pArgs);
    WriteRouted(iMode, m_pchMessageBuffer);
}

void TOutputMessageHandle::WriteRouted(int iMode, const char* pchText) {
    switch (iMode) {
        case REDIRECT_NORMAL:
        case REDIRECT_HELP:
            WriteString(m_pOut, pchText);
            WriteString(m_pLogFile, pchText);
            break;
        case REDIRECT_ERROR:
            WriteString(m_pErr, pchText);
            WriteString(m_pLogFile, pchText);
            break;
        case REDIRECT_DEBUG:
            // Debug text reaches standard output only in mode 5 (OUTPUT_MODE_DEBUG), while the log
            // gets it in any mode.
            if (m_iOutputMode == OUTPUT_MODE_DEBUG) {
                WriteString(m_pOut, pchText);
            }
            WriteString(m_pLogFile, pchText);
            break;
        case REDIRECT_PROGRESS:
        case REDIRECT_PERCENT:
            WriteString(m_pOut, pchText);
            break;
        // REDIRECT_DROP and any unknown mode end here: the text was formatted but is written
        // nowhere.
        default:
            break;
    }
}

void TOutputMessageHandle::WriteString(FILE* pStream, const char* pchText) {
    if (pStream && pchText) {
        fputs(pchText, pStream);
        fflush(pStream);
    }
}

void TOutputMessageHandle::SetOutputMode(int iMode) {
    // Values above 9 are ignored and the previous mode stays, but negative values are stored.
    if (iMode <= 9) {
        m_iOutputMode = iMode;
    }
}

void TOutputMessageHandle::ClearOneLine(int iMode) {
    // "%79s" with an empty argument pads to 79 blanks, overwriting what is on the line before the
    // cursor returns to its start.
    RedirectMessage(iMode, "\r%79s\r", "");
}

void TOutputMessageHandle::BeautifyDelayPrintout(int iCounter, const char* pchText) {
    static const char kachFrames[4] = {'-', '/', '|', '\\'};
    if (iCounter <= 0) {
        ClearOneLine(REDIRECT_PROGRESS);
        return;
    }
    // The frame is the counter modulo 4, so counting down from SPINNER_START (32767 % 4 = 3) shows
    // '\\', '|', '/', '-' in turn.
    RedirectMessage(REDIRECT_PROGRESS, "\r %s %c", pchText, kachFrames[iCounter % 4]);
}

void TOutputMessageHandle::CloseLogFile() {
    if (m_pLogFile) {
        fflush(m_pLogFile);
        fclose(m_pLogFile);
        // Clearing the pointer makes a second close harmless and stops DebugTextWanted from
        // counting the log.
        m_pLogFile = nullptr;
    }
}

void TOutputMessageHandle::SetStreams(FILE* pOut, FILE* pErr, FILE* pIn) {
    if (pOut) {
        m_pOut = pOut;
    }
    if (pErr) {
        m_pErr = pErr;
    }
    if (pIn) {
        m_pIn = pIn;
    }
}

TOutputMessageHandle* G_pOutputMessageHandle = nullptr;

int OutputConstructor() {
    // Returns 1 when the handler could not be allocated, leaving the global null.
    G_pOutputMessageHandle = new (std::nothrow) TOutputMessageHandle();
    return G_pOutputMessageHandle ? 0 : 1;
}

void OutputDestructor() {
    delete G_pOutputMessageHandle;
    G_pOutputMessageHandle = nullptr;
}

void Print(int iMode, const char* pchFormat, ...) {
    // Before OutputConstructor or after OutputDestructor, messages vanish silently.
    if (!G_pOutputMessageHandle) {
        return;
    }
    va_list pArgs;
    va_start(pArgs, pchFormat);
    G_pOutputMessageHandle->RedirectMessageV(iMode, pchFormat, pArgs);
    va_end(pArgs);
}
