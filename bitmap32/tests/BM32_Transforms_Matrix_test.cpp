/*
 * Pins down the conventions of the 3x3 matrix helpers with small hand-computed cases. The first
 * index is the column and the second the row, so a translation sits in m[2][0] and m[2][1].
 */
#include <gtest/gtest.h>

#include "bitmap32/BM32_Transforms_Matrix.h"

namespace bm32 {
namespace {

void ExpectNear(const TFloatMatrix& a, const TFloatMatrix& b) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(a[i][j], b[i][j], 1e-5) << i << "," << j;
}

TEST(MatrixTest, MultiplyAppliesTheRightOperandFirst) {
  // T: translate by (10, 0); R: (x, y) -> (y, -x).
  TFloatMatrix t = IdentityMatrix;
  t[2][0] = 10;
  TFloatMatrix r{};
  r[1][0] = 1;
  r[0][1] = -1;
  r[2][2] = 1;
  // R runs first: (1, 0) becomes (0, -1), then T gives (10, -1). With the operands swapped, T
  // gives (11, 0) and R turns that into (0, -11).
  const TVector3f p = TransformVector(MultiplyMatrices(t, r), {1, 0, 1});
  EXPECT_FLOAT_EQ(p[0], 10);
  EXPECT_FLOAT_EQ(p[1], -1);
  const TVector3f q = TransformVector(MultiplyMatrices(r, t), {1, 0, 1});
  EXPECT_FLOAT_EQ(q[0], 0);
  EXPECT_FLOAT_EQ(q[1], -11);
}

TEST(MatrixTest, InverseUndoesTheMatrix) {
  const TFloatMatrix m = {{{2, 1, 0}, {-1, 3, 0}, {5, -4, 1}}};
  EXPECT_FLOAT_EQ(MatrixDeterminant(m), 7);
  TFloatMatrix inv = m;
  InvertMatrix(inv);
  ExpectNear(MultiplyMatrices(inv, m), IdentityMatrix);
  ExpectNear(MultiplyMatrices(m, inv), IdentityMatrix);
}

TEST(MatrixTest, SingularMatrixInvertsToTheIdentity) {
  // Inversion works in place, and the fallback replaces the whole matrix, so the translation (3,
  // 4) is lost too.
  TFloatMatrix m = {{{0, 0, 0}, {0, 0, 0}, {3, 4, 1}}};
  InvertMatrix(m);
  ExpectNear(m, IdentityMatrix);
  TFloatMatrix tiny = {{{1e-3f, 0, 0}, {0, 1e-3f, 0}, {0, 0, 1}}};  // determinant 1e-6
  InvertMatrix(tiny);
  ExpectNear(tiny, IdentityMatrix);
}

TEST(MatrixTest, DeterminantHelpers) {
  EXPECT_FLOAT_EQ(Det2(1, 2, 3, 4), -2);
  EXPECT_FLOAT_EQ(Det3(1, 0, 0, 0, 2, 0, 0, 0, 3), 6);
  TFloatMatrix m = {{{1, 2, 0}, {3, 4, 0}, {0, 0, 1}}};
  // Scaling multiplies the bottom-right element too, so 1 becomes 2 there.
  ScaleMatrix(m, 2);
  EXPECT_FLOAT_EQ(m[1][0], 6);
  EXPECT_FLOAT_EQ(m[2][2], 2);
}

}  // namespace
}  // namespace bm32
