// Nothing is heard, but time passes: sources are rendered at the clock's pace, so play cursors
// move and notifications fire on machines without a sound device.
#include "platform/audio/audio_backend.h"

namespace kvplatform::audio {
namespace {

class NullBackend : public Backend {
 public:
  explicit NullBackend(Mixer& mixer) : renderer_(mixer, nullptr) {}
  AudioBackendKind Kind() const override { return AudioBackendKind::Null; }

 private:
  PacedRenderer renderer_;
};

}  // namespace

std::unique_ptr<Backend> OpenNull(Mixer& mixer) { return std::make_unique<NullBackend>(mixer); }

}  // namespace kvplatform::audio
