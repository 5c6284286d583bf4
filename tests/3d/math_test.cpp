// The geometry math in both forms, the form switch, and the processor feature query.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "korvane/3d/cpu_feature.h"
#include "korvane/3d/kv3dmath.h"
#include "korvane/3d/math_forms.h"
#include "platform/core/diagnostics.h"

namespace {

using namespace Korvane3DSystem;

// Checks the geometry functions through tables of function pointers, so that the same edge cases
// run on the dispatching functions and on the scalar ones. Randomised tests then compare results:
// the two forms may differ by rounding, while the instruction-set implementations must match the
// portable float form bit for bit. Two process-wide settings are involved, the
// disabled-implementations override, which a test must lift again after changing it, and the
// Has3DNow flag. The processor query is tested separately, with a scripted processor that records
// which leaves it was asked for.
struct Forms {
  const char* name;
  void (*normalize)(TKorvane3DVector*, const TKorvane3DVector*);
  void (*cross)(TKorvane3DVector*, const TKorvane3DVector*, const TKorvane3DVector*);
  void (*mul)(TKorvane3DMatrix*, const TKorvane3DMatrix*, const TKorvane3DMatrix*);
  void (*transform)(TKorvane3DTLVertex*, const TKorvane3DTLVertex*, const TKorvane3DMatrix*,
                    std::int32_t);
};

// The first row goes through the public functions, which choose an implementation at run time, so
// it tests whichever one this machine and the disabled list select.
const Forms kForms[] = {
    {"vector", VectorNormalize, VectorCrossProduct, MatrixMul, VertexTransform},
    {"scalar", ScalarVectorNormalize, ScalarVectorCrossProduct, ScalarMatrixMul,
     ScalarVertexTransform},
};

// The offsets go in row 4 because points are row vectors multiplied from the left.
TKorvane3DMatrix Translation(float tx, float ty, float tz) {
  TKorvane3DMatrix t = TKorvane3DMatrix::Identity();
  t(4, 1) = tx;
  t(4, 2) = ty;
  t(4, 3) = tz;
  return t;
}

TKorvane3DMatrix Scaling(float sx, float sy, float sz) {
  TKorvane3DMatrix s = TKorvane3DMatrix::Identity();
  s(1, 1) = sx;
  s(2, 2) = sy;
  s(3, 3) = sz;
  return s;
}

// (x, y, z, w) · m through the form under test.
std::array<float, 4> Apply(const Forms& f, const TKorvane3DMatrix& m, float x, float y, float z,
                           float w) {
  // Uses one vertex as both input and output, so each call through here also exercises an in-place
  // transform. The w component travels in rhw.
  TKorvane3DTLVertex v{x, y, z, w, 0, 0, 0, 0};
  f.transform(&v, &v, &m, 1);
  return {v.sx, v.sy, v.sz, v.rhw};
}

// With the default tolerance of 0 the components must be equal, and a NaN fails too.
void ExpectVector(const TKorvane3DVector& v, float x, float y, float z, float tol = 0) {
  EXPECT_NEAR(v.x, x, tol);
  EXPECT_NEAR(v.y, y, tol);
  EXPECT_NEAR(v.z, z, tol);
}

// A fatal assertion inside check leaves only that lambda, so the remaining cases still run.
struct MathCase {
  const char* name;
  std::function<void(const Forms&)> check;
};

const MathCase kCases[] = {
    {"normalize zero stays zero",
     [](const Forms& f) {
       // The 9s in out show that the function writes the zeros instead of leaving the output
       // untouched.
       TKorvane3DVector in{0, 0, 0}, out{9, 9, 9};
       f.normalize(&out, &in);
       ExpectVector(out, 0, 0, 0);
     }},
    {"normalize below the threshold copies",
     [](const Forms& f) {
       // The squared length is 0.000025, under the 0.0001 threshold, so the vector is passed on
       // unscaled instead of being blown up to unit length.
       TKorvane3DVector in{0.005f, 0, 0}, out{9, 9, 9};
       f.normalize(&out, &in);
       ExpectVector(out, 0.005f, 0, 0);
     }},
    {"normalize exactly at the threshold scales",
     [](const Forms& f) {
       ASSERT_EQ(0.01f * 0.01f, 0.0001f);  // the squared length is the threshold in float32
       // Being equal to the threshold counts as long enough: the comparison that selects copying
       // must be strictly less-than, or this would return 0.01 instead of 1.
       TKorvane3DVector in{0.01f, 0, 0}, out{};
       f.normalize(&out, &in);
       ExpectVector(out, 1, 0, 0, 1e-6f);
     }},
    {"normalize in place",
     [](const Forms& f) {
       // Length 5, so the result is 3/5, 0, -4/5. Writing x before the length has been computed
       // would spoil the in-place call.
       TKorvane3DVector v{3, 0, -4};
       f.normalize(&v, &v);
       ExpectVector(v, 0.6f, 0, -0.8f, 1e-6f);
     }},
    {"cross products of the axes, out aliasing an input",
     [](const Forms& f) {
       TKorvane3DVector x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1}, out{};
       f.cross(&out, &x, &y);
       ExpectVector(out, 0, 0, 1);
       f.cross(&out, &y, &z);
       ExpectVector(out, 1, 0, 0);
       TKorvane3DVector a{1, 2, 3}, b{-2, 0.5f, 4};
       // The output overwrites the first operand, so its old components must be read before any is
       // stored. The expected result is (6.5, -10, 4.5); the next call repeats it with the output
       // over the second operand.
       f.cross(&a, &a, &b);
       ExpectVector(a, 2 * 4 - 3 * 0.5f, 3 * -2 - 1 * 4, 1 * 0.5f - 2 * -2);
       TKorvane3DVector c{1, 2, 3};
       b = {-2, 0.5f, 4};
       f.cross(&b, &c, &b);
       ExpectVector(b, 2 * 4 - 3 * 0.5f, 3 * -2 - 1 * 4, 1 * 0.5f - 2 * -2);
     }},
    {"matrix product in place of the first operand",
     [](const Forms& f) {
       TKorvane3DMatrix a, b;
       // The operands are small integers, a from 1 to 16 and b from -2 to 2, so the products and
       // sums are exact and the order of addition cannot affect the equality check.
       for (int i = 0; i < 16; ++i) {
         a.m[i] = static_cast<float>(i + 1);
         b.m[i] = static_cast<float>((i * 7) % 5) - 2;
       }
       // Must be computed before the call, which overwrites a.
       TKorvane3DMatrix expected{};
       for (int r = 1; r <= 4; ++r)
         for (int c = 1; c <= 4; ++c)
           for (int k = 1; k <= 4; ++k) expected(r, c) += a(r, k) * b(k, c);
       f.mul(&a, &a, &b);
       EXPECT_EQ(a, expected);
     }},
    {"translation then scaling scales the translated point",
     [](const Forms& f) {
       // The left factor applies first: (1, 1, 1) moves to (2, 3, 4) and scales to (4, 9, 16).
       // With the factors swapped it would be (3, 5, 7).
       const TKorvane3DMatrix t = Translation(1, 2, 3), s = Scaling(2, 3, 4);
       TKorvane3DMatrix ts;
       f.mul(&ts, &t, &s);
       const auto p = Apply(f, ts, 1, 1, 1, 1);
       EXPECT_EQ(p, (std::array<float, 4>{4, 9, 16, 1}));
     }},
    {"translation moves a point",
     [](const Forms& f) {
       const auto p = Apply(f, Translation(5, -6, 7), 1, 2, 3, 1);
       EXPECT_EQ(p, (std::array<float, 4>{6, -4, 10, 1}));
     }},
    {"batch transform: only the position changes, and n <= 0 does nothing",
     [](const Forms& f) {
       const TKorvane3DMatrix m = Translation(1, 1, 1);
       // Source and destination differ in colour, specular and texture coordinates, so a transform
       // that copied whole vertices would be caught.
       std::vector<TKorvane3DTLVertex> src(3, {1, 2, 3, 1, 0xAABBCCDD, 0x11223344, 0.25f, 0.75f});
       std::vector<TKorvane3DTLVertex> dst(3, {9, 9, 9, 9, 7, 8, 5, 6});
       const std::vector<TKorvane3DTLVertex> before = dst;
       f.transform(dst.data(), src.data(), &m, 0);
       f.transform(dst.data(), src.data(), &m, -5);
       // Compares raw bytes over the three records, so that even a rewritten colour would show
       // after the calls with 0 and -5.
       EXPECT_EQ(std::memcmp(dst.data(), before.data(), sizeof(TKorvane3DTLVertex) * 3), 0);
       f.transform(dst.data(), src.data(), &m, 2);
       for (int i = 0; i < 2; ++i) {
         EXPECT_EQ(dst[i].sx, 2);
         EXPECT_EQ(dst[i].sy, 3);
         EXPECT_EQ(dst[i].sz, 4);
         EXPECT_EQ(dst[i].rhw, 1);
         EXPECT_EQ(dst[i].color, 7u);
         EXPECT_EQ(dst[i].specular, 8u);
         EXPECT_EQ(dst[i].tu, 5);
         EXPECT_EQ(dst[i].tv, 6);
       }
       EXPECT_EQ(dst[2].sx, 9);  // the third record was not asked for
     }},
};

