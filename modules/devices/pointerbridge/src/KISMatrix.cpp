#include "KISMatrix.h"

#include <algorithm>
#include <cmath>
#include <utility>

KISVector KISMatrix::Multiply(const KISVector& v) const
{
    KISVector out(m_rows);
    for (size_t i = 1; i <= m_rows; ++i) {
        double s = 0.0;
        for (size_t k = 1; k <= m_columns; ++k) s += (*this)(i, k) * v(k);
        out(i) = s;
    }
    return out;
}

int KISMatrix::LUFactor(KISMatrix& a, std::vector<size_t>& pivots)
{
    const size_t m = a.Rows();
    const size_t n = a.Columns();
    if (m == 0 || n == 0) return 0;
    if (pivots.size() != m) pivots.resize(m);
    const size_t steps = std::min(m, n);
    for (size_t j = 1; j <= steps; ++j) {
        // Among equal magnitudes the uppermost row stays the pivot.
        size_t p = j;
        double t = std::fabs(a(j, j));
        for (size_t i = j + 1; i <= m; ++i)
            if (std::fabs(a(i, j)) > t) {
                p = i;
                t = std::fabs(a(i, j));
            }
        pivots[j - 1] = p;
        if (a(p, j) == 0.0) return 1;
        if (p != j)
            for (size_t k = 1; k <= n; ++k) std::swap(a(j, k), a(p, k));
        if (j < m) {
            const double r = 1.0 / a(j, j);
            for (size_t i = j + 1; i <= m; ++i) a(i, j) *= r;
        }
        if (j < steps)
            for (size_t i = j + 1; i <= m; ++i)
                for (size_t k = j + 1; k <= n; ++k) a(i, k) -= a(i, j) * a(j, k);
    }
    return 0;
}

int KISMatrix::LUSolve(const KISMatrix& a, const std::vector<size_t>& pivots, KISVector& b)
{
    const size_t n = b.Size();
    size_t ii = 0; // the first nonzero element met in the forward pass
    for (size_t i = 1; i <= n; ++i) {
        const size_t p = pivots[i - 1];
        double s = b(p);
        b(p) = b(i);
        if (ii != 0) {
            for (size_t k = ii; k < i; ++k) s -= a(i, k) * b(k);
        } else if (s != 0.0) {
            ii = i;
        }
        b(i) = s;
    }
    for (size_t i = n; i >= 1; --i) {
        double s = b(i);
        for (size_t k = i + 1; k <= n; ++k) s -= a(i, k) * b(k);
        b(i) = s / a(i, i);
    }
    return 0;
}
