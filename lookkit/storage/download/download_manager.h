// DownloadManager: fetches one URL through the configuration's network client on the
// calling thread, hands the body to a writer (IWriteDisk), optionally unpacks what was
// stored (IUnZipper), times and logs each step, tells the listener and answers the stored
// size (-1, or a size below 1, on failure). Built for one fetch with its Builder; keeps no
// state between downloads. Failures raised by the client, the writer or the unzipper reach
// the caller without onFinish; the body stream is closed once the writer is done with it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "lookkit/exec/network_client.h"
#include "lookkit/storage/download/download_listener.h"
#include "lookkit/storage/download/unzipper.h"
#include "lookkit/storage/download/write_disk.h"

namespace lookhub::download {

enum class DownloadType : int32_t { ALGORITHM = 0, EFFECT = 1 };

class DownloadManager : public core::Object {
 public:
  static constexpr const char* TAG = "DownloadManager";

  class Builder {
   public:
    Builder& setNetworkClient(std::shared_ptr<bridge::network::INetworkClient> client);
    Builder& setWriteDisk(std::shared_ptr<IWriteDisk> writeDisk);
    Builder& setDownloadType(std::optional<DownloadType> type);
    Builder& setUnZipper(std::shared_ptr<IUnZipper> unZipper);
    // Raises IllegalArgumentException "networkClient is required to setup!" without a
    // client, then "cacheStrategy is required to setup!" without a writer.
    std::shared_ptr<DownloadManager> build() const;

   private:
    std::shared_ptr<bridge::network::INetworkClient> networkClient_;
    std::shared_ptr<IWriteDisk> writeDisk_;
    std::shared_ptr<IUnZipper> unZipper_;
    std::optional<DownloadType> downloadType_;
  };

  DownloadManager(std::shared_ptr<bridge::network::INetworkClient> networkClient,
                  std::shared_ptr<IWriteDisk> writeDisk,
                  std::shared_ptr<IUnZipper> unZipper,
                  std::optional<DownloadType> downloadType);

  int64_t download(const std::optional<std::string>& url,
                   const std::shared_ptr<DownloadListener>& listener);

  const std::shared_ptr<bridge::network::INetworkClient>& get_networkClient() const {
    return networkClient_;
  }
  const std::shared_ptr<IWriteDisk>& get_writeDisk() const { return writeDisk_; }
  const std::shared_ptr<IUnZipper>& get_unZipper() const { return unZipper_; }
  const std::optional<DownloadType>& get_downloadType() const { return downloadType_; }

 private:
  // "<type>--><message> , cost <cost> mills." at debug level.
  void printLog(const std::string& message, int64_t cost) const;
  // Ends a download: the total cost, the failure (may be none), the listener's onFinish.
  static void finish(const std::shared_ptr<DownloadResult>& result,
                     int64_t downloadCost,
                     std::exception_ptr failure,
                     const std::shared_ptr<DownloadListener>& listener);

  const std::shared_ptr<bridge::network::INetworkClient> networkClient_;
  const std::shared_ptr<IWriteDisk> writeDisk_;
  const std::shared_ptr<IUnZipper> unZipper_;
  const std::optional<DownloadType> downloadType_;
};

}  // namespace lookhub::download
