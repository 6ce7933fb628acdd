// The BMC's download of a firmware image by URI for the remote update.
#pragma once

#include <optional>
#include <string>

namespace simbmc {

/// Fetches the image a remote update names. Until images are served to the
/// simulator, the download is not made and the scenario's version stands for
/// the downloaded image's.
class TUriDownload {
  public:
    /// Uses strScenarioVersion as the version of every image fetched.
    explicit TUriDownload(std::string strScenarioVersion);

    /// Version string of the image at strUri, or nothing when it cannot be had.
    std::optional<std::string> FetchVersion(const std::string& strUri);

  private:
    std::string m_strScenarioVersion;
};

}  // namespace simbmc
