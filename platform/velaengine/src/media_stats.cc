/*
 * Keeps running totals of the media sent, received and rendered, and turns them into rates, mean
 * delays and a JSON object when asked. The Add methods raise the totals and note the latest frame
 * size, while Report gets a period's figures by subtracting the mark, a copy of the totals made
 * when the period began. TakePeriod then moves the marks forward; Whole measures from Start and
 * leaves them alone, so it does not disturb the running period. One mutex guards all of this
 * state, and Start must come first, since it sets the times that both kinds of report measure
 * from.
 */
#include "platform/velaengine/src/media_stats.h"

#include <json/json.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

namespace vela {
namespace {

// CPU time of all threads together, so on several cores it can grow faster than the wall clock.
int64_t ProcessCpuNs() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The share of physical memory this process holds, 0..1.
float AppMemoryRatio() {
  // The first two numbers of statm are the total and the resident size in pages, the unit of
  // _SC_PHYS_PAGES too, so the page size cancels out. If the file cannot be read, the ratio is 0.
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  statm >> pages >> resident;
  const long total = sysconf(_SC_PHYS_PAGES);
  return total > 0 ? static_cast<float>(resident) / static_cast<float>(total) : 0.f;
}

// kbit/s of |bytes| over |ms|, and frames per second.
int KBitRate(uint64_t bytes, int64_t ms) {
  // Bits per millisecond equal kbit/s: 125000 bytes in 1000 ms give 1000. The cap keeps the value
  // within an int.
  return ms > 0 ? static_cast<int>(
                      std::min<uint64_t>(bytes * 8 / static_cast<uint64_t>(ms), 0x7fffffff))
                : 0;
}

// Rounds down: 29 frames in 2000 ms give 14.
int FrameRate(uint64_t frames, int64_t ms) {
  return ms > 0 ? static_cast<int>(frames * 1000 / static_cast<uint64_t>(ms)) : 0;
}

// Caps instead of wrapping: 70000 becomes 65535, where a bare cast would give 4464.
uint16_t Clamp16(int value) {
  return static_cast<uint16_t>(std::clamp(value, 0, 0xffff));
}

// The count is cast to signed so the division stays signed; with no samples the mean is 0.
int E2e(int64_t sum, uint64_t count) {
  return count ? static_cast<int>(sum / static_cast<int64_t>(count)) : 0;
}

}  // namespace

// A mark is only ever a copy of an earlier total, and totals only grow until Start clears both, so
// the unsigned differences cannot wrap.
MediaStats::Counts MediaStats::Track::Period(bool whole) const {
  if (whole)
    return total;
  Counts c;
  c.bytes = total.bytes - mark.bytes;
  c.frames = total.frames - mark.frames;
  c.rendered = total.rendered - mark.rendered;
  c.dropped = total.dropped - mark.dropped;
  c.e2eSum = total.e2eSum - mark.e2eSum;
  c.e2eCount = total.e2eCount - mark.e2eCount;
  return c;
}

void MediaStats::Start(int64_t nowMs) {
  std::lock_guard<std::mutex> lock(mutex_);
  startMs_ = nowMs;
  periodStartMs_ = nowMs;
  cpuStartNs_ = ProcessCpuNs();
  cpuPeriodStartNs_ = cpuStartNs_;
  // A new Track clears total and mark together. Clearing the total alone would make the next
  // period's difference wrap.
  sentAudio_ = Track();
  sentVideo_ = Track();
  sentWidth_ = 0;
  sentHeight_ = 0;
  remote_.clear();
}

void MediaStats::AddSentAudio(size_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  sentAudio_.total.bytes += bytes;
  sentAudio_.total.frames++;
}

void MediaStats::AddSentVideo(size_t bytes, int width, int height) {
  std::lock_guard<std::mutex> lock(mutex_);
  sentVideo_.total.bytes += bytes;
  sentVideo_.total.frames++;
  sentWidth_ = width;
  sentHeight_ = height;
}

// Dropped frames stay out of |frames| and |bytes|, so they do not raise the sent rates.
void MediaStats::AddDroppedVideo(size_t frames) {
  std::lock_guard<std::mutex> lock(mutex_);
  sentVideo_.total.dropped += frames;
}

// Local rendering is counted on the sent video track and gives the local renderer's frame rate.
void MediaStats::AddLocalRendered() {
  std::lock_guard<std::mutex> lock(mutex_);
  sentVideo_.total.rendered++;
}

void MediaStats::AddReceivedAudio(const std::string& uid, size_t bytes, int64_t e2eMs) {
  std::lock_guard<std::mutex> lock(mutex_);
  Counts& c = remote_[uid].audio.total;
  c.bytes += bytes;
  c.frames++;
  c.rendered++;
  // A negative delay counts as 0 but still as a sample: 30 and -10 average to 15.
  c.e2eSum += std::max<int64_t>(e2eMs, 0);
  c.e2eCount++;
}

void MediaStats::AddReceivedVideo(const std::string& uid,
                                  size_t bytes,
                                  int width,
                                  int height,
                                  int64_t e2eMs) {
  std::lock_guard<std::mutex> lock(mutex_);
  Remote& r = remote_[uid];
  r.video.total.bytes += bytes;
  r.video.total.frames++;
  // A frame counts as received and rendered in the same call, so the decoder and renderer rates of
  // a remote member come out equal.
  r.video.total.rendered++;
  r.video.total.e2eSum += std::max<int64_t>(e2eMs, 0);
  r.video.total.e2eCount++;
  r.width = width;
  r.height = height;
}

StatsReport MediaStats::TakePeriod(int64_t nowMs,
                                   const std::vector<std::string>& uids,
                                   const StatsContext& c) {
  return Report(nowMs, uids, c, false);
}

StatsReport MediaStats::Whole(int64_t nowMs,
                              const std::vector<std::string>& uids,
                              const StatsContext& c) {
  return Report(nowMs, uids, c, true);
}

// Holds the lock from reading the totals to moving the marks, so nothing counted by another thread
// can fall between two periods.
StatsReport MediaStats::Report(int64_t nowMs,
                               const std::vector<std::string>& uids,
                               const StatsContext& c,
                               bool whole) {
  std::lock_guard<std::mutex> lock(mutex_);
  // At least 1 ms, so two reports within the same millisecond do not divide by zero below.
  const int64_t ms = std::max<int64_t>(nowMs - (whole ? startMs_ : periodStartMs_), 1);
  const int64_t cpuNow = ProcessCpuNs();
  const int64_t cpuNs = cpuNow - (whole ? cpuStartNs_ : cpuPeriodStartNs_);
  const long cpus = std::max(1L, sysconf(_SC_NPROCESSORS_ONLN));
  StatsReport r;
  const Counts audioOut = sentAudio_.Period(whole);
  const Counts videoOut = sentVideo_.Period(whole);
  Counts audioIn;
  Counts videoIn;
  for (const std::string& uid : uids) {
    // Creates a zeroed entry for a member nothing has come from yet, so it is still listed, with
    // rates of 0 and quality unknown.
    Remote& remote = remote_[uid];
    const Counts a = remote.audio.Period(whole);
    const Counts v = remote.video.Period(whole);
    audioIn.bytes += a.bytes;
    videoIn.bytes += v.bytes;
    RemoteMemberStats m;
    m.uid = uid;
    m.audio.receivedKBitrate = KBitRate(a.bytes, ms);
    m.audio.e2eDelay = E2e(a.e2eSum, a.e2eCount);
    m.audio.quality = a.frames ? 1 : 0;  // 1 excellent, 0 unknown
    m.audio.statsInterval = static_cast<int32_t>(ms);
    m.video.width = remote.width;
    m.video.height = remote.height;
    m.video.receivedKBitrate = KBitRate(v.bytes, ms);
    m.video.decoderOutputFrameRate = FrameRate(v.frames, ms);
    m.video.rendererOutputFrameRate = FrameRate(v.rendered, ms);
    m.video.e2eDelay = E2e(v.e2eSum, v.e2eCount);
    auto type = c.remoteStreamType.find(uid);
    m.video.rxStreamType = type == c.remoteStreamType.end() ? 0 : type->second;
    m.video.statsInterval = static_cast<int32_t>(ms);
    r.remote.push_back(std::move(m));
  }
  // Byte totals run from Start even in a period report. The received total also includes members
  // no longer in |uids|, whose entries stay until the next Start, while the receive rates cover
  // only those listed.
  const uint64_t txBytes = sentAudio_.total.bytes + sentVideo_.total.bytes;
  uint64_t rxBytes = 0;
  for (const auto& [uid, remote] : remote_)
    rxBytes += remote.audio.total.bytes + remote.video.total.bytes;
  velartc::RtcStats& rtc = r.rtc;
  rtc.duration = static_cast<uint32_t>((nowMs - startMs_) / 1000);
  rtc.txBytes = static_cast<uint32_t>(txBytes);
  rtc.rxBytes = static_cast<uint32_t>(rxBytes);
  rtc.txAudioKBitRate = Clamp16(KBitRate(audioOut.bytes, ms));
  rtc.txVideoKBitRate = Clamp16(KBitRate(videoOut.bytes, ms));
  rtc.rxAudioKBitRate = Clamp16(KBitRate(audioIn.bytes, ms));
  rtc.rxVideoKBitRate = Clamp16(KBitRate(videoIn.bytes, ms));
  // Adding the bytes before dividing avoids rounding twice: 100 bytes each way of audio and video
  // over 1000 ms give 0 and 0 apart but 1 together.
  rtc.txKBitRate = Clamp16(KBitRate(audioOut.bytes + videoOut.bytes, ms));
  rtc.rxKBitRate = Clamp16(KBitRate(audioIn.bytes + videoIn.bytes, ms));
  // The one added is this engine's own user, who is not in |uids|.
  rtc.userCount = static_cast<uint32_t>(uids.size() + 1);
  // A percentage of the whole machine, not of one core: 500 ms of CPU time in 2000 ms on 4
  // processors is 6.25.
  rtc.cpuAppUsage = 100.0 * static_cast<double>(cpuNs) / (static_cast<double>(ms) * 1e6 * cpus);
  rtc.memoryAppUsageRatio = AppMemoryRatio();
  velartc::LocalAudioStats& la = r.localAudio;
  la.sendKBitrate = KBitRate(audioOut.bytes, ms);
  la.numChannels = 1;
  la.statsInterval = static_cast<int32_t>(ms);
  velartc::LocalVideoStats& lv = r.localVideo;
  lv.sentKBitrate = KBitRate(videoOut.bytes, ms);
  lv.sentBitrate = lv.sentKBitrate;
  lv.sentFrameRate = FrameRate(videoOut.frames, ms);
  lv.sentFrameRateRaw = lv.sentFrameRate;
  lv.encoderOutputFrameRate = lv.sentFrameRate;
  lv.rendererOutputFrameRate = FrameRate(videoOut.rendered, ms);
  lv.targetKBitrate = c.targetKBitrate;
  lv.targetFrameRate = c.targetFrameRate;
  lv.statsInterval = static_cast<int32_t>(ms);
  // The size of the last frame sent, or 0 by 0 before the first. The frame count below also runs
  // from Start, not from the period.
  lv.encodedFrameWidth = sentWidth_;
  lv.encodedFrameHeight = sentHeight_;
  lv.encodedFrameCount = static_cast<int32_t>(sentVideo_.total.frames);

  Json::Value json(Json::objectValue);
  json["channel"] = c.channel;
  json["uid"] = c.uid;
  json["duration"] = rtc.duration;
  json["interval"] = static_cast<Json::Int64>(ms);
  // The JSON carries the full 64-bit totals, where the record's fields have 32 bits.
  json["txBytes"] = static_cast<Json::UInt64>(txBytes);
  json["rxBytes"] = static_cast<Json::UInt64>(rxBytes);
  json["txKBitRate"] = rtc.txKBitRate;
  json["rxKBitRate"] = rtc.rxKBitRate;
  json["userCount"] = rtc.userCount;
  json["cpuAppUsage"] = rtc.cpuAppUsage;
  json["localAudio"]["sendKBitrate"] = la.sendKBitrate;
  json["localVideo"]["sentKBitrate"] = lv.sentKBitrate;
  json["localVideo"]["sentFrameRate"] = lv.sentFrameRate;
  json["localVideo"]["width"] = lv.encodedFrameWidth;
  json["localVideo"]["height"] = lv.encodedFrameHeight;
  json["localVideo"]["droppedFrames"] = static_cast<Json::UInt64>(videoOut.dropped);
  // Set explicitly so that a report without remote members still has an array here.
  json["remote"] = Json::Value(Json::arrayValue);
  for (const RemoteMemberStats& m : r.remote) {
    Json::Value one(Json::objectValue);
    one["uid"] = m.uid;
    one["audioKBitrate"] = m.audio.receivedKBitrate;
    one["audioE2eDelay"] = m.audio.e2eDelay;
    one["videoKBitrate"] = m.video.receivedKBitrate;
    one["videoFrameRate"] = m.video.rendererOutputFrameRate;
    one["videoE2eDelay"] = m.video.e2eDelay;
    one["width"] = m.video.width;
    one["height"] = m.video.height;
    json["remote"].append(one);
  }
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  r.json = Json::writeString(writer, json);

  // Every known member's marks move, listed or not, so one missing from |uids| for a while does
  // not return with several periods' bytes counted as one. The starts take the same readings used
  // above, so periods join without a gap.
  if (!whole) {
    periodStartMs_ = nowMs;
    cpuPeriodStartNs_ = cpuNow;
    sentAudio_.mark = sentAudio_.total;
    sentVideo_.mark = sentVideo_.total;
    for (auto& [uid, remote] : remote_) {
      remote.audio.mark = remote.audio.total;
      remote.video.mark = remote.video.total;
    }
  }
  return r;
}

}  // namespace vela
