// Textures: the size rules, the format search, alpha from black, cells, the table, every load
// failure, the triangle queue, the two presets and the order in which SpriteRender draws.
#include "tests/3d/three_d_fixture.h"

namespace test3d {
namespace {

namespace Msg = KorvaneSystem::Messages::D3D;
namespace TextureMsg = KorvaneSystem::Messages::D3DTexture;
using KorvaneSystem::EKv3D;
using KorvaneSystem::EKv3DTexture;
using namespace kvd3d;

// Builds a pretransformed vertex with depth 0, rhw 1, no specular and texture coordinates (0, 0),
// so the queue tests can tell vertices apart by sx and sy alone.
TKorvane3DTLVertex V(float x, float y) { return {x, y, 0, 1, kOpaqueWhite, 0, 0, 0}; }

// Each case loads a two-coloured bitmap under other device limits, then checks both the size of
// the surface and the texels at its corners and around its middle, so a bitmap copied in
// unstretched would fail too.
TEST_F(ThreeDTest, TextureSizeFollowsTheDeviceRulesAndTheBitmapIsStretchedOverIt) {
  struct Case {
    const char* name;
    TextureLimits limits;
    int bitmapW, bitmapH;
    DWORD width, height;
  };
  const DWORD pow2 = D3DPTEXTURECAPS_POW2, square = D3DPTEXTURECAPS_SQUAREONLY;
  // Sides are rounded up, never down: with powers of two, 100 by 60 becomes 128 by 64. The square
  // rule takes the larger side, so 40 by 70 becomes 70 by 70. The limit has the last word: 300
  // would round to 512 but ends at 256, and 100 by 60 under limits of 64 by 32 ends at 64 by 32.
  const Case cases[] = {
      {"powers of two", {2048, 2048, pow2}, 100, 60, 128, 64},
      {"square powers of two", {2048, 2048, pow2 | square}, 100, 60, 128, 128},
      {"square, taller than wide", {2048, 2048, square}, 40, 70, 70, 70},
      {"any size", {2048, 2048, 0}, 100, 60, 100, 60},
      {"no limit reported means 256", {0, 0, 0}, 300, 100, 256, 100},
      {"no limit reported, powers of two", {0, 0, pow2}, 300, 60, 256, 64},
      {"the device's own limit", {64, 32, pow2}, 100, 60, 64, 32},
  };
  d3d_->Init(nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The limits change after Init, so these expectations hold only if CreateTexture goes by the
    // limits in force when it loads. The fixture's TearDown puts the defaults back for later
    // tests.
    SetTextureLimits(c.limits);
    // Left half red, right half blue: the stretch keeps that split across the whole texture.
    const int half = c.bitmapW / 2;
    AddBitmap(c.name, c.bitmapW, c.bitmapH,
              [half](int x, int) { return x < half ? 0xFF0000u : 0x0000FFu; });
    // Each case uses its own name for the texture, because CreateTexture reads nothing when the
    // name is already in the table and the previous case's surface would be checked again.
    d3d_->CreateTexture(c.name, c.name, 0, 0);
    kvddraw::IDirectDrawSurface7* surface = d3d_->Textures().at(c.name)->Surface();
    const kvddraw::DDSURFACEDESC2 desc = DescOf(surface);
    EXPECT_EQ(desc.dwWidth, c.width);
    EXPECT_EQ(desc.dwHeight, c.height);
    EXPECT_TRUE(desc.ddsCaps.dwCaps & kvddraw::DDSCAPS_TEXTURE);
    EXPECT_TRUE(desc.ddsCaps.dwCaps & kvddraw::DDSCAPS_SYSTEMMEMORY);
    const int w = static_cast<int>(c.width), h = static_cast<int>(c.height);
    // The alpha bit 0x8000 plus five full red bits, 0x7C00, gives 0xFC00; with five full blue
    // bits, 0x001F, it gives 0x801F.
    EXPECT_EQ(PixelOf(surface, 0, 0), 0xFC00u);  // A1R5G5B5 opaque red
    EXPECT_EQ(PixelOf(surface, w - 1, h - 1), 0x801Fu);
    // The samples lie two texels to either side of the middle, which leaves room for rounding at
    // the colour edge: for a width of 128 they are columns 62 and 66.
    EXPECT_EQ(PixelOf(surface, w / 2 - 2, h / 2), 0xFC00u);
    EXPECT_EQ(PixelOf(surface, w / 2 + 2, h / 2), 0x801Fu);
  }
}

TEST_F(ThreeDTest, BlackTexelsBecomeTransparentInTheAlphaFormat) {
  // One black texel off the diagonal, at (1, 2), in a grey bitmap: a load that swapped x and y or
  // flipped the rows would clear the wrong texel.
  AddBitmap("spot", 4, 4, [](int x, int y) { return x == 1 && y == 2 ? 0u : 0x808080u; });
  d3d_->Init(nullptr);
  d3d_->CreateTexture("spot", "spot", 0, 0);
  kvddraw::IDirectDrawSurface7* surface = d3d_->Textures().at("spot")->Surface();
  const kvddraw::DDPIXELFORMAT pf = DescOf(surface).ddpfPixelFormat;
  EXPECT_EQ(pf.dwRGBBitCount, 16u);
  EXPECT_EQ(pf.dwRGBAlphaBitMask, 0x8000u);  // one bit of alpha, not 4-4-4-4
  EXPECT_EQ(PixelOf(surface, 1, 2), 0x0000u);
  // Each 8-bit grey of 0x80 keeps its upper five bits, 128 / 8 = 16, and the texel stays opaque
  // because it is not black: 0xC210 in all.
  EXPECT_EQ(PixelOf(surface, 0, 0), 0x8000u | (16u << 10) | (16u << 5) | 16u);

  // A device without a 16-bit alpha format (the first search finds nothing): black stays
  // black and opaque.
  kvplatform::FailNext("d3d.EnumTextureFormats", 1);
  // Only one enumeration fails, so the load goes on with a second search that asks for no alpha.
  // Two failures in a row make the load raise EnumFailed, as the failure test below shows.
  d3d_->CreateTexture("opaque", "spot", 0, 0);
  kvddraw::IDirectDrawSurface7* opaque = d3d_->Textures().at("opaque")->Surface();
  const kvddraw::DDPIXELFORMAT plain = DescOf(opaque).ddpfPixelFormat;
  EXPECT_EQ(plain.dwRGBBitCount, 16u);
  EXPECT_EQ(plain.dwRGBAlphaBitMask, 0u);
  EXPECT_FALSE(plain.dwFlags & kvddraw::DDPF_ALPHAPIXELS);
  // Zero here is plain black: the format has no alpha bits, so unlike the texel above it carries
  // no transparency.
  EXPECT_EQ(PixelOf(opaque, 1, 2), 0u);
}

// Calls the enumeration callback directly with hand-made formats, so the choice can be tested
// without depending on what a device offers or in which order.
TEST(TextureFormatSearch, PicksTheFirstFittingFormat) {
  auto rgb = [](DWORD bits, DWORD r, DWORD g, DWORD b, DWORD a, DWORD flags = 0) {
    kvddraw::DDPIXELFORMAT pf;
    pf.dwFlags = kvddraw::DDPF_RGB | flags | (a ? kvddraw::DDPF_ALPHAPIXELS : 0);
    pf.dwRGBBitCount = bits;
    pf.dwRBitMask = r;
    pf.dwGBitMask = g;
    pf.dwBBitMask = b;
    pf.dwRGBAlphaBitMask = a;
    return pf;
  };
  // Its bit count and alpha mask match the 16-bit alpha search, so it has to be turned down for
  // being a FourCC format. It stands before the right answer, where a wrong match would show.
  kvddraw::DDPIXELFORMAT fourcc = rgb(16, 0, 0, 0, 0x8000, kvddraw::DDPF_FOURCC);
  fourcc.dwFourCC = 0x31545844;
  const std::vector<kvddraw::DDPIXELFORMAT> formats = {
      rgb(16, 0xFF, 0, 0, 0xFF00, kvddraw::DDPF_LUMINANCE),  // 0: luminance
      rgb(8, 0xE0, 0x1C, 0x03, 0),                           // 1: too few bits
      fourcc,                                                // 2: FourCC
      rgb(16, 0x0F00, 0x00F0, 0x000F, 0xF000),               // 3: 4-4-4-4
      rgb(16, 0x7C00, 0x03E0, 0x001F, 0),                    // 4: X1R5G5B5
      rgb(16, 0x7C00, 0x03E0, 0x001F, 0x8000),               // 5: A1R5G5B5
      rgb(16, 0xF800, 0x07E0, 0x001F, 0),                    // 6: R5G6B5
      rgb(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000),           // 7: A8R8G8B8
  };
  // Runs the search over `list` as a device would; the index picked, or -1.
  auto search = [](std::vector<kvddraw::DDPIXELFORMAT> list, bool alpha, DWORD bits) {
    kvddraw::DDPIXELFORMAT target;
    TKorvane3DTexture::FormatSearch s{false, alpha, bits, &target};
    // D3DENUMRET_CANCEL ends an enumeration, so the loop stops at the first format taken and later
    // ones are not offered. By then the callback must have set found and filled in the target.
    for (std::size_t i = 0; i < list.size(); ++i)
      if (TKorvane3DTexture::D3DEnumPixelFormatsCallback(&list[i], &s) == D3DENUMRET_CANCEL) {
        EXPECT_TRUE(s.found);
        EXPECT_EQ(target.dwRGBAlphaBitMask, list[i].dwRGBAlphaBitMask);
        return static_cast<int>(i);
      }
    EXPECT_FALSE(s.found);
    return -1;
  };
  // The first four entries are refused although three of them have 16 bits and an alpha mask;
  // entry 4 has no alpha, which leaves 5.
  EXPECT_EQ(search(formats, true, 16), 5);
  // Entries 4 and 6 both have 16 bits and no alpha; the earlier one wins, so the order of the list
  // matters.
  EXPECT_EQ(search(formats, false, 16), 4);
  EXPECT_EQ(search(formats, true, 32), 7);
  EXPECT_EQ(search({formats[3], formats[6]}, true, 16), -1);  // only 4-4-4-4 has alpha
  // Nothing to write to, or nothing offered: go on.
  TKorvane3DTexture::FormatSearch none{false, true, 16, nullptr};
  kvddraw::DDPIXELFORMAT candidate = formats[5];
  // The candidate is the very format picked above, so the missing target alone is the reason to go
  // on.
  EXPECT_EQ(TKorvane3DTexture::D3DEnumPixelFormatsCallback(&candidate, &none), D3DENUMRET_OK);
  EXPECT_EQ(TKorvane3DTexture::D3DEnumPixelFormatsCallback(nullptr, &none), D3DENUMRET_OK);
}

TEST_F(ThreeDTest, CellsDivideTheBitmap) {
  AddBitmap("grid", 128, 64);
  d3d_->Init(nullptr);
  // 128 / 32 gives 4 columns and 64 / 32 gives 2 rows, so 8 cells, each 32 / 128 = 0.25 of the
  // width and 32 / 64 = 0.5 of the height.
  d3d_->CreateTexture("grid", "grid", 32, 32);
  d3d_->CreateTexture("whole", "grid", 0, 0);
  d3d_->CreateTexture("wide", "grid", 200, 0);
  d3d_->CreateTexture("mirrored", "grid", -32, 32);
  const TKorvane3DTexture& grid = *d3d_->Textures().at("grid");
  EXPECT_EQ(grid.Columns(), 4);
  EXPECT_EQ(grid.CellCount(), 8);
  EXPECT_EQ(grid.CellWidthFraction(), 0.25f);
  EXPECT_EQ(grid.CellHeightFraction(), 0.5f);
  EXPECT_EQ(grid.FileName(), "grid");
  const TKorvane3DTexture& whole = *d3d_->Textures().at("whole");
  EXPECT_EQ(whole.CellWidth(), 128);
  EXPECT_EQ(whole.CellCount(), 1);
  EXPECT_EQ(whole.CellWidthFraction(), 1);
  // A negative cell width is taken as it is: negative columns and fractions.
  const TKorvane3DTexture& mirrored = *d3d_->Textures().at("mirrored");
  // 128 / -32 = -4 columns, times 2 rows gives -8 cells. The sign is carried through to the
  // texture coordinates, as the last case below shows.
  EXPECT_EQ(mirrored.Columns(), -4);
  EXPECT_EQ(mirrored.CellCount(), -8);
  EXPECT_EQ(mirrored.CellWidthFraction(), -0.25f);

  struct Case {
    const char* texture;
    int cell;
    float u0, v0, u1, v1;
  };
  // The column is the cell number modulo the column count and the row is the quotient. Cell 5 of
  // "grid" is column 1, row 1, so u runs from 0.25 to 0.5 and v from 0.5 to 1; cell 9 is row 2,
  // which puts v at 1 to 1.5.
  const Case cases[] = {
      {"grid", 5, 0.25f, 0.5f, 0.5f, 1},
      {"grid", 0, 0, 0, 0.25f, 0.5f},
      {"grid", 9, 0.25f, 1, 0.5f, 1.5f},  // beyond the grid: no check, coordinates run on
      {"whole", 0, 0, 0, 1, 1},
      {"wide", 0, 0, 0, 200.0f / 128, 1},        // no whole column: one cell from the origin
      {"mirrored", 5, -0.25f, -0.5f, -0.5f, 0},  // column 5 mod −4 = 1, row 5 ÷ −4 = −1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.texture) + " cell " + std::to_string(c.cell));
    // DrawTexture takes its cell layout and its queue from the texture on stage 0, so the binding
    // must come first.
    d3d_->SetTexture(c.texture, 0);
    d3d_->DrawTexture(0, 0, 1, 1, kOpaqueWhite, c.cell, abNone);
    const TKorvane3DTLStack& q = d3d_->Textures().at(c.texture)->Queue(abNone);
    ASSERT_GE(q.Count(), 2);
    // Count is in triangles of three vertices, and a quad is two of them. Nothing is rendered
    // between the cases, so the queues keep growing and the newest quad is at the end.
    const TKorvane3DTLVertex* v = q.Vertices() + (q.Count() - 2) * 3;
    EXPECT_FLOAT_EQ(v[1].tu, c.u0);  // P1, the top left
    EXPECT_FLOAT_EQ(v[1].tv, c.v0);
    EXPECT_FLOAT_EQ(v[2].tu, c.u1);  // P2, the bottom right
    EXPECT_FLOAT_EQ(v[2].tv, c.v1);
  }
}

TEST_F(ThreeDTest, TheTextureTableFollowsTheNamedTableProtocol) {
  AddBitmap("first", 8, 8);
  d3d_->Init(nullptr);
  d3d_->CreateTexture("t", "first", 0, 0);
  const TKorvane3DTexture* kept = d3d_->Textures().at("t").get();
  // The file does not exist, so an attempt to load it would raise an error and fail the test.
  d3d_->CreateTexture("t", "not there", 0, 0);  // an existing name: nothing is read
  EXPECT_EQ(d3d_->Textures().at("t").get(), kept);
  EXPECT_EQ(kept->FileName(), "first");

  // Binding: a known name, an unknown one (nothing changes), none.
  d3d_->SetTexture("t", 1);
  // The binding is checked twice, in the renderer's own record and on the device, since the two
  // have to agree.
  EXPECT_EQ(d3d_->StageTexture(1), kept);
  kvddraw::IDirectDrawSurface7* bound = nullptr;
  d3d_->Device()->GetTexture(1, &bound);
  EXPECT_EQ(bound, kept->Surface());
  // GetTexture hands out a counted reference, as COM getters do; without this release the surface
  // would outlive its texture.
  if (bound) bound->Release();
  EXPECT_EQ(MessageOf<EKv3D>([&] { d3d_->SetTexture("absent", 1); }),
            Text<EKv3D>(Msg::NoObject, "absent"));
  EXPECT_EQ(d3d_->StageTexture(1), kept);
  // The valid stages are 0 to 7. A bad stage raises std::out_of_range and not EKv3D, even though
  // the texture name is known.
  EXPECT_THROW(d3d_->SetTexture("t", 8), std::out_of_range);
  d3d_->SetTexture("", 1);
  EXPECT_EQ(d3d_->StageTexture(1), nullptr);
  d3d_->Device()->GetTexture(1, &bound);
  EXPECT_EQ(bound, nullptr);

  // Deleting a texture forgets every binding and queued triangle that names it.
  d3d_->CreateTexture("u", "first", 0, 0);
  TKorvane3DTexture* other = d3d_->Textures().at("u").get();
  d3d_->SetTexture("t", 0);
  d3d_->SetTexture("u", 1);
  // The deleted texture sits once in the first texture slot and once in the second, in different
  // buckets, while one triangle names only the other texture. Deletion must look at both slots and
  // remove just the triangles that match.
  d3d_->MutableBucket(10).push_back({0, d3d_->StageTexture(0), nullptr, {}});
  d3d_->MutableBucket(10).push_back({0, nullptr, other, {}});
  d3d_->MutableBucket(200).push_back({0, other, d3d_->StageTexture(0), {}});
  d3d_->DeleteTexture("t");
  // An unknown name is ignored here, whereas SetTexture raises an error for one.
  d3d_->DeleteTexture("never made");
  EXPECT_EQ(d3d_->Textures().count("t"), 0u);
  EXPECT_EQ(d3d_->StageTexture(0), nullptr);
  d3d_->Device()->GetTexture(0, &bound);
  EXPECT_EQ(bound, nullptr);
  // From here on the pointer kept refers to a destroyed texture and must not be used; the other
  // texture keeps both its binding and its triangle.
  EXPECT_EQ(d3d_->StageTexture(1), other);
  ASSERT_EQ(d3d_->Bucket(10).size(), 1u);
  EXPECT_EQ(d3d_->Bucket(10)[0].texture1, other);
  EXPECT_TRUE(d3d_->Bucket(200).empty());
  d3d_->DeleteAllTexture();
  EXPECT_TRUE(d3d_->Textures().empty());
  EXPECT_EQ(d3d_->StageTexture(1), nullptr);
  EXPECT_TRUE(d3d_->Bucket(10).empty());
}

TEST_F(ThreeDTest, EveryTextureLoadFailureHasItsMessageAndLeavesNoEntry) {
  struct Case {
    const char* op;
    int count;
    int skip;
    int cellWidth;
    const char* file;
    const char* message;
  };
  // The count is how many calls fail and skip how many succeed first. Both format searches must
  // fail before EnumFailed is raised, hence 2. A load creates more than one surface, so skip 1
  // reaches the second creation, which reports the same message.
  const Case cases[] = {
      {"", 0, 0, 0, "nowhere.bmp", TextureMsg::LoadFailed},
      {"d3d.EnumTextureFormats", 2, 0, 0, "tex", TextureMsg::EnumFailed},
      {"ddraw.CreateSurface", 1, 0, 0, "tex", TextureMsg::SurfaceFailed},
      {"ddraw.CreateSurface", 1, 1, 0, "tex", TextureMsg::SurfaceFailed},
      {"ddraw.GetDC", 1, 0, 0, "tex", TextureMsg::GetDcFailed},
      {"ddraw.Lock", 1, 0, 0, "tex", TextureMsg::LockFailed},
  };
  AddBitmap("tex", 16, 16);
  d3d_->Init(nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.op) + " " + c.file);
    // Armed after Init, so that the calls Init makes cannot use up the failures.
    if (*c.op) kvplatform::FailNext(c.op, c.count, c.skip);
    EXPECT_EQ(MessageOf<EKv3DTexture>([&] { d3d_->CreateTexture("t", c.file, c.cellWidth, 0); }),
              Text<EKv3DTexture>(c.message, c.file));
    // Removes whatever failure was not used, which would otherwise strike the next case.
    kvplatform::ClearFailures();
    // The next case uses the name "t" again; an entry left behind would make CreateTexture return
    // without loading, and no error would be raised.
    EXPECT_TRUE(d3d_->Textures().empty());
  }
  // Loading straight into a texture object: a failure leaves it empty.
  TKorvane3DTexture texture;
  EXPECT_THROW(texture.LoadFile(d3d_->DirectDrawObject(), d3d_->Device(), "nowhere.bmp", 0, 0),
               EKv3DTexture);
  // The object must not keep a half-made surface or the name of a file it never loaded.
  EXPECT_EQ(texture.Surface(), nullptr);
  EXPECT_EQ(texture.FileName(), "");
}

