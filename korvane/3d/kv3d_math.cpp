// The geometry math in its two forms. The vector forms work in float32 throughout (SSE on
// x86-64, where SSE2 is always present; plain float code elsewhere); the scalar forms sum in
// double and round once when a result is stored. Neither allocates or raises.
#include <cmath>

#include "korvane/3d/kv3dmath.h"
#include "platform/core/cpu.h"
#include "platform/core/diagnostics.h"

#if defined(__x86_64__) || defined(_M_X64)
#include <immintrin.h>
#define KV3D_SSE 1
#endif

namespace Korvane3DSystem {

bool Has3DNow = false;

namespace {

// The float32 nearest to 1e-4 (bit pattern 0x38D1B717): shorter vectors are left as they are.
constexpr float kNormalizeThreshold = 0.0001f;

}  // namespace

bool UseVectorMath() {
#ifdef KV3D_SSE
  return kvplatform::ProcessorHas({kvplatform::CpuSet::Sse2}) &&
         kvplatform::ImplementationEnabled("sse2");
#else
  return Has3DNow;
#endif
}

TKorvane3DMatrix Multiply(const TKorvane3DMatrix& a, const TKorvane3DMatrix& b) {
  TKorvane3DMatrix out;
  if (UseVectorMath()) {
    MatrixMul(&out, &a, &b);
  } else {
    ScalarMatrixMul(&out, &a, &b);
  }
  return out;
}

// ---- vector forms ----------------------------------------------------------------------------

#ifdef KV3D_SSE

void VectorNormalize(TKorvane3DVector* out, const TKorvane3DVector* in) {
  const float x = in->x, y = in->y, z = in->z;
  const float s = x * x + y * y + z * z;
  if (s < kNormalizeThreshold) {
    *out = {x, y, z};
    return;
  }
  // All three components divided by the square root at once: exactly rounded, so unit axes
  // stay exact.
  const __m128 length = _mm_set1_ps(_mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(s))));
  alignas(16) float q[4];
  _mm_store_ps(q, _mm_div_ps(_mm_set_ps(0, z, y, x), length));
  *out = {q[0], q[1], q[2]};
}

void MatrixMul(TKorvane3DMatrix* out, const TKorvane3DMatrix* a, const TKorvane3DMatrix* b) {
  const __m128 b1 = _mm_loadu_ps(b->m + 0);
  const __m128 b2 = _mm_loadu_ps(b->m + 4);
  const __m128 b3 = _mm_loadu_ps(b->m + 8);
  const __m128 b4 = _mm_loadu_ps(b->m + 12);
  for (int r = 0; r < 4; ++r) {
    // The whole row of a is read before the same row of out is written, so out may be a.
    const float* row = a->m + 4 * r;
    const __m128 a1 = _mm_set1_ps(row[0]), a2 = _mm_set1_ps(row[1]);
    const __m128 a3 = _mm_set1_ps(row[2]), a4 = _mm_set1_ps(row[3]);
    const __m128 sum = _mm_add_ps(_mm_add_ps(_mm_mul_ps(a1, b1), _mm_mul_ps(a2, b2)),
                                  _mm_add_ps(_mm_mul_ps(a3, b3), _mm_mul_ps(a4, b4)));
    _mm_storeu_ps(out->m + 4 * r, sum);
  }
}

void VertexTransform(TKorvane3DTLVertex* dst, const TKorvane3DTLVertex* src,
                     const TKorvane3DMatrix* m, std::int32_t n) {
  if (n <= 0) return;
  const __m128 m1 = _mm_loadu_ps(m->m + 0);
  const __m128 m2 = _mm_loadu_ps(m->m + 4);
  const __m128 m3 = _mm_loadu_ps(m->m + 8);
  const __m128 m4 = _mm_loadu_ps(m->m + 12);
  for (std::int32_t i = 0; i < n; ++i) {
    const __m128 p = _mm_loadu_ps(&src[i].sx);
    const __m128 x = _mm_shuffle_ps(p, p, 0x00), y = _mm_shuffle_ps(p, p, 0x55);
    const __m128 z = _mm_shuffle_ps(p, p, 0xAA), w = _mm_shuffle_ps(p, p, 0xFF);
    const __m128 q = _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, m1), _mm_mul_ps(y, m2)),
                                _mm_add_ps(_mm_mul_ps(z, m3), _mm_mul_ps(w, m4)));
    _mm_storeu_ps(&dst[i].sx, q);
  }
}

