// The picture effects: their byte arithmetic, the frames as they are shown, their timing, the
// control's area only, and re-entry during a fade's wait.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "card/effects.h"
#include "platform/core/clock.h"
#include "platform/ui/forms/form.h"
#include "platform/ui/forms/image.h"

namespace {

// Runs the picture effects on a small image in a shown form, on a virtual clock, and checks the
// bytes left in its bitmap. The fixture fills the picture with one value and books samplers on
// that clock. Since a fade waits on the same clock, the samplers run inside the call and see each
// frame while it is up. The effects share global state (image, frame count, frames, busy flag), so
// a fade must leave it cleared for the next.
constexpr int kW = 8, kH = 10, kPictureH = 12;  // a picture taller than its control

class EffectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kvplatform::UseVirtualClock(0);
    form_ = std::make_unique<TForm>(nullptr);
    form_->SetClientWidth(64);
    form_->SetClientHeight(64);
    form_->Show();
    image_ = NewComponent<TImage>(form_.get());
    image_->SetParent(form_.get());
    image_->SetBounds(0, 0, kW, kH);
  }
  void TearDown() override { form_.reset(); }

  // Fills the picture with one byte value (the rows below the control with 77).
  void Fill(std::uint8_t value) {
    TBitmap* b = image_->Picture()->Bitmap();
    b->SetPixelFormat(pf24bit);
    b->SetSize(kW, kPictureH);
    // One value in all three bytes of a pixel lets a single byte stand for the whole area; 77
    // marks the rows an effect must leave alone.
    for (int row = 0; row < kPictureH; ++row)
      for (int j = 0; j < 3 * kW; ++j) b->ScanLine(row)[j] = row < kH ? value : 77;
  }
  std::uint8_t Byte(int row = 0, int j = 0) {
    return image_->Picture()->Bitmap()->ScanLine(row)[j];
  }

  // The picture's first byte sampled in the middle of each of `frames` pauses of `delay` ms.
  std::shared_ptr<std::vector<int>> SampleFrames(int delay, int frames) {
    // Call this before the fade, which blocks until it is done. With a delay of 160 the samples
    // fall at 80, 240, up to 1520 ms, clear of the frame changes.
    auto seen = std::make_shared<std::vector<int>>();
    for (int i = 0; i < frames; ++i)
      kvplatform::ScheduleVirtual(std::chrono::milliseconds(delay * i + delay / 2), [this, seen] {
        // -1 cannot be a byte, so a hidden control is told apart from a black one.
        seen->push_back(image_->Visible() ? Byte() : -1);
        return kvplatform::Nanos::zero();
      });
    return seen;
  }

  std::unique_ptr<TForm> form_;
  TImage* image_ = nullptr;
};

