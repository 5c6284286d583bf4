// The portable forms of the vector geometry math: four float32 lanes as plain floats, for every
// processor and for runs that switch the vector sets off.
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
  static F Add(F a, F b) { return {{a.v[0] + b.v[0], a.v[1] + b.v[1], a.v[2] + b.v[2], a.v[3] + b.v[3]}}; }
  static F Mul(F a, F b) { return {{a.v[0] * b.v[0], a.v[1] * b.v[1], a.v[2] * b.v[2], a.v[3] * b.v[3]}}; }
  static F Div(F a, F b) { return {{a.v[0] / b.v[0], a.v[1] / b.v[1], a.v[2] / b.v[2], a.v[3] / b.v[3]}}; }
  template <int k>
  static F Lane(F x) { return Set1(x.v[k]); }
};

bool Always() { return true; }

}  // namespace

const MathImplementation kFloatMath = MathTable<Float4>("float", Always);

}  // namespace Korvane3DSystem
