// Dense matrices and vectors of doubles for the calibration solver, with LU factorization
// (Doolittle form, partial pivoting) and the matching solve. Elements are numbered from 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class KISVector {
public:
    explicit KISVector(size_t n = 0) : m_values(n, 0.0) {}
    size_t Size() const { return m_values.size(); }
    void Fill(double value) { m_values.assign(m_values.size(), value); }
    double& operator()(size_t i) { return m_values[i - 1]; }
    double operator()(size_t i) const { return m_values[i - 1]; }

private:
    std::vector<double> m_values;
};

class KISMatrix {
public:
    KISMatrix(size_t rows = 0, size_t columns = 0) : m_rows(rows), m_columns(columns), m_values(rows * columns, 0.0) {}
    size_t Rows() const { return m_rows; }
    size_t Columns() const { return m_columns; }
    void Fill(double value) { m_values.assign(m_values.size(), value); }
    // Stored row by row.
    double& operator()(size_t row, size_t column) { return m_values[(row - 1) * m_columns + column - 1]; }
    double operator()(size_t row, size_t column) const { return m_values[(row - 1) * m_columns + column - 1]; }
    // this x v; v has Columns() elements.
    KISVector Multiply(const KISVector& v) const;

    // Factors `a` in place: the unit lower triangle below the diagonal, the upper triangle on
    // and above it; pivot j is the row exchanged with row j. 0 on success, 1 at an exactly zero
    // pivot (no tolerance). An empty matrix succeeds untouched.
    static int LUFactor(KISMatrix& a, std::vector<size_t>& pivots);
    // Solves the factored system for the right-hand side `b` (Rows() elements) in place.
    // Always 0.
    static int LUSolve(const KISMatrix& a, const std::vector<size_t>& pivots, KISVector& b);

private:
    size_t m_rows;
    size_t m_columns;
    std::vector<double> m_values;
};
