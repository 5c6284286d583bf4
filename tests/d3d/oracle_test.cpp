// An independent oracle: Mesa's off-screen renderer draws the same small scenes through
// fixed-function OpenGL, and the device's pixels must agree within a small tolerance away from
// edges. OpenGL samples pixel centres at half-integer coordinates, Direct3D 7 at integer ones;
// the scenes are handed to OpenGL shifted by half a pixel so both sample the same points.
#include <GL/gl.h>
#include <GL/osmesa.h>

#include <cmath>

#include "tests/d3d/d3d_fixture.h"

namespace d3dtest {
namespace {

constexpr int kW = 96, kH = 64;

class OracleTest : public D3DTest {
 protected:
  void SetUp() override {
    D3DTest::SetUp();
    gl_ = OSMesaCreateContextExt(OSMESA_RGBA, 24, 0, 0, nullptr);
    ASSERT_NE(gl_, nullptr);
    buffer_.assign(std::size_t{kW} * kH * 4, 0);
    ASSERT_TRUE(OSMesaMakeCurrent(gl_, buffer_.data(), GL_UNSIGNED_BYTE, kW, kH));
    OSMesaPixelStore(OSMESA_Y_UP, 0);  // row 0 at the top, as the device's surfaces
    glViewport(0, 0, kW, kH);
    glClearColor(0, 0, 0, 1);
    glClearDepth(1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_DITHER);
    Device(kW, kH, 32, 32);
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1, 0);
    device_->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
    device_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device_->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device_->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    device_->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTFG_LINEAR);
    device_->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTFN_LINEAR);
  }
  void TearDown() override {
    if (gl_) OSMesaDestroyContext(gl_);
    D3DTest::TearDown();
  }

  std::uint32_t GlPixel(int x, int y) const {
    const std::uint8_t* p = &buffer_[(std::size_t(y) * kW + x) * 4];
    return std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
  }

  // The same texture for both: a smooth pattern, so that linear filtering is compared, not
  // where a sharp step falls.
  static std::uint32_t Pattern(int x, int y) {
    return 0xFF000000u | std::uint32_t(40 + 6 * x) << 16 | std::uint32_t(200 - 5 * y) << 8 |
           std::uint32_t(100 + 3 * (x + y));
  }
  void UploadTexture(int size) {
    std::vector<std::uint8_t> rgba;
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) {
        const std::uint32_t c = Pattern(x, y);
        rgba.insert(rgba.end(), {std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c),
                                 std::uint8_t(c >> 24)});
      }
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnable(GL_TEXTURE_2D);
    device_->SetTexture(
        0, Texture(size, size, TexelFormat(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u), Pattern));
  }

  // Screen-space vertices through OpenGL: clip coordinates whose division gives the pixel
  // (shifted by half a pixel) and whose w gives perspective.
  static void GlVertices(const std::vector<D3DTLVERTEX>& v) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glBegin(GL_TRIANGLES);
    for (const D3DTLVERTEX& p : v) {
      const float w = 1.0f / p.rhw;
      glColor4ub(GLubyte(p.color >> 16), GLubyte(p.color >> 8), GLubyte(p.color),
                 GLubyte(p.color >> 24));
      glTexCoord2f(p.tu, p.tv);
      const float x = 2.0f * (p.sx + 0.5f) / kW - 1.0f;
      const float y = 2.0f * (kH - p.sy - 0.5f) / kH - 1.0f;
      glVertex4f(x * w, y * w, (2.0f * p.sz - 1.0f) * w, w);
    }
    glEnd();
  }

  // Pixels more than one pixel away from any sharp change in either picture must agree within
  // `tolerance` per channel; most of the picture must be compared, and at least `drawn` pixels
  // of each picture differ from the black background.
  void ExpectAgreement(int tolerance, int drawn = kW * kH / 3) {
    glFinish();
    std::vector<std::uint32_t> d3d = Pixels(kW, kH), gl(std::size_t{kW} * kH);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) gl[std::size_t(y) * kW + x] = GlPixel(x, y);
    auto channelDiff = [](std::uint32_t a, std::uint32_t b) {
      int m = 0;
      for (int s = 0; s < 24; s += 8)
        m = std::max(m, std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)));
      return m;
    };
    std::vector<bool> edge(d3d.size(), false);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = x + dx, ny = y + dy;
            if (nx < 0 || ny < 0 || nx >= kW || ny >= kH) continue;
            const std::size_t i = std::size_t(y) * kW + x, j = std::size_t(ny) * kW + nx;
            if (channelDiff(d3d[i], d3d[j]) > 40 || channelDiff(gl[i], gl[j]) > 40) edge[i] = true;
          }
    int compared = 0, bad = 0, worst = 0;
    for (int y = 1; y + 1 < kH; ++y)
      for (int x = 1; x + 1 < kW; ++x) {
        bool near = false;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) near = near || edge[std::size_t(y + dy) * kW + x + dx];
        if (near) continue;
        const std::size_t i = std::size_t(y) * kW + x;
        const int d = channelDiff(d3d[i], gl[i]);
        ++compared;
        worst = std::max(worst, d);
        if (d > tolerance && ++bad <= 5)
          ADD_FAILURE() << "pixel " << x << "," << y << ": device " << std::hex << d3d[i]
                        << ", OpenGL " << gl[i];
      }
    EXPECT_EQ(bad, 0);
    EXPECT_GT(compared, kW * kH / 2) << "too little of the picture away from edges";
    // Both drew the scene: most of the picture is not the background.
    for (const auto* picture : {&d3d, &gl})
      EXPECT_GT(
          std::count_if(picture->begin(), picture->end(), [](std::uint32_t c) { return c != 0; }),
          drawn);
    RecordProperty("worst_difference", worst);
  }

  OSMesaContext gl_ = nullptr;
  std::vector<std::uint8_t> buffer_;
};

