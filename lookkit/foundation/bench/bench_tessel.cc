// Throughput of lookkit's MD5 and AES-CBC beside OpenSSL's, and the cost of one shared-map
// operation beside a mutex-guarded std::unordered_map and a hand-off to a single state
// thread, at 1 and 4 threads. Figures from one run on the same machine; compare the
// columns, not runs.
#include <openssl/evp.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "lookkit/foundation/collections/shared_mutable_map.h"
#include "lookkit/foundation/encryption/aes.h"
#include "lookkit/foundation/encryption/md5.h"

namespace {

using Clock = std::chrono::steady_clock;
using tessel::foundation::collections::SharedMutableMap;
using tessel::foundation::encryption::AES;
using tessel::foundation::encryption::MD5;
using tessel::foundation::encryption::Padding;

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Best of three runs, in MB/s.
template <typename Fn>
double MegabytesPerSecond(size_t bytes, Fn&& fn) {
  // The fastest run counts, since other load on the machine can only lower a figure, and the first
  // run may also pay for cold caches.
  double best = 0;
  for (int run = 0; run < 3; ++run) {
    const auto start = Clock::now();
    fn();
    // A megabyte is 1e6 bytes here: the 64 MiB input is 67.1 MB, so a run of 0.1 s gives about 671
    // MB/s.
    best = std::max(best, bytes / 1e6 / Seconds(start));
  }
  return best;
}

void BenchDigestAndCipher() {
  std::vector<uint8_t> data(64 << 20);
  // Filling the buffer also touches its pages before any timing starts. The bytes wrap modulo 256:
  // 7, 138, 13 and so on.
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<uint8_t>(i * 131 + 7);
  // Each timed body folds a byte of its result into this volatile, so the compiler cannot drop the
  // work as unused.
  volatile uint8_t sink = 0;

  const double ours = MegabytesPerSecond(data.size(), [&] {
    MD5 md5;
    // The size must stay a multiple of 65536, here 1024 chunks, because each update takes a full
    // chunk and a shorter tail would be read past the end.
    for (size_t at = 0; at < data.size(); at += 65536)
      md5.update(data.data() + at, 65536);
    sink = sink + md5.digest().get_bytes()[0];
  });
  const double openssl = MegabytesPerSecond(data.size(), [&] {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
    for (size_t at = 0; at < data.size(); at += 65536)
      EVP_DigestUpdate(ctx, data.data() + at, 65536);
    EVP_DigestFinal_ex(ctx, out, &length);
    EVP_MD_CTX_free(ctx);
    sink = sink + out[0];
  });
  std::printf("MD5            lookkit %8.1f MB/s   OpenSSL %8.1f MB/s\n", ours, openssl);

  // 16 MiB is a whole number of 16-byte blocks, which the runs without padding need on both sides.
  std::vector<uint8_t> plain(data.begin(), data.begin() + (16 << 20));
  const std::vector<uint8_t> key(16, 0x2b), iv(16, 0x01);
  // Each side makes and drops its output per run, like the OpenSSL peer below (keeping the
  // last result alive would measure fresh pages instead of the cipher).
  const std::vector<uint8_t> cipher = AES::encryptCbc(plain, key, iv, Padding::NoPadding);
  const double oursEnc = MegabytesPerSecond(
      plain.size(), [&] { sink = sink + AES::encryptCbc(plain, key, iv, Padding::NoPadding)[0]; });
  const double oursDec = MegabytesPerSecond(
      plain.size(), [&] { sink = sink + AES::decryptCbc(cipher, key, iv, Padding::NoPadding)[0]; });
  auto opensslCbc = [&](bool encrypt) {
    std::vector<uint8_t> out(plain.size() + 16);
    int n = 0, tail = 0;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key.data(), iv.data(), encrypt ? 1 : 0);
    // Matches Padding::NoPadding above, so both libraries process the same number of blocks and
    // the final call has no bytes to add.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    // Decryption takes the ciphertext lookkit produced, so both sides work on identical input.
    const std::vector<uint8_t>& in = encrypt ? plain : cipher;
    EVP_CipherUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size()));
    EVP_CipherFinal_ex(ctx, out.data() + n, &tail);
    EVP_CIPHER_CTX_free(ctx);
    sink = sink + out[0];
  };
  const double sslEnc = MegabytesPerSecond(plain.size(), [&] { opensslCbc(true); });
  const double sslDec = MegabytesPerSecond(plain.size(), [&] { opensslCbc(false); });
  std::printf("AES-128-CBC enc lookkit %8.1f MB/s   OpenSSL %8.1f MB/s\n", oursEnc, sslEnc);
  std::printf("AES-128-CBC dec lookkit %8.1f MB/s   OpenSSL %8.1f MB/s\n", oursDec, sslDec);
}

