// The catalogue of detail texts, one namespace per component. Component code names a message
// from here and never retypes it. Details that end in "ファイル名：", "バッファ名：" or
// "スプライト名：" take the name appended verbatim (the two-argument error constructor).
#pragma once

namespace KorvaneSystem::Messages {

// CreateNamed raises this text before it looks at the table, whatever component error class it is
// given; the class's prefix is then the only part that tells the components apart. For EKvSound
// the whole message is "TKorvaneSound エラー", a blank line, then this sentence. Midi, Sound, Draw
// and D3D alias it, so an edit here changes all of them.
inline constexpr const char* NotInitialized = "まだ初期化されてません。";

namespace Midi {
// The Messages:: qualifier is required: a bare NotInitialized in the initialiser would name the
// constant being declared here, which hides the outer one.
inline constexpr const char* NotInitialized = Messages::NotInitialized;
// The name is joined on with no separator, so the closing full-width colon is all that divides
// label from name: EKvMidi(LoadFailed, "a.mid") ends in "ファイル名：a.mid". The one-argument
// constructor would leave the label with nothing after it.
inline constexpr const char* LoadFailed = "MIDIの読み込みに失敗しました。\nファイル名：";
inline constexpr const char* BadFileHeader = "ファイルヘッダが不正です。\nファイル名：";
inline constexpr const char* NotFormat0Or1 =
    "SMFFormat0またはSMFFormat1ではありません。\nファイル名：";
inline constexpr const char* BadTrackHeader = "トラックヘッダが不正です。\nファイル名：";
inline constexpr const char* BadFileData = "ファイルデータが不正です。\nファイル名：";
// This text and the two after it end without a label, so they belong with the one-argument
// constructor; a name passed along would run straight on from the full stop.
inline constexpr const char* NotLoaded = "ファイルがロードされていません。";
inline constexpr const char* TimerFailed = "タイマーの設定に失敗しました。";
inline constexpr const char* ResetWhilePlaying = "再生中はリセットできません。";
}  // namespace Midi

namespace Sound {
inline constexpr const char* ComCreateFailed = "COMオブジェクトの作成に失敗しました。";
inline constexpr const char* InitFailed = "DirectSoundの初期化に失敗しました。";
inline constexpr const char* CooperativeLevelFailed = "協調レベルの設定に失敗しました。";
inline constexpr const char* PrimaryBufferFailed = "プライマリバッファの作成に失敗しました。";
inline constexpr const char* WaveFormatFailed = "ウェブフォーマットの設定に失敗しました。";
inline constexpr const char* MasterVolumeFailed = "マスターボリュームの設定に失敗しました。";
inline constexpr const char* NotInitialized = Messages::NotInitialized;
// From here to the end of the namespace each text ends in the buffer name label and needs the
// two-argument constructor; those above concern no single buffer and take no name.
inline constexpr const char* NoBuffer = "バッファが存在しません。\nバッファ名：";
inline constexpr const char* BufferNotInitialized =
    "バッファが初期化されていません。。\nバッファ名：";
// Worded differently from StopFailed, so the message shows whether the stop that failed was the
// one made before playing.
inline constexpr const char* StopBeforePlayFailed =
    "バッファの再生停止に失敗しました。\nバッファ名：";
inline constexpr const char* SeekFailed = "バッファのシークに失敗しました。\nバッファ名：";
inline constexpr const char* PlayFailed = "バッファの再生に失敗しました。\nバッファ名：";
inline constexpr const char* ThreadFailed = "スレッドの作成に失敗しました。\nバッファ名：";
inline constexpr const char* StreamPlayFailed =
    "バッファの再生に失敗しました。失敗しました。\nバッファ名：";
inline constexpr const char* StopFailed = "バッファ停止に失敗しました。\nバッファ名：";
inline constexpr const char* PanFailed = "パンの設定に失敗しました。\nバッファ名：";
inline constexpr const char* VolumeFailed = "音量の設定に失敗しました。\nバッファ名：";
inline constexpr const char* FrequencyFailed = "周波数の設定に失敗しました。\nバッファ名：";
}  // namespace Sound

namespace SoundBuffer {
inline constexpr const char* LoadFailed = "WAVEの読み込みに失敗しました。\nファイル名：";
inline constexpr const char* NotRiff = "RIFFフォーマットではありません。\nファイル名：";
inline constexpr const char* NotWave = "WAVEフォーマットではありません。\nファイル名：";
inline constexpr const char* BadFormat = "ファイルフォーマットが不正です。\nファイル名：";
inline constexpr const char* CreateFailed = "バッファの作成に失敗しました。\nファイル名：";
inline constexpr const char* LockFailed = "バッファのロックに失敗しました。\nファイル名：";
inline constexpr const char* DuplicateFailed = "バッファの複製に失敗しました。\nファイル名：";
// Differs from NotifyFailedBufferName only in the label on its last line, so a change to the
// sentence has to be made in both.
inline constexpr const char* NotifyFailed = "通知オブジェクトの作成に失敗しました。\nファイル名：";
// Raised with the file name too: the loader knows no buffer name.
inline constexpr const char* NotifyFailedBufferName =
    "通知オブジェクトの作成に失敗しました。\nバッファ名：";
}  // namespace SoundBuffer

namespace Draw {
// Same wording as in Sound and D3D but a separate literal, unlike NotInitialized: editing one
// leaves the others as they were. The error class prefix shows which component raised it.
inline constexpr const char* ComCreateFailed = "COMオブジェクトの作成に失敗しました。";
inline constexpr const char* InitFailed = "DirectDrawの初期化に失敗しました。";
inline constexpr const char* CooperativeLevelFailed = "協調レベルの設定に失敗しました。";
inline constexpr const char* DisplayModeFailed = "画面の変更に失敗しました。";
inline constexpr const char* PrimarySurfaceFailed = "プライマリサーフェイスの作成に失敗しました。";
inline constexpr const char* ClipperFailed = "クリッパーの作成に失敗しました。";
inline constexpr const char* BackSurfaceFailed = "バックサーフェイスの作成に失敗しました。";
inline constexpr const char* TempSurfaceFailed = "テンポラリサーフェイスの作成に失敗しました。";
inline constexpr const char* PixelModeFailed = "ピクセルモードのチェックに失敗しました。";
inline constexpr const char* NotInitialized = Messages::NotInitialized;
inline constexpr const char* UpdateFailed = "画面の更新に失敗しました。";
inline constexpr const char* BackBufferClearFailed = "バックバッファの初期化に失敗しました。";
inline constexpr const char* TempClearFailed = "テンポラリの初期化に失敗しました。";
inline constexpr const char* TempLockFailed = "テンポラリサーフェイスのロックに失敗。";
inline constexpr const char* BackLockFailedUpdate = "バックサーフェイスのロックに失敗。";
inline constexpr const char* TempUpdateFailed = "テンポラリサーフェイスの更新に失敗しました。";
// The missing thing is a surface, yet the appended name is labelled as a sprite name, as in
// NoSprite; only the first sentence separates the two.
inline constexpr const char* NoSurface = "サーフェイスが存在しません。\nスプライト名：";
inline constexpr const char* NoSprite = "スプライトが存在しません。\nスプライト名：";
inline constexpr const char* SpriteDrawFailed = "スプライトの描画に失敗\nスプライト名：";
// Differs from BackLockFailedUpdate only by the missing full stop, which is the one visible sign
// of which lock failed.
inline constexpr const char* BackLockFailedDraw = "バックサーフェイスのロックに失敗";
inline constexpr const char* SpriteLockFailed = "スプライトのロックに失敗";
// Told apart from SpriteDrawFailed only by the fuller ending of its first line, since both carry
// the same label.
inline constexpr const char* ZoomDrawFailed = "スプライトの描画に失敗しました。\nスプライト名：";
// Says just that drawing failed; the text about DirectDraw itself is InitFailed.
inline constexpr const char* DirectDrawFailed = "描画に失敗しました。";
inline constexpr const char* GetDcFailed = "デバイスコンテキストの取得に失敗。";
}  // namespace Draw

namespace DrawSurface {
inline constexpr const char* LoadFailed = "BMPの読み込みに失敗しました。\nファイル名：";
inline constexpr const char* CreateFailed = "サーフェイスの作成に失敗しました。\nファイル名：";
inline constexpr const char* TransferFailed = "BMPの転送に失敗しました。\nファイル名：";
}  // namespace DrawSurface

namespace D3D {
inline constexpr const char* ComCreateFailed = "COMオブジェクトの作成に失敗しました。";
inline constexpr const char* InitFailed = "DirectDrawの初期化に失敗しました。";
inline constexpr const char* CooperativeLevelFailed = "協調レベルの設定に失敗しました。";
inline constexpr const char* DisplayModeFailed = "画面の変更に失敗しました。";
inline constexpr const char* PrimarySurfaceFailed = "プライマリサーフェイスの作成に失敗しました。";
inline constexpr const char* DeviceFailed = "3Dデバイスの作成に失敗しました。";
// The Ｚ here and in the next two texts is the full-width letter, so a search for an ASCII Z does
// not find them.
inline constexpr const char* ZBufferFormatFailed =
    "Ｚバッファのピクセルフォーマット取得に失敗しました。";
inline constexpr const char* ZBufferFailed = "Ｚバッファの作成に失敗しました。";
inline constexpr const char* ZBufferAttachFailed = "Ｚバッファのアタッチに失敗しました";
inline constexpr const char* RenderTargetFailed = "レンダリングターゲットの設定に失敗しました";
inline constexpr const char* ClipperFailed = "クリッパーの作成に失敗しました。";
inline constexpr const char* BackSurfaceFailed = "バックサーフェイスの作成に失敗しました。";
inline constexpr const char* TempSurfaceFailed = "テンポラリサーフェイスの作成に失敗しました。";
inline constexpr const char* ViewportFailed = "ビューポートの作成に失敗しました";
inline constexpr const char* NotInitialized = Messages::NotInitialized;
// The only text in this namespace that takes a name.
inline constexpr const char* NoObject = "オブジェクトが存在しません。\nスプライト名：";
}  // namespace D3D

namespace D3DTexture {
inline constexpr const char* LoadFailed = "BMPの読み込みに失敗しました。\nファイル名：";
inline constexpr const char* EnumFailed = "テクスチャの列挙に失敗しました。\nファイル名：";
inline constexpr const char* SurfaceFailed = "サーフェイスの作成に失敗しました。\nファイル名：";
inline constexpr const char* GetDcFailed =
    "デバイスコンテキストの取得に失敗しました。\nファイル名：";
inline constexpr const char* LockFailed = "サーフェイスのロックに失敗しました。\nファイル名：";
}  // namespace D3DTexture

namespace D3DFile {
inline constexpr const char* LoadFailed = "KorvaneXの読み込みに失敗しました。\nファイル名：";
inline constexpr const char* SaveFailed = "KorvaneXの保存に失敗しました。\nファイル名：";
}  // namespace D3DFile

namespace AutoPtr {
// Has no label because the registry knows objects by address, not by name. An EKvAutoPtr raised
// while a pointer is reassigned reaches the caller, with that pointer already emptied by Drop; one
// raised during destruction is swallowed there, and its text is never seen.
inline constexpr const char* Unlisted = "リストされていないポインタが検出されました。";
}  // namespace AutoPtr

}  // namespace KorvaneSystem::Messages
