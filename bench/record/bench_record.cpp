// The card's whole recording (korvane-card --record, about 75 s of video) on two cores, as a
// ratio against real time and against FFmpeg's command-line encoder alone (`ffmpeg`) encoding
// the same frames and sound (read back from the recording) with the recorder's settings on the
// same two cores. Each uses them as it does by default: ffmpeg leaves libx264's thread count to
// libx264, which sizes it by the cores it may use, while the recorder runs one libx264 thread
// beside its drawing, sound and conversion threads. Each round does both, so the rounds are
// interleaved; the ratios are taken per round and reported as minimum and median.
//
//   taskset -c 3,4,5 bench_record      the first two cores record and encode, the third feeds
//                                      ffmpeg its input through pipes (not counted)
//
// The input ffmpeg reads is raw RGB pictures and raw 32-bit float stereo sound, so it converts
// the pictures to 4:2:0 and resamples nothing, as the recorder does with the window's pixels.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "bench/common/rounds.h"
#include "tests/record/decoded.h"

namespace {

using Clock = std::chrono::steady_clock;

std::vector<int> Cores() {
  cpu_set_t set;
  sched_getaffinity(0, sizeof set, &set);
  std::vector<int> cores;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &set)) cores.push_back(c);
  return cores;
}

void PinTo(const std::vector<int>& cores) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int c : cores) CPU_SET(c, &set);
  sched_setaffinity(0, sizeof set, &set);
}

// Runs `argv` on `cores`, each descriptor `from` of `dups` becoming its descriptor `to` and the
// descriptors of `closed` shut in it; its wall time in seconds from the start, or -1 when it
// failed. `feed` runs in this process meanwhile, after the `from` descriptors are closed here.
template <class Feed>
double RunOn(const std::vector<int>& cores, std::vector<const char*> argv, const Feed& feed,
             const std::vector<std::pair<int, int>>& dups = {},
             const std::vector<int>& closed = {}) {
  argv.push_back(nullptr);
  const auto start = Clock::now();
  const pid_t child = fork();
  if (child == 0) {
    PinTo(cores);
    setenv("KORVANE_AUDIO", "null", 1);
    // Out of the way first, so that no target overwrites a descriptor still to be moved.
    std::vector<std::pair<int, int>> moved;
    for (auto [from, to] : dups) moved.push_back({fcntl(from, F_DUPFD, 100), to});
    for (auto [from, to] : dups) close(from);
    for (int fd : closed) close(fd);
    for (auto [from, to] : moved) {
      dup2(from, to);
      close(from);
    }
    std::freopen("/dev/null", "w", stdout);
    execvp(argv[0], const_cast<char* const*>(argv.data()));
    _exit(127);
  }
  for (auto [from, to] : dups) close(from);
  feed();
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Writes all of `bytes` to `fd` and closes it.
void WriteAll(int fd, const std::uint8_t* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, bytes, size);
    if (n <= 0) break;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  close(fd);
}

// ffmpeg encoding the decoded frames and sound as the recorder does: H.264 by libx264 (preset
// veryfast, CRF 18, a key frame every 2 s, 4:2:0 BT.601 limited range) and AAC at 192 kbit/s,
// into an MP4 file. The feeder threads run on `feeders`.
double FfmpegAlone(const kvtest::Decoded& d, const std::vector<float>& stereo,
                   const std::vector<int>& cores, const std::vector<int>& feeders,
                   const std::string& out) {
  int video[2], audio[2];
  if (pipe(video) != 0 || pipe(audio) != 0) return -1;
  const std::string size = std::to_string(d.width) + "x" + std::to_string(d.height);
  const std::string rate = std::to_string(d.sampleRate);
  std::vector<const char*> argv = {"ffmpeg",      "-hide_banner", "-loglevel",
                                   "error",       "-nostdin",     "-y",
                                   "-f",          "rawvideo",     "-pix_fmt",
                                   "rgb24",       "-s",           size.c_str(),
                                   "-r",          "30",           "-i",
                                   "pipe:0",      "-f",           "f32le",
                                   "-ar",         rate.c_str(),   "-ac",
                                   "2",           "-i",           "pipe:3",
                                   "-c:v",        "libx264",      "-preset",
                                   "veryfast",    "-crf",         "18",
                                   "-g",          "60",           "-pix_fmt",
                                   "yuv420p",     "-color_range", "tv",
                                   "-colorspace", "smpte170m",    "-color_primaries",
                                   "smpte170m",   "-color_trc",   "smpte170m",
                                   "-c:a",        "aac",          "-b:a",
                                   "192k",        "-movflags",    "+faststart",
                                   out.c_str()};
  // -nostdin keeps ffmpeg from reading keys on descriptor 0, which is the picture pipe here.
  const int videoIn = video[1], audioIn = audio[1];
  return RunOn(cores, argv,
               [&] {
                 std::thread pictures([&] {
                   PinTo(feeders);
                   for (const auto& rgb : d.frames) {
                     const std::size_t n = rgb.size();
                     const std::uint8_t* p = rgb.data();
                     std::size_t done = 0;
                     while (done < n) {
                       const ssize_t w = write(videoIn, p + done, n - done);
                       if (w <= 0) break;
                       done += static_cast<std::size_t>(w);
                     }
                   }
                   close(videoIn);
                 });
                 std::thread sound([&] {
                   PinTo(feeders);
                   WriteAll(audioIn, reinterpret_cast<const std::uint8_t*>(stereo.data()),
                            stereo.size() * sizeof(float));
                 });
                 pictures.join();
                 sound.join();
               },
               {{video[0], 0}, {audio[0], 3}}, {video[1], audio[1]});
}

