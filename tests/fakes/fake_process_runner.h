#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/process.h"

/// Answers program runs from a script and records every call.
class TFakeProcessRunner : public TProcessRunner {
  public:
    struct sCallTag {
        std::vector<std::string> astrArgv;
        std::vector<std::string> astrExtraEnv;
        eStderrModeTag eStderr;
        bool bCaptured;
        std::string strInput;  ///< what the program got on its standard input
    };

    /// Queues one answer for the next run of the program (argv[0]). The error text goes where
    /// the caller asked the standard error to go: joined after the output, apart, or nowhere.
    void Script(const std::string& strProgram, int iStatus, const std::string& strOutput = "",
                const std::string& strError = "") {
        m_mScripts[strProgram].push_back({iStatus, strOutput, strError});
    }

    /// Does something to the test's world on every successful run of the program (a fake mount
    /// that shows in the test's mount table), as a real program that failed would not have.
    void Effect(const std::string& strProgram,
                std::function<void(const std::vector<std::string>&)> fnEffect) {
        m_mEffects[strProgram] = std::move(fnEffect);
    }

    /// The argument vectors of every run of the program, in order.
    std::vector<std::vector<std::string>> RunsOf(const std::string& strProgram) const {
        std::vector<std::vector<std::string>> aastrRuns;
        for (const sCallTag& sCall : m_asCalls) {
            if (!sCall.astrArgv.empty() && sCall.astrArgv[0] == strProgram) {
                aastrRuns.push_back(sCall.astrArgv);
            }
        }
        return aastrRuns;
    }

    int RunCaptured(const std::vector<std::string>& astrArgv,
                    const std::vector<std::string>& astrExtraEnv, eStderrModeTag eStderr,
                    std::string* pstrOutput, std::string* pstrError = nullptr) override {
        m_asCalls.push_back({astrArgv, astrExtraEnv, eStderr, true, ""});
        const sAnswerTag sAnswer = Next(astrArgv);
        if (pstrOutput) {
            *pstrOutput = sAnswer.strOutput + (eStderr == STDERR_TO_OUTPUT ? sAnswer.strError : "");
        }
        if (pstrError && eStderr == STDERR_CAPTURED) {
            *pstrError = sAnswer.strError;
        }
        return sAnswer.iStatus;
    }

    int RunCapturedWithInput(const std::vector<std::string>& astrArgv,
                             const std::vector<std::string>& astrExtraEnv,
                             const std::string& strInput, eStderrModeTag eStderr,
                             std::string* pstrOutput, std::string* pstrError) override {
        const int iStatus = RunCaptured(astrArgv, astrExtraEnv, eStderr, pstrOutput, pstrError);
        m_asCalls.back().strInput = strInput;
        return iStatus;
    }

    int Run(const std::vector<std::string>& astrArgv) override {
        m_asCalls.push_back({astrArgv, {}, STDERR_INHERIT, false, ""});
        return Next(astrArgv).iStatus;
    }

    const std::vector<sCallTag>& Calls() const { return m_asCalls; }

  private:
    struct sAnswerTag {
        int iStatus;
        std::string strOutput;
        std::string strError;
    };

    /// An unscripted program behaves as one that cannot be started.
    sAnswerTag Next(const std::vector<std::string>& astrArgv) {
        if (astrArgv.empty()) {
            return {PROCESS_NOT_STARTED, "", ""};
        }
        auto it = m_mScripts.find(astrArgv[0]);
        if (it == m_mScripts.end() || it->second.empty()) {
            return {PROCESS_NOT_STARTED, "", ""};
        }
        sAnswerTag sAnswer = it->second.front();
        it->second.pop_front();
        const auto itEffect = m_mEffects.find(astrArgv[0]);
        if (itEffect != m_mEffects.end() && sAnswer.iStatus == 0) {
            itEffect->second(astrArgv);
        }
        return sAnswer;
    }

    std::map<std::string, std::deque<sAnswerTag>> m_mScripts;
    std::map<std::string, std::function<void(const std::vector<std::string>&)>> m_mEffects;
    std::vector<sCallTag> m_asCalls;
};

/// Installs a fake process runner for the lifetime of the object.
class TScopedFakeProcessRunner : public TFakeProcessRunner {
  public:
    TScopedFakeProcessRunner() { SetProcessRunner(this); }
    ~TScopedFakeProcessRunner() override { SetProcessRunner(nullptr); }
};
