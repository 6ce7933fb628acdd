#include <cctype>
#include <cstdio>

#include "output/message_output.h"
#include "platform/secret_input.h"

namespace {

/// At most this many characters of one answer line are read at a time.
constexpr int kiMaxAnswerRead = 80;

bool IsYesOrNo(char chAnswer) {
    const int iUpper = toupper(static_cast<unsigned char>(chAnswer));
    return iUpper == 'Y' || iUpper == 'N';
}

}  // namespace

int TOutputMessageHandle::PromptUser(int iMode, const char* pchPrompt) {
    char chAnswer = ' ';
    while (!IsYesOrNo(chAnswer)) {
        RedirectMessage(iMode, "%s", pchPrompt ? pchPrompt : "");
        int iRead = 0;
        char chFirst = '\0';
        bool bEndOfInput = !m_pIn;
        while (!bEndOfInput && iRead < kiMaxAnswerRead) {
            const int iChar = fgetc(m_pIn);
            if (iChar == EOF) {
                bEndOfInput = true;
            } else if (iChar == '\n') {
                break;
            } else {
                if (iRead == 0) {
                    chFirst = static_cast<char>(iChar);
                }
                ++iRead;
            }
        }
        if (iRead == 1) {
            chAnswer = chFirst;
        }
        // Nobody is left to answer (closed or redirected input): asking again
        // would loop forever, and No is the answer that changes nothing.
        if (bEndOfInput && !IsYesOrNo(chAnswer)) {
            return 1;
        }
    }
    return toupper(static_cast<unsigned char>(chAnswer)) == 'Y' ? 0 : 1;
}

int TOutputMessageHandle::PromptSecret(const char* pchPrompt, char* pchSecret, size_t uSize) {
    return ReadSecretLine(m_pIn ? fileno(m_pIn) : -1, m_pErr ? fileno(m_pErr) : -1, pchPrompt,
                          pchSecret, uSize);
}
