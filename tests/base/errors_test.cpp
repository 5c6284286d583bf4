/*
 * Pins the exact text that the component exceptions and the message catalogue produce. An
 * exception's message is its component name, " エラー", a blank line and the detail, with a given
 * name added at the end. The tests compare whole strings, so a changed character or line break
 * fails here.
 */
#include <gtest/gtest.h>

#include <string>

#include "korvane/base/kverrors.h"
#include "korvane/base/kvmessages.h"

namespace {

using namespace KorvaneSystem;

template <class E>
std::string MessageOf(const std::string& detail) {
  // Thrown as E but caught as Exception, so this also checks that E derives from the base and that
  // its text can be read through it.
  try {
    throw E(detail);
  } catch (const Exception& e) {
    EXPECT_EQ(e.HelpContext(), 0);
    return e.Message();
  }
}

TEST(Errors, EachClassPrefixesItsComponentName) {
  const std::string d = Messages::NotInitialized;
  EXPECT_EQ(MessageOf<EKvMidi>(d), "TKorvaneMidi エラー\n\n" + d);
  EXPECT_EQ(MessageOf<EKvSound>(d), "TKorvaneSound エラー\n\n" + d);
  EXPECT_EQ(MessageOf<EKvSoundBuffer>(d), "TKorvaneSoundBuffer エラー\n\n" + d);
  EXPECT_EQ(MessageOf<EKvDraw>(d), "TKorvaneDraw エラー\n\n" + d);
  EXPECT_EQ(MessageOf<EKvDrawSurface>(d), "TKorvaneDrawSurface エラー\n\n" + d);
  EXPECT_EQ(MessageOf<EKv3D>(d), "TKorvane3D エラー\n\n" + d);
  EXPECT_EQ(MessageOf<EKv3DTexture>(d), "TKorvane3DTexture エラー\n\n" + d);
  EXPECT_EQ(MessageOf<EKv3DFile>(d), "TKorvane3DFile エラー\n\n" + d);
  EXPECT_EQ(MessageOf<EKvAutoPtr>(d), "TKorvaneAutoPtr エラー\n\n" + d);
}

TEST(Errors, NamesAreAppendedVerbatim) {
  struct Case {
    const char* name;
    std::string want;
  };
  // NoBuffer already ends in its name label, so the name only has to follow it: an empty name
  // leaves the bare label, and line breaks inside a name stay.
  const std::string lit = Messages::Sound::NoBuffer;
  const Case cases[] = {
      {"shot", "TKorvaneSound エラー\n\nバッファが存在しません。\nバッファ名：shot"},
      {"", "TKorvaneSound エラー\n\n" + lit},
      {"a\nb\n", "TKorvaneSound エラー\n\n" + lit + "a\nb\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EKvSound(Messages::Sound::NoBuffer, c.name).Message(), c.want) << c.name;
  }
}

TEST(Errors, CatalogueKeepsItsOddLiteralsExactly) {
  EXPECT_STREQ(Messages::Sound::BufferNotInitialized,
               "バッファが初期化されていません。。\nバッファ名：");
  EXPECT_STREQ(Messages::Sound::StreamPlayFailed,
               "バッファの再生に失敗しました。失敗しました。\nバッファ名：");
  EXPECT_STREQ(Messages::Draw::SpriteDrawFailed, "スプライトの描画に失敗\nスプライト名：");
  EXPECT_STREQ(Messages::D3D::ZBufferAttachFailed, "Ｚバッファのアタッチに失敗しました");
  EXPECT_STREQ(Messages::SoundBuffer::NotifyFailedBufferName,
               "通知オブジェクトの作成に失敗しました。\nバッファ名：");
}

}  // namespace
