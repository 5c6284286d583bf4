// The portable forms of the vector geometry math: four float32 lanes as plain floats, for every
// processor and for runs that switch the vector sets off.
#include <cmath>
#include <utility>

#include "korvane/3d/math_simd.h"

namespace Korvane3DSystem {
namespace {

struct Float4 {
  struct F {
    float v[4];
  };
  static F Load(const float* p) { return {{p[0], p[1], p[2], p[3]}}; }
  static void Store(float* p, F x) {
    for (int k = 0; k < 4; ++k) p[k] = x.v[k];
  }
  static F Set1(float x) { return {{x, x, x, x}}; }
  static F Add(F a, F b) {
    return {{a.v[0] + b.v[0], a.v[1] + b.v[1], a.v[2] + b.v[2], a.v[3] + b.v[3]}};
  }
  static F Mul(F a, F b) {
    return {{a.v[0] * b.v[0], a.v[1] * b.v[1], a.v[2] * b.v[2], a.v[3] * b.v[3]}};
  }
  static F Div(F a, F b) {
    return {{a.v[0] / b.v[0], a.v[1] / b.v[1], a.v[2] / b.v[2], a.v[3] / b.v[3]}};
  }
  static F Sqrt(F a) {
    return {{std::sqrt(a.v[0]), std::sqrt(a.v[1]), std::sqrt(a.v[2]), std::sqrt(a.v[3])}};
  }
  // b where either is NaN, as the vector sets do.
  static F Min(F a, F b) {
    return Each(a, b, [](float x, float y) { return x < y ? x : y; });
  }
  static F Max(F a, F b) {
    return Each(a, b, [](float x, float y) { return x > y ? x : y; });
  }
  // a where s < t, else b.
  static F SelectLess(F s, F t, F a, F b) {
    F r;
    for (int k = 0; k < 4; ++k) r.v[k] = s.v[k] < t.v[k] ? a.v[k] : b.v[k];
    return r;
  }
  template <int k>
  static F Lane(F x) {
    return Set1(x.v[k]);
  }
  static void Transpose(F& a, F& b, F& c, F& d) {
    F* rows[4] = {&a, &b, &c, &d};
    for (int i = 0; i < 4; ++i)
      for (int j = i + 1; j < 4; ++j) std::swap(rows[i]->v[j], rows[j]->v[i]);
  }

  // Whole lanes; the lighting truncates only values inside 0 … 255.
  struct I {
    std::uint32_t v[4];
  };
  static I Truncate(F a) {
    I r;
    for (int k = 0; k < 4; ++k)
      r.v[k] = static_cast<std::uint32_t>(static_cast<std::int32_t>(a.v[k]));
    return r;
  }
  static I SetI(std::uint32_t x) { return {{x, x, x, x}}; }
  static I OrI(I a, I b) {
    return {{a.v[0] | b.v[0], a.v[1] | b.v[1], a.v[2] | b.v[2], a.v[3] | b.v[3]}};
  }
  template <int k>
  static I ShiftLeft(I a) {
    return {{a.v[0] << k, a.v[1] << k, a.v[2] << k, a.v[3] << k}};
  }
  static void StoreI(std::uint32_t* p, I x) {
    for (int k = 0; k < 4; ++k) p[k] = x.v[k];
  }

 private:
  template <class Op>
  static F Each(F a, F b, Op op) {
    return {{op(a.v[0], b.v[0]), op(a.v[1], b.v[1]), op(a.v[2], b.v[2]), op(a.v[3], b.v[3])}};
  }
};

bool Always() { return true; }

}  // namespace

const MathImplementation kFloatMath = MathTable<Float4>("float", Always);

}  // namespace Korvane3DSystem