TEST_F(OracleTest, GouraudTexturedPerspectiveAndDepth) {
  UploadTexture(16);
  // A textured quad leaning back (1/w from 1 to 0.3), and Gouraud triangles crossing it in
  // depth.
  const std::vector<D3DTLVERTEX> scene = {
      TL(4, 60, 0.2f, 0xFFFFFFFF, 0, 2, 1),     TL(92, 60, 0.2f, 0xFFFFFFFF, 2, 2, 1),
      TL(24, 6, 0.8f, 0xFFFFFFFF, 0, 0, 0.3f),  TL(92, 60, 0.2f, 0xFFFFFFFF, 2, 2, 1),
      TL(72, 6, 0.8f, 0xFFFFFFFF, 2, 0, 0.3f),  TL(24, 6, 0.8f, 0xFFFFFFFF, 0, 0, 0.3f),
      TL(10, 20, 0.1f, 0xFFFF2020, 0, 0, 0.5f), TL(60, 28, 0.9f, 0xFF20FF20, 1, 0, 0.9f),
      TL(30, 50, 0.5f, 0xFF2020FF, 0, 1, 0.7f),
  };
  Draw(scene);
  GlVertices(scene);
  ExpectAgreement(6);
}

TEST_F(OracleTest, TranslucentQuadsOverAGradient) {
  const std::vector<D3DTLVERTEX> back = {TL(0, 0, 0.5f, 0xFFFF0000),   TL(96, 0, 0.5f, 0xFF00FF00),
                                         TL(0, 64, 0.5f, 0xFF0000FF),  TL(96, 0, 0.5f, 0xFF00FF00),
                                         TL(96, 64, 0.5f, 0xFFFFFFFF), TL(0, 64, 0.5f, 0xFF0000FF)};
  const std::vector<D3DTLVERTEX> glass = {TL(10, 8, 0.3f, 0x80FFFF00), TL(80, 12, 0.3f, 0x20FF00FF),
                                          TL(16, 56, 0.3f, 0xC000FFFF)};
  Draw(back);
  GlVertices(back);
  device_->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, TRUE);
  device_->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_ZERO);
  device_->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_BOTHSRCALPHA);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  Draw(glass);
  GlVertices(glass);
  ExpectAgreement(4);
}

