#include "uri_download.h"

namespace simbmc {

TUriDownload::TUriDownload(std::string strScenarioVersion)
    : m_strScenarioVersion(std::move(strScenarioVersion)) {}

std::optional<std::string> TUriDownload::FetchVersion(const std::string& strUri) {
    if (strUri.empty()) {
        return std::nullopt;
    }
    return m_strScenarioVersion;
}

}  // namespace simbmc