TEST(Math, EdgeCasesInBothForms) {
  for (const Forms& f : kForms)
    for (const MathCase& c : kCases) {
      SCOPED_TRACE(std::string(f.name) + ": " + c.name);
      c.check(f);
    }
}

// Relative agreement within a few float32 steps of the larger magnitudes involved.
void ExpectClose(float a, float b, float scale) {
  // The bound is 3.2e-6 times the scale, and the scale never counts as less than 1. A scale of 400
  // allows about 0.0013.
  EXPECT_NEAR(a, b, 4e-7f * 8 * std::max(1.0f, scale));
}

TEST(Math, VectorAndScalarFormsAgreeWithinRounding) {
  // The fixed seed repeats the same inputs on each run, so a failing round can be reproduced.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> d(-10, 10);
  for (int round = 0; round < 200; ++round) {
    TKorvane3DMatrix a, b;
    for (float& v : a.m) v = d(rng);
    for (float& v : b.m) v = d(rng);
    TKorvane3DMatrix pv, ps;
    MatrixMul(&pv, &a, &b);
    ScalarMatrixMul(&ps, &a, &b);
    // Each element sums four products of values up to 10 in size, hence a magnitude of up to 4 ·
    // 100 = 400 even when the sum itself cancels to almost nothing.
    for (int i = 0; i < 16; ++i) ExpectClose(pv.m[i], ps.m[i], 400);

    TKorvane3DTLVertex v[2] = {{d(rng), d(rng), d(rng), 1, 0, 0, 0, 0},
                               {d(rng), d(rng), d(rng), d(rng), 0, 0, 0, 0}};
    TKorvane3DTLVertex tv[2], ts[2];
    VertexTransform(tv, v, &a, 2);
    ScalarVertexTransform(ts, v, &a, 2);
    for (int i = 0; i < 2; ++i) {
      ExpectClose(tv[i].sx, ts[i].sx, 400);
      ExpectClose(tv[i].rhw, ts[i].rhw, 400);
    }

    TKorvane3DVector n{d(rng), d(rng), d(rng)}, nv, ns;
    VectorNormalize(&nv, &n);
    ScalarVectorNormalize(&ns, &n);
    ExpectClose(nv.x, ns.x, 1);
    ExpectClose(nv.y, ns.y, 1);
    ExpectClose(nv.z, ns.z, 1);
  }
}