TEST_F(ThreeDTest, TheTriangleQueueGrowsByItsStepAndKeepsItsStorage) {
  TKorvane3DTLStack queue(10);
  EXPECT_EQ(queue.Capacity(), 10);
  const TKorvane3DTLVertex tri[3] = {V(0, 0), V(1, 0), V(0, 1)};
  // Nine of the ten places are taken. The quad needs two, so the queue grows by one step of 10 to
  // 20 and then holds 11 triangles.
  for (int i = 0; i < 9; ++i) queue.Push(tri);
  // One place left: a quad still goes in whole.
  const TKorvane3DTLVertex quad[4] = {V(10, 10), V(20, 10), V(10, 20), V(20, 20)};
  queue.PushRect(quad);
  EXPECT_EQ(queue.Count(), 11);
  EXPECT_EQ(queue.Capacity(), 20);
  const TKorvane3DTLVertex* v = queue.Vertices() + 9 * 3;
  // The corners come out as P0, P1, P2 and P2, P1, P3: the two triangles share the edge from P1 to
  // P2, and both keep the same winding.
  const float expected[6][2] = {{10, 10}, {20, 10}, {10, 20}, {10, 20}, {20, 10}, {20, 20}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(v[i].sx, expected[i][0]) << i;
    EXPECT_EQ(v[i].sy, expected[i][1]) << i;
  }
  EXPECT_EQ(queue.Vertices()[0].sx, 0);  // earlier contents survive the growth

  d3d_->Init(nullptr);
  // Rendering needs the device, hence the Init just before. It empties the queue but keeps the
  // capacity, so the next frame can fill it without allocating.
  queue.Render(*d3d_);
  EXPECT_EQ(queue.Count(), 0);
  EXPECT_EQ(queue.Capacity(), 20);
  queue.CleanUp();
  EXPECT_EQ(queue.Capacity(), 0);
  queue.Push(tri);
  // CleanUp gives up the storage but not the step, so the queue stays usable and grows from 0 to
  // 10 again.
  EXPECT_EQ(queue.Capacity(), 10);
  EXPECT_EQ(queue.Count(), 1);

  TKorvane3DTLStack stepless(0);  // a step that could never make room counts as 1
  // With a step of 1 a single growth makes room for only one triangle, so the capacity must go on
  // growing until both fit.
  stepless.PushRect(quad);
  EXPECT_EQ(stepless.Count(), 2);
}

