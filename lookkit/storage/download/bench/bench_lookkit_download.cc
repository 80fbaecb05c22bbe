// Benchmarks of the downloads beside peers on the same file system in the same run:
// - a 50 MB body from an in-memory network client into the effect store (MD5 checked,
//   committed) against writing the same bytes to one file while OpenSSL digests them, then
//   one fdatasync; goal: at least 0.7x the peer's MB/s;
// - unpacking and registering a 2,000-file effect against `unzip -qq` of the same archive
//   (made with `zip`); goal: at most 1.5x unzip's time.
// Best of three rounds each, peers alternating. Usage: bench_lookkit_download [folder]; the
// folder defaults to the current one. Needs `zip` and `unzip` on the PATH.
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "lookkit/foundation/encryption/md5.h"
#include "lookkit/foundation/io/file_manager.h"
#include "lookkit/storage/download/download_manager.h"
#include "lookkit/storage/download/effect_write_disk.h"
#include "lookkit/storage/effect_cache_manager.h"
#include "lookkit/storage/effect_disk_lru_cache.h"

namespace {

using lookhub::EffectConfig;
using lookhub::bridge::network::ByteReadStream;
using lookhub::bridge::network::INetworkClient;
using lookhub::bridge::network::NetRequest;
using lookhub::bridge::network::NetResponse;
using lookhub::cache::EffectCacheManager;
using lookhub::cache::EffectDiskLruCache;
using tessel::foundation::io::file::Bytes;
using tessel::foundation::io::file::FileManager;
using Clock = std::chrono::steady_clock;

constexpr size_t kBodyBytes = 50u * 1000 * 1000;
constexpr int kRounds = 3;
constexpr int kFiles = 2000;

double MillisSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void Fail(const std::string& what) {
  std::fprintf(stderr, "bench_lookkit_download: %s\n", what.c_str());
  std::exit(1);
}

// A body served from memory, as the host's network function leaves it.
class MemoryBody : public ByteReadStream {
 public:
  explicit MemoryBody(const std::string& bytes) : bytes_(bytes) {}
  bool available() override { return offset_ < bytes_.size(); }
  void close() override {}
  int32_t read(Bytes& destination, int32_t offset, int32_t length) override {
    const size_t n = std::min(static_cast<size_t>(length), bytes_.size() - offset_);
    if (n == 0)
      return -1;
    std::memcpy(destination.data() + offset, bytes_.data() + offset_, n);
    offset_ += n;
    return static_cast<int32_t>(n);
  }

 private:
  const std::string& bytes_;
  size_t offset_ = 0;
};

class MemoryClient : public INetworkClient {
 public:
  explicit MemoryClient(const std::string& bytes) : bytes_(bytes) {}
  std::shared_ptr<NetResponse> fetchFromNetwork(const NetRequest&) override {
    return std::make_shared<NetResponse>(static_cast<int64_t>(bytes_.size()), 200,
                                         std::make_shared<MemoryBody>(bytes_), std::nullopt);
  }

 private:
  const std::string& bytes_;
};

std::shared_ptr<lookhub::model::Effect> MakeEffect(const std::string& folder,
                                                   const std::string& id,
                                                   std::optional<std::string> md5) {
  auto effect = std::make_shared<lookhub::model::Effect>();
  effect->set_id(id);
  effect->set_effect_id(id);
  effect->set_zipPath(folder + "/" + id + ".zip");
  effect->set_unzipPath(folder + "/" + id);
  effect->set_file_url(std::make_shared<lookhub::model::UrlModel>(
      std::make_shared<std::vector<std::string>>(), std::move(md5)));
  return effect;
}

std::shared_ptr<EffectDiskLruCache> OpenStore(const std::string& folder) {
  FileManager::getInstance().mkdir(folder);
  auto store =
      std::make_shared<EffectDiskLruCache>(EffectConfig::Builder().effectDir(folder).build());
  EffectCacheManager::getInstance().setCache(folder, store);
  // A running client's store is open: its journal is written before anything is timed.
  if (!store->get_diskLruCache())
    Fail("cannot open the store in " + folder);
  return store;
}

// Milliseconds to download the body into a fresh store.
double StoreDownload(const std::string& folder, const std::string& body, const std::string& md5) {
  auto store = OpenStore(folder);
  auto manager = lookhub::download::DownloadManager::Builder()
                     .setNetworkClient(std::make_shared<MemoryClient>(body))
                     .setWriteDisk(std::make_shared<lookhub::download::EffectWriteDisk>(
                         MakeEffect(folder, "body", md5)))
                     .build();
  const Clock::time_point start = Clock::now();
  if (manager->download("http://bench/body.zip", nullptr) != static_cast<int64_t>(body.size()))
    Fail("the store download failed");
  const double ms = MillisSince(start);
  EffectCacheManager::getInstance().clearCache(folder);
  return ms;
}

// Milliseconds to write the body to one file in 64 KiB pieces while digesting it, then sync.
double PeerWrite(const std::string& path, const std::string& body, const std::string& md5) {
  const Clock::time_point start = Clock::now();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0)
    Fail("cannot open " + path);
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  EVP_DigestInit_ex(context, EVP_md5(), nullptr);
  constexpr size_t kPiece = 64 * 1024;
  for (size_t offset = 0; offset < body.size(); offset += kPiece) {
    const size_t n = std::min(kPiece, body.size() - offset);
    EVP_DigestUpdate(context, body.data() + offset, n);
    if (::write(fd, body.data() + offset, n) != static_cast<ssize_t>(n))
      Fail("write failed");
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context, digest, &length);
  EVP_MD_CTX_free(context);
  if (::fdatasync(fd) != 0 || ::close(fd) != 0)
    Fail("sync failed");
  const double ms = MillisSince(start);
  char hex[3];
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    std::snprintf(hex, sizeof(hex), "%02x", digest[i]);
    text += hex;
  }
  if (text != md5)
    Fail("digest mismatch");
  return ms;
}