#else

void VectorNormalize(TKorvane3DVector* out, const TKorvane3DVector* in) {
  const float x = in->x, y = in->y, z = in->z;
  const float s = x * x + y * y + z * z;
  if (s < kNormalizeThreshold) {
    *out = {x, y, z};
    return;
  }
  const float length = std::sqrt(s);
  *out = {x / length, y / length, z / length};
}

void MatrixMul(TKorvane3DMatrix* out, const TKorvane3DMatrix* a, const TKorvane3DMatrix* b) {
  for (int r = 0; r < 4; ++r) {
    const float* row = a->m + 4 * r;
    const float a1 = row[0], a2 = row[1], a3 = row[2], a4 = row[3];
    for (int c = 0; c < 4; ++c)
      out->m[4 * r + c] = a1 * b->m[c] + a2 * b->m[4 + c] + a3 * b->m[8 + c] + a4 * b->m[12 + c];
  }
}

void VertexTransform(TKorvane3DTLVertex* dst, const TKorvane3DTLVertex* src,
                     const TKorvane3DMatrix* m, std::int32_t n) {
  for (std::int32_t i = 0; i < n; ++i) {
    const float x = src[i].sx, y = src[i].sy, z = src[i].sz, w = src[i].rhw;
    float q[4];
    for (int c = 0; c < 4; ++c)
      q[c] = x * m->m[c] + y * m->m[4 + c] + z * m->m[8 + c] + w * m->m[12 + c];
    dst[i].sx = q[0];
    dst[i].sy = q[1];
    dst[i].sz = q[2];
    dst[i].rhw = q[3];
  }
}

#endif

void VectorCrossProduct(TKorvane3DVector* out, const TKorvane3DVector* a,
                        const TKorvane3DVector* b) {
  const float ax = a->x, ay = a->y, az = a->z, bx = b->x, by = b->y, bz = b->z;
  *out = {ay * bz - az * by, az * bx - ax * bz, ax * by - ay * bx};
}

// ---- scalar forms ----------------------------------------------------------------------------

void ScalarVectorNormalize(TKorvane3DVector* out, const TKorvane3DVector* in) {
  const double x = in->x, y = in->y, z = in->z;
  // The threshold compares the squared length as stored in float32.
  const float s = static_cast<float>(x * x + y * y + z * z);
  if (s < kNormalizeThreshold) {
    *out = *in;
    return;
  }
  const double r = 1.0 / std::sqrt(static_cast<double>(s));
  *out = {static_cast<float>(x * r), static_cast<float>(y * r), static_cast<float>(z * r)};
}

void ScalarVectorCrossProduct(TKorvane3DVector* out, const TKorvane3DVector* a,
                              const TKorvane3DVector* b) {
  const double ax = a->x, ay = a->y, az = a->z, bx = b->x, by = b->y, bz = b->z;
  *out = {static_cast<float>(ay * bz - az * by), static_cast<float>(az * bx - ax * bz),
          static_cast<float>(ax * by - ay * bx)};
}

void ScalarMatrixMul(TKorvane3DMatrix* out, const TKorvane3DMatrix* a,
                     const TKorvane3DMatrix* b) {
  for (int r = 0; r < 4; ++r) {
    const double a1 = a->m[4 * r], a2 = a->m[4 * r + 1], a3 = a->m[4 * r + 2],
                 a4 = a->m[4 * r + 3];
    for (int c = 0; c < 4; ++c)
      out->m[4 * r + c] = static_cast<float>(a1 * b->m[c] + a2 * b->m[4 + c] +
                                             a3 * b->m[8 + c] + a4 * b->m[12 + c]);
  }
}

void ScalarVertexTransform(TKorvane3DTLVertex* dst, const TKorvane3DTLVertex* src,
                           const TKorvane3DMatrix* m, std::int32_t n) {
  for (std::int32_t i = 0; i < n; ++i) {
    const double x = src[i].sx, y = src[i].sy, z = src[i].sz, w = src[i].rhw;
    double q[4];
    for (int c = 0; c < 4; ++c)
      q[c] = x * m->m[c] + y * m->m[4 + c] + z * m->m[8 + c] + w * m->m[12 + c];
    dst[i].sx = static_cast<float>(q[0]);
    dst[i].sy = static_cast<float>(q[1]);
    dst[i].sz = static_cast<float>(q[2]);
    dst[i].rhw = static_cast<float>(q[3]);
  }
}

}  // namespace Korvane3DSystem