TEST_F(ThreeDTest, BlendAndMultiTexturePresetsSetTheDeviceStates) {
  d3d_->Init(nullptr);
  struct Blend {
    TAlphaBlendEffect effect;
    DWORD enable, dest, src;
  };
  // The order of the rows matters: the last two expect the factors that abMul left behind. For
  // abAlpha the destination factor has no effect, because D3DBLEND_BOTHSRCALPHA sets both factors
  // itself.
  const Blend blends[] = {
      {abAlpha, 1, D3DBLEND_ZERO, D3DBLEND_BOTHSRCALPHA},
      {abAdd, 1, D3DBLEND_ONE, D3DBLEND_SRCALPHA},
      {abSub, 1, D3DBLEND_INVSRCCOLOR, D3DBLEND_ZERO},
      {abMul, 1, D3DBLEND_SRCCOLOR, D3DBLEND_ZERO},
      {abNone, 0, D3DBLEND_SRCCOLOR, D3DBLEND_ZERO},  // off; the factors stay as they were
      {static_cast<TAlphaBlendEffect>(9), 0, D3DBLEND_SRCCOLOR, D3DBLEND_ZERO},
  };
  for (const Blend& b : blends) {
    d3d_->SetAlphaBlend(b.effect);
    // None of these starting values is an expected result, so a state that was not read back
    // cannot pass.
    DWORD enable = 7, dest = 0, src = 0;
    d3d_->Device()->GetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, &enable);
    d3d_->Device()->GetRenderState(D3DRENDERSTATE_DESTBLEND, &dest);
    d3d_->Device()->GetRenderState(D3DRENDERSTATE_SRCBLEND, &src);
    EXPECT_EQ(enable, b.enable) << int{b.effect};
    EXPECT_EQ(dest, b.dest) << int{b.effect};
    EXPECT_EQ(src, b.src) << int{b.effect};
    // An effect beyond abMul, such as 9, switches blending off and is recorded as abNone.
    EXPECT_EQ(d3d_->CurrentAlphaBlend(), b.effect > abMul ? abNone : b.effect);
  }
  // Indexed by the effect's value, with one extra entry at the end for the first value out of
  // range. A new effect needs an entry here too, or the loop below reads past the array.
  const DWORD ops[] = {D3DTOP_DISABLE,    D3DTOP_BLENDDIFFUSEALPHA, D3DTOP_ADD,
                       D3DTOP_SUBTRACT,   D3DTOP_MODULATE,          D3DTOP_MODULATE2X,
                       D3DTOP_MODULATE4X, D3DTOP_ADDSMOOTH,         D3DTOP_DISABLE};
  for (int e = 0; e <= kMultiTextureEffectCount; ++e) {
    d3d_->SetMultiTexture(static_cast<TMultiTextureEffect>(e));
    DWORD op = 0;
    // Stage 1 is the one that combines the second texture with the result of stage 0.
    d3d_->Device()->GetTextureStageState(1, D3DTSS_COLOROP, &op);
    EXPECT_EQ(op, ops[e]) << e;
    EXPECT_EQ(d3d_->CurrentMultiTexture(), e < kMultiTextureEffectCount ? e : mtNone);
  }
}