// An archive of kFiles files of 2 KiB in 20 folders, made with `zip`.
std::string MakeEffectArchive(const std::string& root) {
  const std::string staging = root + "/staging";
  FileManager& files = FileManager::getInstance();
  for (int i = 0; i < kFiles; ++i) {
    const std::string folder = staging + "/d" + std::to_string(i % 20);
    files.mkdir(folder);
    std::string content(2048, static_cast<char>('a' + i % 26));
    content += std::to_string(i);
    auto out = files.openFileOutputStream(folder + "/f" + std::to_string(i) + ".txt", false);
    out->write(Bytes(content.begin(), content.end()));
    out->close();
  }
  const std::string archive = root + "/effect.zip";
  if (std::system(("cd '" + staging + "' && zip -q -r '" + archive + "' .").c_str()) != 0)
    Fail("zip failed");
  files.remove(staging);
  return archive;
}

double StoreUnpack(const std::string& folder, const std::string& archive, int round) {
  auto store = OpenStore(folder);
  auto effect = MakeEffect(folder, "fx" + std::to_string(round), std::nullopt);
  const Clock::time_point start = Clock::now();
  if (!store->unzipEffect(archive, *effect))
    Fail("unpacking failed");
  const double ms = MillisSince(start);
  EffectCacheManager::getInstance().clearCache(folder);
  return ms;
}

double PeerUnpack(const std::string& archive, const std::string& target) {
  const Clock::time_point start = Clock::now();
  if (std::system(("unzip -qq '" + archive + "' -d '" + target + "'").c_str()) != 0)
    Fail("unzip failed");
  return MillisSince(start);
}

}  // namespace

int main(int argc, char** argv) {
  // Absolute, because the archive is made by `zip` run from inside the staging folder.
  const std::string base = std::filesystem::absolute(argc > 1 ? argv[1] : ".").string();
  const std::string root = base + "/bench_lookkit_download." + std::to_string(::getpid());
  FileManager& files = FileManager::getInstance();
  files.mkdir(root);

  std::string body(kBodyBytes, '\0');
  uint32_t state = 12345;
  for (char& c : body) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  const std::string md5 = tessel::foundation::encryption::MD5::hexOf(body);
  double store = 1e300, peer = 1e300;
  for (int round = 0; round < kRounds; ++round) {
    store = std::min(store, StoreDownload(root + "/store" + std::to_string(round), body, md5));
    peer = std::min(peer, PeerWrite(root + "/peer" + std::to_string(round), body, md5));
  }
  const double mb = static_cast<double>(kBodyBytes) / 1e6;
  const double storeRate = mb / (store / 1000), peerRate = mb / (peer / 1000);
  std::printf(
      "50 MB into the effect store (MD5, commit): %.1f MB/s; one file + OpenSSL MD5 + "
      "fdatasync: %.1f MB/s; ratio %.2fx (goal >= 0.70x) %s\n",
      storeRate, peerRate, storeRate / peerRate, storeRate / peerRate >= 0.7 ? "met" : "MISSED");

  const std::string archive = MakeEffectArchive(root);
  double unpack = 1e300, unzip = 1e300;
  for (int round = 0; round < kRounds; ++round) {
    unpack =
        std::min(unpack, StoreUnpack(root + "/unpack" + std::to_string(round), archive, round));
    unzip = std::min(unzip, PeerUnpack(archive, root + "/unzip" + std::to_string(round)));
  }
  std::printf(
      "2,000-file effect: unpack and register %.1f ms; unzip -qq %.1f ms; ratio %.2fx "
      "(goal <= 1.50x) %s\n",
      unpack, unzip, unpack / unzip, unpack / unzip <= 1.5 ? "met" : "MISSED");
  files.remove(root);
  return 0;
}
