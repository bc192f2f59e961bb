// 3 x 3 matrices of affine transformations. M[i][j]: i is the input
// coordinate (0 = x, 1 = y, 2 = the constant), j the output coordinate, so
// x' = M[0][0] x + M[1][0] y + M[2][0] and y' = M[0][1] x + M[1][1] y + M[2][1].
#pragma once

#include <array>

namespace bm32 {

using TFloatMatrix = std::array<std::array<float, 3>, 3>;
using TVector3f = std::array<float, 3>;

inline constexpr TFloatMatrix IdentityMatrix = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

float Det2(float a1, float a2, float b1, float b2);
// The determinant of the matrix whose columns are (a1, a2, a3), (b1, b2, b3)
// and (c1, c2, c3), expanded along its first column.
float Det3(float a1, float a2, float a3, float b1, float b2, float b3, float c1, float c2,
           float c3);
float MatrixDeterminant(const TFloatMatrix& m);
void AdjointMatrix(TFloatMatrix& m);
void ScaleMatrix(TFloatMatrix& m, float factor);
// A (nearly) singular matrix, |determinant| < 1e-5, becomes the identity.
void InvertMatrix(TFloatMatrix& m);
// The mapping that applies B first and A after it.
TFloatMatrix MultiplyMatrices(const TFloatMatrix& a, const TFloatMatrix& b);
TVector3f TransformVector(const TFloatMatrix& m, const TVector3f& v);

}  // namespace bm32
