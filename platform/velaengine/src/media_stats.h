// The engine's statistics: counts of what was sent, received and rendered while joined,
// turned every period into the statistics records (rates over the period) and the
// monitor log's JSON object. Counting may happen on any thread.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "velartc/vela_records.h"

namespace vela {

struct RemoteMemberStats {
  std::string uid;  // the records' uid points here once the report is where it stays
  velartc::RemoteAudioStats audio = {};
  velartc::RemoteVideoStats video = {};
};

struct StatsReport {
  velartc::RtcStats rtc = {};
  velartc::LocalAudioStats localAudio = {};
  velartc::LocalVideoStats localVideo = {};
  std::vector<RemoteMemberStats> remote;
  std::string json;  // one JSON object with all of the above
};

// What the engine is set to, for the target fields.
struct StatsContext {
  std::string channel;
  std::string uid;
  int targetKBitrate = 0;
  int targetFrameRate = 0;
  std::map<std::string, int> remoteStreamType;
};

class MediaStats {
 public:
  // Starts counting afresh (a join).
  void Start(int64_t nowMs);
  void AddSentAudio(size_t bytes);
  void AddSentVideo(size_t bytes, int width, int height);
  // Local frames never sent because a newer one replaced them before they could be.
  void AddDroppedVideo(size_t frames);
  void AddLocalRendered();
  void AddReceivedAudio(const std::string& uid, size_t bytes, int64_t e2eMs);
  void AddReceivedVideo(const std::string& uid, size_t bytes, int width, int height, int64_t e2eMs);
  // The figures of the period since the last one (or the start) for the remote members
  // |uids|, and starts the next period.
  StatsReport TakePeriod(int64_t nowMs,
                         const std::vector<std::string>& uids,
                         const StatsContext& c);
  // The figures of the whole call since Start.
  StatsReport Whole(int64_t nowMs, const std::vector<std::string>& uids, const StatsContext& c);

 private:
  struct Counts {
    uint64_t bytes = 0;
    uint64_t frames = 0;
    uint64_t rendered = 0;
    uint64_t dropped = 0;
    int64_t e2eSum = 0;
    uint64_t e2eCount = 0;
  };
  // Counts since the start, and their values when the period began.
  struct Track {
    Counts total;
    Counts mark;
    Counts Period(bool whole) const;
  };
  struct Remote {
    Track audio;
    Track video;
    int width = 0;
    int height = 0;
  };
  StatsReport Report(int64_t nowMs,
                     const std::vector<std::string>& uids,
                     const StatsContext& c,
                     bool whole);

  std::mutex mutex_;
  int64_t startMs_ = 0;
  int64_t periodStartMs_ = 0;
  int64_t cpuStartNs_ = 0;        // process CPU time at the start
  int64_t cpuPeriodStartNs_ = 0;  // and when the period began
  Track sentAudio_;
  Track sentVideo_;
  int sentWidth_ = 0;
  int sentHeight_ = 0;
  std::map<std::string, Remote> remote_;
};

}  // namespace vela
