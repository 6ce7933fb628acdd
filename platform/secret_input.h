#pragma once

#include <cstddef>

/// How asking for a secret on the terminal ended.
enum eSecretInputTag {
    SECRET_NO_TERMINAL = 0,  ///< the input is no terminal: nobody was asked
    SECRET_READ = 1,         ///< a line was read (it may be empty)
    SECRET_INTERRUPTED = 2,  ///< a stop signal came while waiting for it
};

/// Asks for a secret on the terminal at iInputFd: the prompt goes to that terminal (to
/// iFallbackFd when it is open for reading only), the line typed is not shown, and the
/// terminal's settings are put back afterwards, also after a stop signal. The line, without its
/// line feed, goes into pchSecret (NUL-terminated; a longer line fills the buffer and the rest
/// is read and dropped, so that it never reaches what is read next).
eSecretInputTag ReadSecretLine(int iInputFd, int iFallbackFd, const char* pchPrompt,
                               char* pchSecret, size_t uSize);
