/*
 * Computes a small set of textured models from formulas and writes them as text and bitmaps.
 * WriteSamples makes the folder first, then the two textures and the shared material file, then
 * the three models, which refer to those materials by name. The knot and the pot pass a surface
 * function of (u, v) to Grid, which samples it into vertices and quads; the cube is written from
 * tables. Failures to create the folder, save a bitmap or open a text file surface as
 * ConvertError.
 */
#include "tools/kvxconv/samples.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/graphics/bitmap.h"
#include "tools/kvxconv/names.h"

namespace kvxconv {

namespace {

constexpr double kPi = 3.14159265358979323846;

struct P3 {
  double x, y, z;
};

// `rgb` returns a pixel packed as 0xRRGGBB, while a 24-bit row stores blue first: 0xF0D040 is
// written as the bytes 40, D0, F0.
void Texture(const std::string& path, int w, int h,
             const std::function<std::uint32_t(int, int)>& rgb) {
  TBitmap bitmap;
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(w, h);
  for (int y = 0; y < h; ++y) {
    std::uint8_t* row = bitmap.ScanLine(y);
    for (int x = 0; x < w; ++x) {
      const std::uint32_t c = rgb(x, y);
      row[3 * x] = c & 0xFF;
      row[3 * x + 1] = (c >> 8) & 0xFF;
      row[3 * x + 2] = (c >> 16) & 0xFF;
    }
  }
  try {
    bitmap.SaveToFile(path);
  } catch (const std::exception& e) {
    throw ConvertError(path + ": " + e.what());
  }
}

// A grid of rows × columns quads (columns wrapping around when `wrap`), positions from
// `at(u, v)` with u, v in 0…1, written as faces with texture coordinates; normals are left for
// the converter to compute.
void Grid(std::ofstream& out, int& base, int rows, int cols,
          const std::function<P3(double, double)>& at) {
  // One more row and column of points than of quads: on a closed surface the last column repeats
  // the first one's positions, but with u = 1 instead of 0, so the texture doesn't run backwards
  // across the seam.
  for (int r = 0; r <= rows; ++r)
    for (int c = 0; c <= cols; ++c) {
      const P3 p = at(double(c) / cols, double(r) / rows);
      out << "v " << p.x << ' ' << p.y << ' ' << p.z << "\n";
      out << "vt " << double(c) / cols << ' ' << 1 - double(r) / rows << "\n";
    }
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      // Corners a and b lie on one row, d and e below them on the next. With base 1 and 16 columns
      // the first quad is 1, 18, 19, 2.
      const int a = base + r * (cols + 1) + c, b = a + 1, d = a + cols + 1, e = d + 1;
      // Counter-clockwise seen from outside (OBJ's front).
      out << "f " << a << '/' << a << ' ' << d << '/' << d << ' ' << e << '/' << e << ' ' << b
          << '/' << b << "\n";
    }
  // OBJ indices run through the file, so a second grid in it must start after this one's points:
  // the pot's body has 7 × 49 = 343, and the tea starts at 344.
  base += (rows + 1) * (cols + 1);
}

std::ofstream Open(const std::string& path) {
  std::ofstream out(path);
  if (!out) throw ConvertError(path + ": cannot be written");
  out.precision(7);
  return out;
}

}  // namespace