// The alternative to a lock per object: every operation handed to one state thread and
// waited for.
class StateThread {
 public:
  StateThread() : worker_([this] { Run(); }) {}
  // Setting the flag under the mutex keeps the worker from missing it between testing its
  // condition and going to sleep. The join then waits until queued jobs have run.
  ~StateThread() {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      stop_ = true;
    }
    wake_.notify_one();
    worker_.join();
  }
  template <typename Fn>
  auto Access(Fn fn) -> decltype(fn()) {
    std::packaged_task<decltype(fn())()> task(std::move(fn));
    auto result = task.get_future();
    {
      std::lock_guard<std::mutex> guard(mutex_);
      // std::function needs a copyable callable and a packaged_task only moves, so the queue holds
      // a reference to this local. The caller's stack frame must therefore outlast the job, which
      // is why the call blocks on the future; an exception from fn is rethrown there.
      jobs_.emplace_back([&task] { task(); });
    }
    wake_.notify_one();
    return result.get();
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
      // An empty queue after the wait means stop was requested; jobs still queued at that moment
      // run first.
      if (jobs_.empty())
        return;
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      // The job runs unlocked so that other threads can queue work meanwhile.
      lock.unlock();
      job();
      lock.lock();
    }
  }
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stop_ = false;
  // Declared last so that the mutex, condition variable, queue and flag exist before the thread
  // starts using them.
  std::thread worker_;
};

// Nanoseconds per operation (a put or a get, alternating) with `threads` threads at once.
template <typename Op>
double NanosPerOp(int threads, int opsPerThread, Op op) {
  const auto start = Clock::now();
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      // A fixed seed per thread makes each run repeat the same key sequences, different between
      // threads.
      uint32_t x = 12345u + static_cast<uint32_t>(t);
      for (int i = 0; i < opsPerThread; ++i) {
        x = x * 1664525u + 1013904223u;
        // The top 10 of 32 bits give keys 0 to 1023, so threads often meet on the same keys. Even
        // turns get, odd turns put.
        op(static_cast<int>(x >> 22), i & 1);
      }
    });
  }
  for (auto& w : workers)
    w.join();
  // Wall time, with thread start and join included, is divided by the operations of all threads: 4
  // threads doing 400000 each in 0.16 s gives 100 ns. With several threads this is the inverse of
  // total throughput, not the time one caller waits.
  return Seconds(start) * 1e9 / (static_cast<double>(threads) * opsPerThread);
}

void BenchSharedMap() {
  for (int threads : {1, 4}) {
    const int ops = 400000;
    SharedMutableMap<int, int> shared;
    const double sharedNs = NanosPerOp(threads, ops, [&](int key, bool put) {
      if (put)
        shared.put(key, key);
      else
        (void)shared.get(key);
    });
    std::mutex mutex;
    std::unordered_map<int, int> plain;
    const double plainNs = NanosPerOp(threads, ops, [&](int key, bool put) {
      std::lock_guard<std::mutex> guard(mutex);
      if (put)
        plain[key] = key;
      else
        (void)plain.find(key);
    });
    StateThread state;
    // Needs no mutex, as only the state thread touches it while the workers run.
    std::unordered_map<int, int> confined;
    // Each operation waits for a round trip to another thread, so 20000 per thread keep the run
    // short; the result is still per operation and comparable.
    const double stateNs = NanosPerOp(threads, ops / 20, [&](int key, bool put) {
      state.Access([&] {
        if (put)
          confined[key] = key;
        else
          (void)confined.find(key);
        return 0;
      });
    });
    std::printf(
        "shared map op, %d thread%s: SharedMutableMap %7.1f ns   mutex+unordered_map %7.1f ns"
        "   state-thread hand-off %8.1f ns\n",
        threads, threads == 1 ? " " : "s", sharedNs, plainNs, stateNs);
  }
}

}  // namespace

int main() {
  BenchDigestAndCipher();
  BenchSharedMap();
  return 0;
}