TEST(Math, TheFormSwitchFollowsTheDisabledList) {
#if defined(__x86_64__)
  kvplatform::OverrideDisabledImplementations("");
  EXPECT_TRUE(UseVectorMath());
  // Names the set in capitals and second in the list; the bit-comparison test uses lower case, so
  // matching has to ignore case and look at each entry.
  kvplatform::OverrideDisabledImplementations("avx2,SSE2");
  EXPECT_FALSE(UseVectorMath());
  // Both forms give one product here (small integers are exact in float32).
  const TKorvane3DMatrix p = Multiply(Translation(1, 2, 3), Scaling(2, 2, 2));
  kvplatform::OverrideDisabledImplementations(std::nullopt);
  EXPECT_EQ(p, Multiply(Translation(1, 2, 3), Scaling(2, 2, 2)));
  EXPECT_EQ(p(4, 3), 6);
#else
  EXPECT_EQ(UseVectorMath(), Has3DNow);
#endif
}

// Every instruction set the processor has gives the portable float form's results to the bit,
// including for vectors at the normalising threshold and products that cancel; the vector
// functions take the first set the disabled list leaves, and the float form with all off.
TEST(Math, EveryInstructionSetGivesTheFloatFormsBits) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> d(-1000, 1000);
  // Compares memory instead of values: -0 and +0 count as different, and a NaN with the same bits
  // counts as equal, neither of which == would give.
  const auto bits = [](const auto& x) {
    std::vector<unsigned char> b(sizeof x);
    std::memcpy(b.data(), &x, sizeof x);
    return b;
  };
  for (const MathImplementation* impl : MathImplementations()) {
    // Skips sets this processor lacks; running their instructions would end the test program.
    if (!impl->available()) continue;
    SCOPED_TRACE(impl->name);
    for (int round = 0; round < 300; ++round) {
      TKorvane3DMatrix a, b, p, q;
      for (float& v : a.m) v = d(rng);
      // Each third round makes b a thousand times smaller, so the sums mix very different
      // magnitudes.
      for (float& v : b.m) v = round % 3 == 0 ? -d(rng) * 1e-3f : d(rng);
      impl->matrixMul(&p, &a, &b);
      kFloatMath.matrixMul(&q, &a, &b);
      ASSERT_EQ(bits(p), bits(q));
      // Overwrites a with the product. The transforms below therefore use b, which still holds its
      // random values.
      impl->matrixMul(&a, &a, &b);  // in place
      ASSERT_EQ(bits(a), bits(q));

      // Covers w of 1, an arbitrary w and an all-zero vertex, in a batch of three, which is not a
      // multiple of four.
      TKorvane3DTLVertex v[3] = {{d(rng), d(rng), d(rng), 1, 0, 0, 0, 0},
                                 {d(rng), d(rng), d(rng), d(rng), 0, 0, 0, 0},
                                 {0, 0, 0, 0, 0, 0, 0, 0}};
      TKorvane3DTLVertex tv[3] = {}, tf[3] = {};
      impl->vertexTransform(tv, v, &b, 3);
      kFloatMath.vertexTransform(tf, v, &b, 3);
      ASSERT_EQ(bits(tv), bits(tf));

      // Components reach at most 0.00577 in these rounds, so the length stays below 0.00577 · √3,
      // about 0.00999, just under the 0.01 where scaling begins. Other rounds mostly land above
      // it.
      const float scale = round % 4 == 0 ? 0.00577f : 1.0f;  // near the threshold
      TKorvane3DVector n{d(rng) * scale * 1e-3f, d(rng) * scale * 1e-3f, d(rng) * scale * 1e-3f},
          nv, nf;
      impl->normalize(&nv, &n);
      kFloatMath.normalize(&nf, &n);
      ASSERT_EQ(bits(nv), bits(nf));

      // Lighting of seven vertices (a round of four and a padded tail), a whole power, another
      // power or none, a short normal and colours past 1.
      Lighting k{};
      for (float& x : k.n) x = d(rng) * 1e-3f;
      for (int c = 0; c < 3; ++c) {
        k.diffuse[c] = d(rng) * 2e-3f;
        k.ambient[c] = d(rng) * 1e-3f;
        k.specular[c] = d(rng) * 2e-3f;
      }
      k.alpha = 0.5f;
      // Rotates through no power, the whole power 7 and the fractional 2.5. The field wholePower
      // is set only for 7, so the two fields must be kept in step.
      k.power = round % 3 == 0 ? 0.0f : round % 3 == 1 ? 7.0f : 2.5f;
      k.wholePower = round % 3 == 1 ? 7 : 0;
      k.light[0] = 0.6f;
      k.light[1] = -0.8f;
      TKorvane3DVertex in[7];
      for (TKorvane3DVertex& x : in)
        x = {d(rng),         d(rng),         d(rng), d(rng) * 1e-3f,
             d(rng) * 1e-3f, d(rng) * 1e-3f, d(rng), d(rng)};
      // Length about 0.0017, under the normalising threshold. Index 5 places this normal in the
      // padded tail, after the first four vertices.
      in[5].nx = in[5].ny = in[5].nz = 0.001f;
      TKorvane3DTLVertex lv[7] = {}, lf[7] = {};
      impl->light(k, lv, in, 7);
      kFloatMath.light(k, lf, in, 7);
      ASSERT_EQ(bits(lv), bits(lf));
    }
  }
  kvplatform::OverrideDisabledImplementations("sse2");
  EXPECT_STREQ(ChosenMath().name, "float");
  kvplatform::OverrideDisabledImplementations("");
  EXPECT_STREQ(ChosenMath().name, MathImplementations()[0]->available() ? "sse2" : "float");
  // Lifts the override, which would otherwise keep steering the choice of implementation in later
  // tests.
  kvplatform::OverrideDisabledImplementations(std::nullopt);
}

