// The card's whole recording (korvane-card --record, about 75 s of video) on one core, as a ratio
// against real time and against the H.264 encoder alone encoding the same frames (read back from
// the recording) with the recorder's settings on the same core. Each round does both, so the
// rounds are interleaved.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include "tests/record/decoded.h"

namespace {

using Clock = std::chrono::steady_clock;

// One core: the first of those this process may use.
int OneCore() {
  cpu_set_t set;
  sched_getaffinity(0, sizeof set, &set);
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &set)) return c;
  return 0;
}

void PinTo(int core) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(core, &set);
  sched_setaffinity(0, sizeof set, &set);
}

// Runs the card's recording to `path` on `core`; its wall time in seconds, or -1.
double RecordCard(const std::string& path, int core) {
  const auto start = Clock::now();
  const pid_t child = fork();
  if (child == 0) {
    PinTo(core);
    setenv("KORVANE_AUDIO", "null", 1);
    std::freopen("/dev/null", "w", stderr);
    execl(KV_CARD_PROGRAM, KV_CARD_PROGRAM, "--record", path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct FreeCodec {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FreeFrame {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct FreePacket {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FreeSws {
  void operator()(SwsContext* c) const { sws_freeContext(c); }
};

// Encodes the frames as the recorder does (RGB to 4:2:0, libx264 veryfast CRF 18, one thread);
// wall time in seconds.
double EncodeAlone(const kvtest::Decoded& d) {
  const auto start = Clock::now();
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_H264);
  std::unique_ptr<AVCodecContext, FreeCodec> c(avcodec_alloc_context3(codec));
  c->width = d.width;
  c->height = d.height;
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  c->time_base = {1, 30};
  c->framerate = {30, 1};
  c->gop_size = 60;
  c->thread_count = 1;
  AVDictionary* opts = nullptr;
  av_dict_set(&opts, "preset", "veryfast", 0);
  av_dict_set(&opts, "crf", "18", 0);
  avcodec_open2(c.get(), codec, &opts);
  av_dict_free(&opts);
  std::unique_ptr<AVFrame, FreeFrame> frame(av_frame_alloc());
  frame->format = c->pix_fmt;
  frame->width = c->width;
  frame->height = c->height;
  av_frame_get_buffer(frame.get(), 0);
  std::unique_ptr<AVPacket, FreePacket> packet(av_packet_alloc());
  std::unique_ptr<SwsContext, FreeSws> sws(sws_getContext(d.width, d.height, AV_PIX_FMT_RGB24, d.width, d.height,
                                                          AV_PIX_FMT_YUV420P, SWS_BILINEAR | SWS_ACCURATE_RND,
                                                          nullptr, nullptr, nullptr));
  std::int64_t bytes = 0;
  auto drain = [&] {
    while (avcodec_receive_packet(c.get(), packet.get()) >= 0) {
      bytes += packet->size;
      av_packet_unref(packet.get());
    }
  };
  std::int64_t pts = 0;
  for (const auto& rgb : d.frames) {
    av_frame_make_writable(frame.get());
    const std::uint8_t* src[4] = {rgb.data()};
    const int pitch[4] = {d.width * 3};
    sws_scale(sws.get(), src, pitch, 0, d.height, frame->data, frame->linesize);
    frame->pts = pts++;
    avcodec_send_frame(c.get(), frame.get());
    drain();
  }
  avcodec_send_frame(c.get(), nullptr);
  drain();
  benchmark::DoNotOptimize(bytes);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_RecordCard(benchmark::State& state) {
  const int core = OneCore();
  const std::string path =
      (std::filesystem::temp_directory_path() / ("kv_bench_card_" + std::to_string(getpid()) + ".mp4")).string();
  double recordTotal = 0, encodeTotal = 0, video = 0;
  for (auto _ : state) {
    const double record = RecordCard(path, core);
    if (record < 0) {
      state.SkipWithError("korvane-card --record failed");
      return;
    }
    state.PauseTiming();
    const kvtest::Decoded d = kvtest::Decode(path);
    state.ResumeTiming();
    video = static_cast<double>(d.frames.size()) / 30;
    PinTo(core);
    const double encode = EncodeAlone(d);
    state.SetIterationTime(record);
    recordTotal += record;
    encodeTotal += encode;
  }
  std::filesystem::remove(path);
  const double n = static_cast<double>(state.iterations());
  state.counters["video_s"] = video;
  state.counters["record_s"] = recordTotal / n;
  state.counters["record_x_realtime"] = video / (recordTotal / n);
  state.counters["encoder_alone_s"] = encodeTotal / n;
  state.counters["record_over_encoder"] = recordTotal / encodeTotal;
}
BENCHMARK(BM_RecordCard)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