std::vector<std::string> WriteSamples(const std::string& folder) {
  const std::string dir = folder.empty() ? "." : folder;
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) throw ConvertError("cannot create " + dir + ": " + error.message());
  Texture(dir + "/checker.bmp", 64, 64,
          [](int x, int y) { return ((x / 8 + y / 8) % 2) ? 0xF0D040u : 0x3050C0u; });
  // The sine repeats every 16 rows, giving four stripes over the 64.
  Texture(dir + "/stripes.bmp", 64, 64, [](int, int y) {
    const double v = 0.5 + 0.5 * std::sin(y * 2 * kPi / 16);
    return (std::uint32_t(200 + 55 * v) << 16) | (std::uint32_t(80 + 100 * v) << 8) | 40u;
  });
  {
    auto mtl = Open(dir + "/samples.mtl");
    mtl << "newmtl knot\nKd 0.9 0.25 0.2\nKa 0.8 0.25 0.2\nKs 0.9 0.9 0.9\nNs 24\n\n"
           "newmtl pot\nKd 1 1 1\nKa 0.5 0.5 0.5\nKs 0.6 0.6 0.6\nNs 16\nmap_Kd stripes.bmp\n\n"
           "newmtl tea\nKd 0.55 0.3 0.1\nKa 0.5 0.3 0.1\nKs 0.8 0.8 0.8\nNs 30\n\n"
           "newmtl glass\nKd 0.5 0.8 1\nKa 0.3 0.4 0.5\nKs 1 1 1\nNs 40\nd 0.4\n\n"
           "newmtl crate\nKd 1 1 1\nKa 0.6 0.6 0.6\nKs 0.2 0.2 0.2\nNs 8\nmap_Kd checker.bmp\n";
  }
  std::vector<std::string> written;
  {
    // A (2, 3) torus knot: a tube around the curve.
    const std::string path = dir + "/torusknot.obj";
    auto out = Open(path);
    out << "mtllib samples.mtl\no knot\nusemtl knot\n";
    // Over t = 0…2π the angle a goes round twice and b three times, both whole turns, so the
    // tube's ends meet.
    auto curve = [](double t) {
      const double a = 2 * t, b = 3 * t, r = 1 + 0.45 * std::cos(b);
      return P3{r * std::cos(a), 0.45 * std::sin(b), r * std::sin(a)};
    };
    int base = 1;
    Grid(out, base, 240, 16, [&](double u, double v) {
      // The tangent is the difference to a point slightly further along the curve, scaled to
      // length 1 below.
      const double t = v * 2 * kPi, dt = 1e-3;
      const P3 p = curve(t), q = curve(t + dt);
      P3 tan{q.x - p.x, q.y - p.y, q.z - p.z};
      const double tl = std::sqrt(tan.x * tan.x + tan.y * tan.y + tan.z * tan.z);
      tan = {tan.x / tl, tan.y / tl, tan.z / tl};
      // A frame from the radial direction in the x–z plane.
      P3 n{p.x, 0, p.z};
      // Taking away the part of n along the tangent leaves n at right angles to it; with bn = tan
      // × n the tube's cross-section is then a true circle.
      const double nd = n.x * tan.x + n.z * tan.z;
      n = {n.x - nd * tan.x, -nd * tan.y, n.z - nd * tan.z};
      const double nl = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
      n = {n.x / nl, n.y / nl, n.z / nl};
      const P3 bn{tan.y * n.z - tan.z * n.y, tan.z * n.x - tan.x * n.z, tan.x * n.y - tan.y * n.x};
      // The minus makes the quads wind outwards in Grid's corner order; a positive angle would
      // turn the tube inside out.
      const double a = -u * 2 * kPi, r = 0.18;
      return P3{p.x + r * (std::cos(a) * n.x + std::sin(a) * bn.x),
                p.y + r * (std::cos(a) * n.y + std::sin(a) * bn.y),
                p.z + r * (std::cos(a) * n.z + std::sin(a) * bn.z)};
    });
    written.push_back(path);
  }
  {
    // A pot turned on a lathe, with tea in it under a translucent glass lid.
    const std::string path = dir + "/pot.obj";
    auto out = Open(path);
    out << "mtllib samples.mtl\n";
    int base = 1;
    // Turns a profile of (radius, height) points about the y axis, one grid row per point. The
    // profile's order decides which side is the front: rising along the wall it faces outwards. At
    // least two points are needed.
    auto lathe = [&](const std::vector<std::pair<double, double>>& profile, int segments) {
      Grid(out, base, static_cast<int>(profile.size()) - 1, segments, [&](double u, double v) {
        const double f = v * (profile.size() - 1);
        // At v = 1 with 7 points f is 6, and the limit holds i at 5, so t = 1 picks the last point
        // and i + 1 stays in range.
        const std::size_t i =
            std::min<std::size_t>(static_cast<std::size_t>(f), profile.size() - 2);
        const double t = f - i;
        const double r = profile[i].first * (1 - t) + profile[i + 1].first * t;
        const double y = profile[i].second * (1 - t) + profile[i + 1].second * t;
        const double a = u * 2 * kPi;
        return P3{r * std::cos(a), y, r * std::sin(a)};
      });
    };
    out << "o body\nusemtl pot\n";
    lathe(
        {{0.001, -1}, {0.7, -1}, {1.05, -0.6}, {1.2, -0.1}, {1.1, 0.35}, {0.85, 0.6}, {0.8, 0.65}},
        48);
    // Tea inside, facing up, to be seen through the lid.
    out << "o tea\nusemtl tea\n";
    // Listed from rim to centre, which makes the disc's front face upwards; the reverse order
    // would face it down.
    lathe({{0.82, 0.55}, {0.001, 0.55}}, 48);
    out << "o lid\nusemtl glass\n";
    lathe({{0.85, 0.6}, {0.7, 0.85}, {0.35, 1.0}, {0.12, 1.05}, {0.15, 1.25}, {0.001, 1.3}}, 48);
    written.push_back(path);
  }
  {
    // A cube with each face textured and its own normals.
    const std::string path = dir + "/cube.obj";
    auto out = Open(path);
    out << "mtllib samples.mtl\no crate\nusemtl crate\n";
    // Bits 0, 1 and 2 of i choose the sign of x, y and z; the corner's OBJ number is i + 1, so
    // number 2 is (1, -1, -1).
    for (int i = 0; i < 8; ++i) {
      out << "v " << ((i & 1) ? 1 : -1) << ' ' << ((i & 2) ? 1 : -1) << ' ' << ((i & 4) ? 1 : -1)
          << "\n";
    }
    out << "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n";
    out << "vn 1 0 0\nvn -1 0 0\nvn 0 1 0\nvn 0 -1 0\nvn 0 0 1\nvn 0 0 -1\n";
    // Corners counter-clockwise seen from outside.
    const int faces[6][4] = {{2, 4, 8, 6}, {1, 5, 7, 3}, {3, 7, 8, 4},
                             {1, 2, 6, 5}, {5, 6, 8, 7}, {1, 3, 4, 2}};
    for (int f = 0; f < 6; ++f) {
      out << 'f';
      // Rows of `faces` follow the order of the normals, so face f uses normal f + 1. The first
      // one comes out as 2/1/1 4/2/1 8/3/1 6/4/1, the side at x = 1.
      for (int k = 0; k < 4; ++k) out << ' ' << faces[f][k] << '/' << k + 1 << '/' << f + 1;
      out << "\n";
    }
    written.push_back(path);
  }
  return written;
}

}  // namespace kvxconv
