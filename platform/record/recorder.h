// Recording a whole program to a video file. The program runs headless on the virtual clock;
// the main form's client area is captured at a constant frame rate of virtual time and the one
// audio output's mixed blocks are taken sample-exact, in step with the frames, and both are
// encoded with FFmpeg's libraries: H.264 and AAC in .mp4 or .mkv, VP9 and Opus in .webm.
//
// A program starts a recording with StartRecording before Application->Run (or before anything
// else of the platform runs); a program that links this unit is also recorded when it starts
// with KORVANE_RECORD=FILE (KORVANE_RECORD_FPS, KORVANE_RECORD_SECONDS) in its environment. The
// video begins at the first frame instant the main form is visible and ends when it is gone or the
// recording is finished (at exit at the latest); the file then holds exactly as much sound as
// picture.
//
// Thread contract: StartRecording, FinishRecording and SetRecordingScene on the main thread.
// Frames are captured on the thread that advances the virtual clock (the main thread of a
// headless program); the audio tap runs on the rendering thread and only copies. The encoders
// run on a thread of the recording's own, which touches nothing of the program.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/exception.h"

namespace kvplatform::record {

struct RecordOptions {
  std::string path;      // .mp4, .mkv or .webm; .gif or .webp: an animated picture, no sound
  int fps = 30;          // frames a second of virtual time, 1 to 120
  bool webm = false;     // VP9 and Opus even for .mkv (a .webm path always is)
  bool progress = true;  // a progress line on stderr when it is a terminal
  double seconds = 0;    // when above 0, the main form is closed after this much video
};

// A file that cannot be written, as opposed to a request that cannot be met as asked (a format,
// a codec, a setting): the program's command line was right, and what failed is the file.
class RecordingFileError : public Exception {
 public:
  using Exception::Exception;
};

// Makes the program headless on the virtual clock and starts the recording. Raises Exception,
// before anything runs, for an extension, a codec or a path that cannot be used (a
// RecordingFileError for a path); the message names it and says why.
void StartRecording(const RecordOptions& options);
// Starts a recording when KORVANE_RECORD names a file (called at start-up by every program that
// links this unit); false when it is not set. Raises Exception as StartRecording does.
bool StartRecordingFromEnvironment();

// A program's --record option (one line in its option table): starts recording to `path` with
// KORVANE_RECORD_FPS (30) and KORVANE_RECORD_SECONDS (20, 0 for until the program ends). A
// request that cannot be met as asked (a format, a codec, a setting) prints why on stderr and
// returns false: the command line is wrong. A file that cannot be written is a failure after a
// right command line: "<program>: <why>" on stderr, and the program ends with status 1.
bool StartRecordingOption(std::string_view path);

// True between StartRecording and FinishRecording.
bool Recording();
// What the progress line shows as the scene ("scene 2"); empty shows none.
void SetRecordingScene(const std::string& scene);

struct RecordingSummary {
  std::string path;
  std::int64_t frames = 0;
  double seconds = 0;      // the video's duration
  std::int64_t bytes = 0;  // the file's size
};
// Flushes the encoders and closes the file; prints its duration and size on stderr unless
// progress was off. Returns the summary, or raises Exception when the file could not be written
// whole. Without a recording it returns nothing.
std::optional<RecordingSummary> FinishRecording();

}  // namespace kvplatform::record