TEST_F(EffectsTest, FramesAreComputedByTheirByteSteps) {
  struct Case {
    void (*make)();
    std::uint8_t start;
    std::vector<int> frames;
  } cases[] = {
      {MakeDarkFrames, 255, {255, 227, 199, 171, 143, 115, 87, 58, 29, 0}},
      {MakeBrightFrames, 0, {0, 28, 78, 137, 189, 225, 245, 252, 254, 255}},
      {MakeDarkFrames, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    Fill(c.start);
    // The globals are the input of the frame functions, so they are set before PrepareFrames.
    EffectImage = image_;
    EffectFrameCount = 10;
    PrepareFrames();
    c.make();
    ASSERT_EQ(EffectFrames.size(), 10u);
    std::vector<int> got;
    for (const auto& f : EffectFrames) {
      EXPECT_EQ(f->Width(), kW);
      EXPECT_EQ(f->Height(), kH);
      // The last byte of the last row shows that the steps reach the frame's far corner.
      got.push_back(f->ScanLine(kH - 1)[3 * kW - 1]);
    }
    EXPECT_EQ(got, c.frames);
    EXPECT_EQ(Byte(kH), 77) << "rows below the control are not touched";
    FreeFrames();
    EXPECT_TRUE(EffectFrames.empty());
  }
}

TEST_F(EffectsTest, FadeOutShowsEachFrameForItsDelay) {
  Fill(255);
  const auto seen = SampleFrames(160, 10);
  const std::uint32_t start = GetTickCount();
  FadeOutToBlack(image_, 160, 10);
  // Ten frames of 160 ms: the last one is held for its full delay too.
  EXPECT_EQ(GetTickCount() - start, 1600u);
  EXPECT_EQ(*seen, (std::vector<int>{255, 227, 199, 171, 143, 115, 87, 58, 29, 0}));
  EXPECT_EQ(Byte(kH - 1, 3 * kW - 1), 0);
  EXPECT_EQ(Byte(kH), 77);
  EXPECT_FALSE(EffectBusy);
  EXPECT_TRUE(EffectFrames.empty());

  Fill(0);
  FadeOutToWhite(image_, 100, 10);
  EXPECT_EQ(Byte(), 255);
  EXPECT_EQ(Byte(kH), 77);
}

TEST_F(EffectsTest, FadeInShowsBlackBeforeTheControlAndEndsOnThePicture) {
  Fill(255);
  image_->SetVisible(false);
  const auto seen = SampleFrames(100, 10);
  FadeInFromBlack(image_, 100, 10);
  // The first sample is 0, not -1: the control is already visible, and black, 50 ms in.
  EXPECT_EQ(*seen, (std::vector<int>{0, 29, 58, 87, 115, 143, 171, 199, 227, 255}));
  EXPECT_TRUE(image_->Visible());
  for (int row = 0; row < kH; ++row) EXPECT_EQ(Byte(row, 5), 255);
}

TEST_F(EffectsTest, BrightnessScalesOnceInPlace) {
  struct Case {
    std::uint8_t in;
    int percent;
    std::uint8_t out;
  } cases[] = {{201, 50, 100}, {201, 100, 201}, {17, 100, 17}, {0, 100, 0},     {255, 100, 255},
               {201, 0, 0},    {100, 150, 177}, {0, 200, 255}, {128, 200, 255}, {200, 90, 180}};
  for (const Case& c : cases) {
    // Refilled for each case, because the call overwrites the picture.
    Fill(c.in);
    SetBrightness(image_, c.percent);
    EXPECT_EQ(Byte(3, 7), c.out) << int(c.in) << " at " << c.percent << "%";
    EXPECT_EQ(Byte(kH), 77);
  }
}

TEST_F(EffectsTest, EffectsAskedForDuringAFadeDoNothing) {
  TImage* other = NewComponent<TImage>(form_.get());
  other->SetParent(form_.get());
  other->SetBounds(20, 20, kW, kH);
  TBitmap* b = other->Picture()->Bitmap();
  b->SetPixelFormat(pf24bit);
  b->SetSize(kW, kH);
  for (int row = 0; row < kH; ++row)
    for (int j = 0; j < 3 * kW; ++j) b->ScanLine(row)[j] = 120;
  // 250 ms lies inside the third frame's wait, so these calls arrive while the outer fade is
  // running.
  kvplatform::ScheduleVirtual(std::chrono::milliseconds(250), [other] {
    SetBrightness(other, 0);
    FadeOutToWhite(other, 10, 10);
    FadeInFromBlack(other, 10, 10);
    FadeOutToBlack(other, 10, 10);
    return kvplatform::Nanos::zero();
  });
  Fill(200);
  const std::uint32_t start = GetTickCount();
  FadeOutToBlack(image_, 100, 10);
  EXPECT_EQ(GetTickCount() - start, 1000u) << "no nested fade ran inside the wait";
  // Still 120, so not even the brightness call, which needs no wait, got through.
  EXPECT_EQ(b->ScanLine(4)[4], 120);
  EXPECT_EQ(Byte(), 0);
}

}  // namespace
