// Values made of others: + and -, transposes, cells, and the
// concatenation of brackets, with the class a concatenation takes.
#include <cmath>
#include <string>
#include <vector>

#include "literal_parser.hpp"

namespace sfhost::literal {

// `what` is the operator as typed, used only in the message. Char and logical values pass; their
// class is settled by the caller.
void Parser::requireArithmetic(const Value& v, std::size_t at, const std::string& what) const {
  if (v.kind == Kind::Cell) fail(what + " does not apply to a cell", at);
}

Value Parser::arithmetic(Value a, Value b, bool subtract, std::size_t at) {
  requireArithmetic(a, at, subtract ? "-" : "+");
  requireArithmetic(b, at, subtract ? "-" : "+");
  if (!a.isScalar() && !b.isScalar() && (a.rows != b.rows || a.cols != b.cols))
    fail("sizes " + shape(a) + " and " + shape(b) + " do not agree", at);
  // An integer class wins over everything, single wins over double, and char and logical count as
  // double: int8(1) + single(2) is int8, and true + true is the double 2. Two different integer
  // classes are an error.
  mxClassID cls = mxDOUBLE_CLASS;
  for (const Value* v : {&a, &b}) {
    if (isIntegerClass(v->cls)) {
      if (isIntegerClass(cls) && cls != v->cls)
        fail(std::string("integers of classes ") + className(a.cls) + " and " + className(b.cls) +
                 " do not combine",
             at);
      cls = v->cls;
    } else if (v->cls == mxSINGLE_CLASS && !isIntegerClass(cls)) {
      cls = mxSINGLE_CLASS;
    }
  }
  // A scalar takes the shape of the other operand, even an empty one, so 1 + [] is empty.
  const std::size_t rows = a.isScalar() ? b.rows : a.rows;
  const std::size_t cols = a.isScalar() ? b.cols : a.cols;
  // The result is sparse only if both sides are; a sparse matrix plus a full scalar is charged and
  // built as full. The charge precedes the allocation, so a long chain of sums stops before the
  // step that would pass the budget.
  charge(footprint(rows, cols, a.sparse && b.sparse), at);
  Value out = numeric(rows, cols, cls);
  out.sparse = a.sparse && b.sparse;
  const bool complex = a.complex || b.complex;
  if (complex) makeComplex(out);
  const double sign = subtract ? -1.0 : 1.0;
  for (std::size_t k = 0; k < out.numel(); ++k) {
    const std::size_t ka = a.isScalar() ? 0 : k, kb = b.isScalar() ? 0 : k;
    // The sum is formed in double and only then converted, so int8(100) + int8(100) goes through
    // 200 and saturates to 127.
    out.re[k] = convertTo(a.re[ka] + sign * b.re[kb], cls);
    if (complex) {
      // A real operand may have no `im` values to index, so it counts as 0 here.
      const double ia = a.complex ? a.im[ka] : 0.0, ib = b.complex ? b.im[kb] : 0.0;
      out.im[k] = convertTo(ia + sign * ib, cls);
    }
  }
  dropZeroImaginary(out);
  return out;
}

Value Parser::transpose(Value v, bool conjugate) {
  // parsePostfix has already stepped past the quote, so pos_ - 1 is the quote itself for both
  // forms. Each quote makes a copy and is charged for it, which bounds a long run of quotes.
  charge(footprint(v), pos_ - 1);
  Value t;
  t.kind = v.kind;
  t.cls = v.cls;
  t.sparse = v.sparse;
  t.complex = v.complex;
  t.rows = v.cols;
  t.cols = v.rows;
  // Whichever of the three vectors the value does not use is empty and stays empty.
  t.re.resize(v.re.size());
  t.im.resize(v.im.size());
  t.cells.resize(v.cells.size());
  for (std::size_t i = 0; i < v.rows; ++i) {
    for (std::size_t j = 0; j < v.cols; ++j) {
      // Both places count by column, with the sizes swapped. In a 2x3 value, row 0, column 1 is
      // read from 0 + 1 * 2 = 2 and written to 1 + 0 * 3 = 1.
      const std::size_t from = i + j * v.rows, to = j + i * v.cols;
      if (v.kind == Kind::Cell) {
        // Only the arrangement of a cell changes; the values inside it are moved over as they are,
        // neither transposed nor conjugated.
        t.cells[to] = std::move(v.cells[from]);
        continue;
      }
      t.re[to] = v.re[from];
      if (v.complex) t.im[to] = conjugate ? -v.im[from] : v.im[from];
    }
  }
  return t;
}

Value Parser::makeCell(std::vector<std::vector<Element>>& rows,
                       const std::vector<std::size_t>& starts, std::size_t openAt) {
  Value v;
  v.kind = Kind::Cell;
  v.cls = mxCELL_CLASS;
  // {} is the 0x0 cell. It must leave here, because the next lines read rows[0].
  if (rows.empty()) return v;
  v.rows = rows.size();
  v.cols = rows[0].size();
  // Rows without elements were dropped by parseBrackets, so the numbers in the message count only
  // rows that have some.
  for (std::size_t r = 1; r < rows.size(); ++r)
    if (rows[r].size() != v.cols)
      fail("row " + std::to_string(r + 1) + " has " + std::to_string(rows[r].size()) +
               " element(s) but row 1 has " + std::to_string(v.cols),
           starts[r]);
  claim(v.rows, v.cols, false, openAt);
  v.cells.resize(v.numel());
  // The text gives elements row by row, storage is by column: in {a, b; c, d} the c goes to place
  // 1 and b to place 2. A cell used as an element stays one nested element, where brackets would
  // join its contents.
  for (std::size_t r = 0; r < v.rows; ++r)
    for (std::size_t c = 0; c < v.cols; ++c) v.cells[r + c * v.rows] = std::move(rows[r][c].value);
  return v;
}

mxClassID Parser::combinedClass(const std::vector<const Value*>& parts) {
  bool allLogical = true, anySingle = false;
  // Char needs a pass of its own, since it wins even when it stands after an integer: [int8(65)
  // 'b'] is char.
  for (const Value* p : parts)
    if (p->cls == mxCHAR_CLASS) return mxCHAR_CLASS;
  for (const Value* p : parts) {
    // The first integer class in reading order decides, so [1.5 int8(2) int16(3)] is int8.
    if (isIntegerClass(p->cls)) return p->cls;
    anySingle = anySingle || p->cls == mxSINGLE_CLASS;
    allLogical = allLogical && p->cls == mxLOGICAL_CLASS;
  }
  if (anySingle) return mxSINGLE_CLASS;
  return allLogical && !parts.empty() ? mxLOGICAL_CLASS : mxDOUBLE_CLASS;
}

Value Parser::concatenate(std::vector<std::vector<Element>>& rows,
                          const std::vector<std::size_t>& starts) {
  // [x] is x, whatever its shape.
  if (rows.size() == 1 && rows[0].size() == 1) return std::move(rows[0][0].value);
  // Empty parts take no part in a concatenation.
  std::vector<std::vector<Element*>> parts;
  // Filled along with `parts`, so an error about a row still points at that row after rows with
  // only empty parts have been left out.
  std::vector<std::size_t> partStarts;
  std::vector<const Value*> all;
  bool anyCell = false, anyArray = false;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    std::vector<Element*> row;
    for (Element& e : rows[r]) {
      // Both flags are set before empty parts are passed over, so [{} 1] is refused even though {}
      // has no elements.
      anyCell = anyCell || e.value.kind == Kind::Cell;
      anyArray = anyArray || e.value.kind != Kind::Cell;
      if (e.value.numel() == 0) continue;
      row.push_back(&e);
      all.push_back(&e.value);
    }
    if (!row.empty()) {
      parts.push_back(std::move(row));
      partStarts.push_back(starts[r]);
    }
  }
  if (anyCell && anyArray) {
    for (auto& row : rows)
      for (Element& e : row)
        if (e.value.kind != Kind::Cell) fail("a cell and an array do not concatenate", e.at);
  }
  Value out;
  if (anyCell) {
    out.kind = Kind::Cell;
    out.cls = mxCELL_CLASS;
  } else {
    // `all` holds only the parts that have elements, so an empty part does not affect the class:
    // [int8([]) 1.5] is double.
    out.cls = combinedClass(all);
    out.kind = out.cls == mxCHAR_CLASS ? Kind::Char : Kind::Numeric;
  }
  if (parts.empty()) {
    // "[]" and "['' '']" give 0x0 arrays of their class.
    if (out.cls == mxLOGICAL_CLASS && all.empty()) out.cls = mxDOUBLE_CLASS;
    // The char test goes back to `rows`, because `all` is empty when every part is.
    bool anyChar = false;
    for (auto& row : rows)
      for (Element& e : row) anyChar = anyChar || e.value.kind == Kind::Char;
    if (anyChar) {
      out.kind = Kind::Char;
      out.cls = mxCHAR_CLASS;
    }
    return out;
  }
  // Width of every row, height of each row.
  std::vector<std::size_t> heights, widths;
  // The first part of a row sets its height and the others must match it, while their columns add
  // up: [[1;2] [3;4]] has height 2 and width 2.
  for (std::size_t r = 0; r < parts.size(); ++r) {
    const std::size_t h = parts[r][0]->value.rows;
    std::size_t w = 0;
    for (Element* e : parts[r]) {
      if (e->value.rows != h)
        fail("an element of " + shape(e->value) + " does not fit beside one of " +
                 shape(parts[r][0]->value) + " (different numbers of rows)",
             e->at);
      w += e->value.cols;
    }
    heights.push_back(h);
    widths.push_back(w);
  }
  for (std::size_t r = 1; r < parts.size(); ++r)
    if (widths[r] != widths[0])
      fail("row " + std::to_string(r + 1) + " has " + std::to_string(widths[r]) +
               " column(s) but row 1 has " + std::to_string(widths[0]),
           partStarts[r]);
  std::size_t totalRows = 0;
  for (std::size_t h : heights) totalRows += h;
  bool complex = false, sparse = false;
  for (const Value* p : all) {
    complex = complex || p->complex;
    sparse = sparse || p->sparse;
  }
  // One sparse part makes the whole result sparse, but only in class double: [sparse(1) single(2)]
  // is full.
  sparse = sparse && !anyCell && out.cls == mxDOUBLE_CLASS;
  // Comes before the resize and assign below, so an oversized result is refused before it takes
  // memory.
  claim(totalRows, widths[0], sparse, partStarts[0]);
  out.rows = totalRows;
  out.cols = widths[0];
  if (anyCell) {
    out.cells.resize(out.numel());
  } else {
    out.re.assign(out.numel(), 0.0);
    if (complex) makeComplex(out);
    out.sparse = sparse;
  }
  std::size_t row0 = 0;
  for (std::size_t r = 0; r < parts.size(); ++r) {
    std::size_t col0 = 0;
    for (Element* e : parts[r]) {
      Value& v = e->value;
      if (!anyCell) {
        // A part already in the result's class is copied as it stands. Any other is converted in
        // place first, so the 300 in [int8(1) 300] becomes 127 before it is copied.
        if (out.cls == mxLOGICAL_CLASS || v.cls == out.cls) {
        } else {
          convertClass(v, out.cls);
        }
      }
      for (std::size_t j = 0; j < v.cols; ++j)
        for (std::size_t i = 0; i < v.rows; ++i) {
          // row0 and col0 are the top left corner of the part in the result. In [[1 2]; [3 4]] the
          // 4 has row0 = 1 and j = 1, so it moves from place 1 of its part to 1 + 1 * 2 = 3.
          const std::size_t to = (row0 + i) + (col0 + j) * out.rows, from = i + j * v.rows;
          if (anyCell) {
            out.cells[to] = std::move(v.cells[from]);
            continue;
          }
          out.re[to] = v.re[from];
          // Where a real part sits beside complex ones, `im` keeps what makeComplex put there.
          if (v.complex) out.im[to] = v.im[from];
        }
      col0 += v.cols;
    }
    row0 += heights[r];
  }
  // Mixing char with a complex number, as in ['a' 2i], ends here with the same words convertCall
  // uses for char(2i).
  if (out.cls == mxCHAR_CLASS && out.complex) fail("complex values cannot be converted to char", partStarts[0]);
  return out;
}

}  // namespace sfhost::literal
