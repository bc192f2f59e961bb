/*
 * Computes determinants, inverses, products and vector images of 3 x 3 float matrices.
 * InvertMatrix chains the smaller routines: the determinant, then the adjoint in place, then a
 * scale by the reciprocal. Products are formed in double and narrowed to float when returned or
 * stored, which limits cancellation error.
 */
#include "bitmap32/BM32_Transforms_Matrix.h"

#include <cmath>

namespace bm32 {

float Det2(float a1, float a2, float b1, float b2) {
  return static_cast<float>(double(a1) * b2 - double(a2) * b1);
}

float Det3(float a1, float a2, float a3, float b1, float b2, float b3, float c1, float c2,
           float c3) {
  return static_cast<float>(double(a1) * Det2(b2, b3, c2, c3) - double(b1) * Det2(a2, a3, c2, c3) +
                            double(c1) * Det2(a2, a3, b2, b3));
}

float MatrixDeterminant(const TFloatMatrix& m) {
  // Rows go in where Det3 takes columns; transposing a matrix leaves its determinant unchanged.
  return Det3(m[0][0], m[0][1], m[0][2], m[1][0], m[1][1], m[1][2], m[2][0], m[2][1], m[2][2]);
}

void AdjointMatrix(TFloatMatrix& m) {
  // The copy is needed because M is overwritten while later cofactors still read the old elements.
  const TFloatMatrix a = m;
  // Each element is the cofactor of its transposed position.
  m[0][0] = Det2(a[1][1], a[1][2], a[2][1], a[2][2]);
  m[0][1] = -Det2(a[0][1], a[0][2], a[2][1], a[2][2]);
  m[0][2] = Det2(a[0][1], a[0][2], a[1][1], a[1][2]);
  m[1][0] = -Det2(a[1][0], a[1][2], a[2][0], a[2][2]);
  m[1][1] = Det2(a[0][0], a[0][2], a[2][0], a[2][2]);
  m[1][2] = -Det2(a[0][0], a[0][2], a[1][0], a[1][2]);
  m[2][0] = Det2(a[1][0], a[1][1], a[2][0], a[2][1]);
  m[2][1] = -Det2(a[0][0], a[0][1], a[2][0], a[2][1]);
  m[2][2] = Det2(a[0][0], a[0][1], a[1][0], a[1][1]);
}

void ScaleMatrix(TFloatMatrix& m, float factor) {
  for (auto& row : m)
    for (float& e : row) e = static_cast<float>(double(e) * factor);
}

void InvertMatrix(TFloatMatrix& m) {
  const float d = MatrixDeterminant(m);
  // Tested before M is overwritten and before the division. Scaling x and y by 0.003 gives
  // 0.000009, so even that regular matrix becomes the identity.
  if (std::fabs(d) < 1e-5f) {
    m = IdentityMatrix;
    return;
  }
  AdjointMatrix(m);
  ScaleMatrix(m, static_cast<float>(1.0 / d));
}

TFloatMatrix MultiplyMatrices(const TFloatMatrix& a, const TFloatMatrix& b) {
  TFloatMatrix r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double s = 0;
      // K is B's output coordinate and A's input coordinate, which is what makes B act first.
      for (int k = 0; k < 3; ++k) s += double(a[k][j]) * b[i][k];
      r[i][j] = static_cast<float>(s);
    }
  return r;
}

TVector3f TransformVector(const TFloatMatrix& m, const TVector3f& v) {
  TVector3f r{};
  for (int j = 0; j < 3; ++j) {
    double s = 0;
    for (int i = 0; i < 3; ++i) s += double(m[i][j]) * v[i];
    r[j] = static_cast<float>(s);
  }
  return r;
}

}  // namespace bm32