using kvbench::Median;

void BM_RecordCard(benchmark::State& state) {
  const std::vector<int> all = Cores();
  if (all.size() < 2) {
    state.SkipWithError("needs two cores (run it with taskset -c A,B[,C])");
    return;
  }
  if (std::system("ffmpeg -version > /dev/null 2>&1") != 0) {
    state.SkipWithError("needs FFmpeg's command-line encoder ffmpeg (Debian package ffmpeg)");
    return;
  }
  const std::vector<int> two(all.begin(), all.begin() + 2);
  const std::vector<int> feeders =
      all.size() > 2 ? std::vector<int>(all.begin() + 2, all.end()) : two;
  const auto temp = std::filesystem::temp_directory_path();
  const std::string path = (temp / ("kv_bench_card_" + std::to_string(getpid()) + ".mp4")).string();
  const std::string peerPath =
      (temp / ("kv_bench_ffmpeg_" + std::to_string(getpid()) + ".mp4")).string();
  std::vector<double> ratios, records, peers;
  double video = 0;
  for (auto _ : state) {
    const double record = RunOn(two, {KV_CARD_PROGRAM, "--record", path.c_str()}, [] {});
    if (record < 0) {
      state.SkipWithError("korvane-card --record failed");
      return;
    }
    state.PauseTiming();
    const kvtest::Decoded d = kvtest::Decode(path);
    std::vector<float> stereo(d.left.size() * 2);
    for (std::size_t i = 0; i < d.left.size(); ++i) stereo[2 * i] = stereo[2 * i + 1] = d.left[i];
    video = static_cast<double>(d.frames.size()) / 30;
    const double peer = FfmpegAlone(d, stereo, two, feeders, peerPath);
    state.ResumeTiming();
    if (peer < 0) {
      state.SkipWithError("ffmpeg failed");
      return;
    }
    state.SetIterationTime(record);
    records.push_back(record);
    peers.push_back(peer);
    ratios.push_back(record / peer);
  }
  std::filesystem::remove(path);
  std::filesystem::remove(peerPath);
  state.counters["video_s"] = video;
  state.counters["record_s"] = Median(records);
  state.counters["record_x_realtime"] = video / Median(records);
  state.counters["ffmpeg_s"] = Median(peers);
  state.counters["record_over_ffmpeg_min"] = *std::min_element(ratios.begin(), ratios.end());
  state.counters["record_over_ffmpeg_med"] = Median(ratios);
}
BENCHMARK(BM_RecordCard)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(3);

// The picture conversion the recorder makes, window pixels (32-bit BGR) to 4:2:0, by the
// swscale flags it could use, one 640 × 480 frame a call. Arg: 0 bilinear with accurate
// rounding, 1 bilinear, 2 point, 3 point with accurate rounding, 4 fast bilinear.
void BM_PictureConversion(benchmark::State& state) {
  constexpr int w = 640, h = 480;
  const int choices[] = {SWS_BILINEAR | SWS_ACCURATE_RND, SWS_BILINEAR, SWS_POINT,
                         SWS_POINT | SWS_ACCURATE_RND, SWS_FAST_BILINEAR};
  const int flags = choices[state.range(0)];
  SwsContext* sws = sws_getContext(w, h, AV_PIX_FMT_BGR0, w, h, AV_PIX_FMT_YUV420P, flags, nullptr,
                                   nullptr, nullptr);
  std::vector<std::uint8_t> rgb(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i * 7 + i / 2560);
  std::vector<std::uint8_t> y(std::size_t{w} * h), u(y.size() / 4), v(y.size() / 4);
  std::uint8_t* dst[4] = {y.data(), u.data(), v.data()};
  const int dstPitch[4] = {w, w / 2, w / 2};
  const std::uint8_t* src[4] = {rgb.data()};
  const int srcPitch[4] = {w * 4};
  for (auto _ : state) {
    sws_scale(sws, src, srcPitch, 0, h, dst, dstPitch);
    benchmark::DoNotOptimize(y.data());
  }
  sws_freeContext(sws);
  state.counters["frames/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PictureConversion)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