// A lit, textured sphere drawn from untransformed vertices: the device's transform, lighting
// (directional light, material, ambient, specular after texturing) and clipping against
// OpenGL's fixed-function pipeline.
TEST_F(OracleTest, LitSphere) {
  UploadTexture(16);
  std::vector<D3DVERTEX> v;
  std::vector<WORD> indices;
  const int rings = 16, segments = 24;
  for (int r = 0; r <= rings; ++r)
    for (int s = 0; s <= segments; ++s) {
      const float theta = 3.14159265f * r / rings, phi = 2 * 3.14159265f * s / segments;
      const float nx = std::sin(theta) * std::cos(phi), ny = std::cos(theta),
                  nz = std::sin(theta) * std::sin(phi);
      v.push_back(
          {2.2f * nx, 2.2f * ny, 2.2f * nz, nx, ny, nz, float(s) / segments, float(r) / rings});
    }
  for (int r = 0; r < rings; ++r)
    for (int s = 0; s < segments; ++s) {
      const WORD a = WORD(r * (segments + 1) + s), b = WORD(a + 1), c = WORD(a + segments + 1),
                 d = WORD(c + 1);
      indices.insert(indices.end(), {a, b, c, b, d, c});
    }
  D3DMATRIX view, projection, world;
  view._11 = view._22 = view._33 = view._44 = 1;
  view._43 = 6;
  world._11 = world._22 = world._33 = world._44 = 1;
  world._41 = 0.4f;
  const float q = 50.0f / 49.0f;
  projection._11 = 2.0f * kH / kW, projection._22 = 2, projection._33 = q, projection._34 = 1;
  projection._43 = -q;
  device_->SetTransform(D3DTRANSFORMSTATE_WORLD, &world);
  device_->SetTransform(D3DTRANSFORMSTATE_VIEW, &view);
  device_->SetTransform(D3DTRANSFORMSTATE_PROJECTION, &projection);
  D3DLIGHT7 light;
  light.dltType = D3DLIGHT_DIRECTIONAL;
  light.dcvDiffuse = {1, 0.9f, 0.8f, 0};
  light.dcvSpecular = {0.6f, 0.6f, 0.6f, 0};
  light.dvDirection = {-1, -1, 1};
  device_->SetLight(0, &light);
  device_->LightEnable(0, TRUE);
  D3DMATERIAL7 material;
  material.dcvDiffuse = {0.9f, 0.9f, 0.9f, 1};
  material.dcvAmbient = {1, 1, 1, 1};
  material.dcvSpecular = {1, 1, 1, 1};
  material.dvPower = 12;
  device_->SetMaterial(&material);
  device_->SetRenderState(D3DRENDERSTATE_AMBIENT, 0x00303030);
  device_->SetRenderState(D3DRENDERSTATE_SPECULARENABLE, TRUE);
  device_->SetRenderState(D3DRENDERSTATE_NORMALIZENORMALS, TRUE);
  ASSERT_EQ(device_->BeginScene(), D3D_OK);
  ASSERT_EQ(
      device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, D3DFVF_VERTEX, v.data(), DWORD(v.size()),
                                    indices.data(), DWORD(indices.size()), 0),
      D3D_OK);
  ASSERT_EQ(device_->EndScene(), D3D_OK);

  // OpenGL: the same matrices (a row-vector matrix is OpenGL's column-major layout), then
  // depth from 0…w to −w…w and the half-pixel shift.
  D3DMATRIX fix;
  fix._11 = fix._22 = fix._44 = 1;
  fix._33 = 2;
  fix._41 = 1.0f / kW, fix._42 = -1.0f / kH, fix._43 = -1;
  auto multiply = [](const D3DMATRIX& a, const D3DMATRIX& b) {
    D3DMATRIX o;
    const float* x = &a._11;
    const float* y = &b._11;
    float* r = &o._11;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j)
        r[4 * i + j] = x[4 * i] * y[j] + x[4 * i + 1] * y[4 + j] + x[4 * i + 2] * y[8 + j] +
                       x[4 * i + 3] * y[12 + j];
    return o;
  };
  const D3DMATRIX glProjection = multiply(projection, fix);
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixf(&glProjection._11);
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixf(&view._11);
  const GLfloat position[4] = {1, 1, -1, 0};  // towards the light, in world space
  glLightfv(GL_LIGHT0, GL_POSITION, position);
  const GLfloat diffuse[4] = {1, 0.9f, 0.8f, 0}, specular[4] = {0.6f, 0.6f, 0.6f, 0},
                none[4] = {0, 0, 0, 0};
  glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
  glLightfv(GL_LIGHT0, GL_SPECULAR, specular);
  glLightfv(GL_LIGHT0, GL_AMBIENT, none);
  const GLfloat ambient[4] = {0x30 / 255.0f, 0x30 / 255.0f, 0x30 / 255.0f, 1};
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
  glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
  glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
  const GLfloat md[4] = {0.9f, 0.9f, 0.9f, 1}, one[4] = {1, 1, 1, 1};
  glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, md);
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, one);
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, one);
  glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 12);
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  glEnable(GL_NORMALIZE);
  glMultMatrixf(&world._11);
  glBegin(GL_TRIANGLES);
  for (WORD i : indices) {
    glNormal3f(v[i].nx, v[i].ny, v[i].nz);
    glTexCoord2f(v[i].tu, v[i].tv);
    glVertex3f(v[i].x, v[i].y, v[i].z);
  }
  glEnd();
  ExpectAgreement(8, kW * kH / 4);
}

}  // namespace
}  // namespace d3dtest