// Each column overlays two quads whose final colour tells which was drawn last, so the order can
// be read from one pixel per column.
TEST_F(ThreeDTest, SpriteRenderDrawsTexturesByNameThenEffectsThenQueueOrderThenUntextured) {
  AddBitmap("white", 4, 4);
  d3d_->Init(nullptr);
  d3d_->CreateTexture("b", "white", 0, 0);
  d3d_->CreateTexture("a", "white", 0, 0);
  const std::uint32_t red = 0xFFFF0000, green = 0xFF00FF00, blue = 0xFF0000FF;
  // Screen units on 640 × 480: x from −1 to 1, y from −0.75 to 0.75; columns 0.5 wide.
  auto column = [&](int i, std::uint32_t color, TAlphaBlendEffect effect) {
    // One screen unit is 320 pixels, so column 0 is centred at 320 - 240 = 80 and the next ones at
    // 240, 400 and 560, the x positions read back below.
    d3d_->DrawTexture(-0.75f + 0.5f * i, 0, 0.5f, 1.5f, color, 0, effect);
  };
  // Column 0: texture "b" is queued first but drawn after "a".
  d3d_->SetTexture("b", 0);
  // "b" was both created and queued first, so blue can end on top only if the textures are drawn
  // in name order.
  column(0, blue, abNone);
  d3d_->SetTexture("a", 0);
  column(0, red, abNone);
  // Column 1: within "a", the added green goes after the plain red queued later.
  column(1, green, abAdd);
  column(1, red, abNone);
  // Column 2: within one queue, the later quad covers the earlier one.
  column(2, green, abNone);
  column(2, blue, abNone);
  // Column 3: an untextured quad comes after every texture.
  column(3, red, abNone);
  d3d_->SetTexture("", 0);
  column(3, blue, abNone);

  Frame([&] { d3d_->SpriteRender(); });
  EXPECT_EQ(Back(80, 240), 0x0000FFu);
  // Plain red first and green added to it gives yellow. Had the effects been drawn in the order
  // they were queued, the opaque red would have covered the green.
  EXPECT_EQ(Back(240, 240), 0xFFFF00u);
  EXPECT_EQ(Back(400, 240), 0x0000FFu);
  EXPECT_EQ(Back(560, 240), 0x0000FFu);

  // Afterwards: culling back on, stage 0 empty, every queue empty; the blend effect is the
  // last batch's.
  DWORD cull = 0;
  d3d_->Device()->GetRenderState(D3DRENDERSTATE_CULLMODE, &cull);
  EXPECT_EQ(cull, DWORD{D3DCULL_CCW});
  EXPECT_EQ(d3d_->StageTexture(0), nullptr);
  // The last batch was the untextured blue quad, queued with abNone.
  EXPECT_EQ(d3d_->CurrentAlphaBlend(), abNone);
  for (const auto& entry : d3d_->Textures())
    for (int e = abNone; e <= abMul; ++e)
      EXPECT_EQ(entry.second->Queue(static_cast<TAlphaBlendEffect>(e)).Count(), 0);
  EXPECT_EQ(d3d_->UntexturedQueue(abNone).Count(), 0);

  // With every queue empty nothing is drawn.
  d3d_->SetAlphaBlend(abMul);
  Frame([&] { d3d_->SpriteRender(); });
  EXPECT_EQ(Back(80, 240), 0u);
  EXPECT_EQ(d3d_->CurrentAlphaBlend(), abMul);
  EXPECT_EQ(d3d_->StageTexture(0), nullptr);
}

}  // namespace
}  // namespace test3d