// A processor that answers from a table and notes which leaves were asked.
struct FakeProcessor {
  bool hasCpuid = true;
  std::uint32_t maxExtended = 0x80000008u;
  std::uint32_t extendedEdx = 0;
  std::vector<std::uint32_t> asked;

  CpuidProbe Probe() {
    return {[this] { return hasCpuid; },
            [this](std::uint32_t leaf, std::uint32_t regs[4]) {
              asked.push_back(leaf);
              regs[0] = regs[1] = regs[2] = regs[3] = 0;
              if (leaf == 0x80000000u) regs[0] = maxExtended;
              if (leaf == 0x80000001u) {
                regs[0] = 0x00000F51;
                regs[3] = extendedEdx;
              }
            }};
  }
};

TEST(Cpu, ThreeDNowQueryReadsTheExtendedLeafOnlyWhenItExists) {
  struct Case {
    const char* name;
    bool hasCpuid;
    std::uint32_t maxExtended;
    std::uint32_t extendedEdx;
    int feature;
    std::vector<std::uint32_t> asked;
  };
  // The 3DNow! flag is bit 31 of EDX in leaf 0x80000001: 0x80000000 sets just that bit and
  // 0x7FFFFFFF sets the others. In the last case a signed comparison would take 0x80000001 as
  // negative, hence below 4, and wrongly read the leaf.
  const Case cases[] = {
      {"no identification instruction", false, 0, 0x80000000u, 0, {}},
      {"no extended leaf 0x80000001", true, 0x80000000u, 0x80000000u, 0, {1, 0x80000000u}},
      {"extended leaves, no 3DNow!",
       true,
       0x80000008u,
       0x7FFFFFFFu,
       0,
       {1, 0x80000000u, 0x80000001u}},
      {"3DNow! present", true, 0x80000001u, 0x80000000u, 1, {1, 0x80000000u, 0x80000001u}},
      {"a low extended maximum counts unsigned",
       true,
       0x00000004u,
       0x80000000u,
       0,
       {1, 0x80000000u}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeProcessor cpu{c.hasCpuid, c.maxExtended, c.extendedEdx, {}};
    const CpuidAnswers answers = ReadCpuid(cpu.Probe());
    EXPECT_EQ(FeatureFrom(answers, CpuFeature::k3DNow), c.feature);
    // The order and number of queries count as well as the answer: a leaf above the reported
    // maximum must not be asked, since its contents would mean nothing.
    EXPECT_EQ(cpu.asked, c.asked);
    EXPECT_EQ(answers.cpuidPresent, c.hasCpuid);
  }
}

TEST(Cpu, DetectionOnThisProcessorSetsTheFlagFromTheQuery) {
  // A 64-bit x86 processor always has the identification instruction.
#if defined(__x86_64__)
  EXPECT_TRUE(ThisProcessor().idFlagToggles());
#endif
  Detect3DNow();
  EXPECT_EQ(Has3DNow, GetCpuFeature(CpuFeature::k3DNow) == 1);
  // Repeats the query directly on the real processor, so the flag is checked by a second route
  // besides GetCpuFeature.
  const CpuidAnswers answers = ReadCpuid(ThisProcessor());
  EXPECT_EQ(Has3DNow, FeatureFrom(answers, CpuFeature::k3DNow) == 1);
}

}  // namespace
