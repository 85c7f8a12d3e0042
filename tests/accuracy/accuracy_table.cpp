// Prints, as Markdown, the worst accuracy ratio per test matrix type for
// the core routine, the factorization block and the pseudo-inverse block,
// with LAPACK's dgesvd measured the same way beside them.
//
//   accuracy_table [--seeds N] [--output FILE]
#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "lapack_peer.hpp"
#include "ratios.hpp"
#include "runners.hpp"
#include "test_matrices.hpp"

namespace {

using namespace accuracy;

// NaN counts as the worst value.
void keepWorst(double& worst, double r) {
  // Once the worst is NaN it stays NaN, whatever ratios follow.
  if (std::isnan(worst)) return;
  // NaN needs its own test because r > worst is false when r is NaN, which would drop the failed
  // case.
  if (std::isnan(r) || r > worst) worst = r;
}

std::string fmt(double r) {
  if (std::isnan(r)) return "NaN";
  if (std::isinf(r)) return "inf";
  if (r == 0) return "0";
  char buf[32];
  // Ratios below 0.01 get two significant digits in exponent form, so 0.00123 prints as 1.2e-03;
  // larger ones get three, so 12.345 prints as 12.3.
  std::snprintf(buf, sizeof buf, r < 0.01 ? "%.1e" : "%.3g", r);
  return buf;
}

// One table column. A matrix type has an entry in the map only after a ratio was offered for it,
// which keeps "not measured" apart from a ratio of 0.
struct Column {
  std::string heading;
  std::map<MatrixType, double> worst;
};

struct Table {
  std::vector<Column> columns;
  // The index is not range-checked, so callers must stay within the columns the table was built
  // with.
  Column& at(std::size_t i) { return columns[i]; }
  void print(std::ostream& out) const {
    out << "| matrix type |";
    for (const auto& c : columns) out << ' ' << c.heading << " |";
    out << "\n|---|";
    for (std::size_t i = 0; i < columns.size(); ++i) out << "---:|";
    out << '\n';
    // Rows follow kAllTypes, not the contents of the maps, so the columns line up and a type
    // without an entry shows "-".
    for (MatrixType t : kAllTypes) {
      out << "| " << typeName(t) << " |";
      for (const auto& c : columns) {
        auto it = c.worst.find(t);
        out << ' ' << (it == c.worst.end() ? std::string("-") : fmt(it->second)) << " |";
      }
      out << '\n';
    }
  }
};

// The first ratio of a type is stored as it is, even NaN; emplace leaves an existing entry alone,
// and keepWorst then merges the new ratio into it.
void offer(Column& c, MatrixType t, double r) {
  auto [it, fresh] = c.worst.emplace(t, r);
  if (!fresh) keepWorst(it->second, r);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Worst accuracy ratio per test matrix type, as Markdown tables"};
  int seeds = 2;
  std::string output;
  app.add_option("--seeds", seeds, "random matrices per type and shape")->check(CLI::Range(1, 100));
  app.add_option("--output", output, "write the tables to FILE instead of standard output");
  CLI11_PARSE(app, argc, argv);

  BlockRunner blocks(LUM_MODULE_DIR);
  Table summary{{{"svdcmp2", {}}, {"lumfactor", {}}, {"lumpseudo", {}},
                 {"dgesvd (SVD)", {}}, {"dgesvd (pinv)", {}}}};
  // Three columns per routine, in the order of fr below, since they are filled by position.
  Table factor{{{"svdcmp2 X-USVᵀ", {}}, {"svdcmp2 UᵀU", {}}, {"svdcmp2 VᵀV", {}},
                {"lumfactor X-USVᵀ", {}}, {"lumfactor UᵀU", {}}, {"lumfactor VᵀV", {}},
                {"dgesvd X-USVᵀ", {}}, {"dgesvd UᵀU", {}}, {"dgesvd VᵀV", {}}}};
  // Five columns per routine; the repeated headings are told apart by position alone, the second
  // five belonging to dgesvd.
  Table pinv{{{"lumpseudo AZA", {}}, {"ZAZ", {}}, {"AZ sym", {}}, {"ZA sym", {}}, {"exact", {}},
              {"dgesvd AZA", {}}, {"ZAZ", {}}, {"AZ sym", {}}, {"ZA sym", {}}, {"exact", {}}}};

  int cases = 0, printed = 0;
  for (MatrixType type : kAllTypes) {
    for (auto [m, n] : standardShapes()) {
      for (int seed = 1; seed <= seeds; ++seed) {
        const TestMatrix t = makeMatrix(type, m, n, static_cast<std::uint64_t>(seed));
        ++cases;
        const FactorResult fr[3] = {runCore(t), blocks.factor(t), runLapackFactor(t)};
        for (std::size_t b = 0; b < 3; ++b) {
          const auto& r = fr[b].ratios;
          // Routine b starts at column 3 * b, so dgesvd (b = 2) fills columns 6 to 8.
          offer(factor.at(3 * b), type, r.reconstruction);
          offer(factor.at(3 * b + 1), type, r.orthU);
          offer(factor.at(3 * b + 2), type, r.orthV);
          // Summary column 2 belongs to lumpseudo, so dgesvd skips from 2 to 3.
          offer(summary.at(b == 2 ? 3 : b), type, r.worst());
          // Adds one per run with a message, however long the message is.
          printed += !fr[b].messages.empty();
        }
        const PinvResult pr[2] = {blocks.pseudo(t), runLapackPseudo(t)};
        for (std::size_t b = 0; b < 2; ++b) {
          const auto& r = pr[b].ratios;
          for (std::size_t c = 0; c < 4; ++c) offer(pinv.at(5 * b + c), type, r.penrose[c]);
          // Without a known exact pseudo-inverse nothing is offered, so a type that never has one
          // shows "-" under "exact".
          if (r.hasReference) offer(pinv.at(5 * b + 4), type, r.reference);
          offer(summary.at(b == 0 ? 2 : 4), type, r.worst());
          printed += !pr[b].messages.empty();
        }
      }
    }
  }

  std::ostringstream out;
  const auto shapes = standardShapes();
  // The list of sizes is fixed text, while the shape count is computed; a change to
  // standardShapes() needs the wording changed too.
  out << "Worst accuracy ratio per matrix type, over " << shapes.size()
      << " shapes from 1x1 to 40x40 (every combination of 1, 2, 3, 4, 5, 7, 10, 16, 20, 30, 33 and 40"
         " rows and columns) and "
      << seeds << " random matrices each: " << cases << " matrices per block. A ratio of order 1 is"
      << " what a backward-stable method scores; the tests fail above " << kThreshold << ".\n\n";
  summary.print(out);
  out << "\nFactorization: ‖X − U·S·Vᵀ‖ / (‖X‖·max(m,n)·ulp), ‖I − UᵀU‖ / (m·ulp), ‖I − VᵀV‖ / (n·ulp)"
         " (1-norms, ulp = 2⁻⁵², residuals in long double).\n\n";
  factor.print(out);
  out << "\nPseudo-inverse Z of A, unit tolerance: ‖AZA − A‖ / (‖A‖·κ·L·ulp); ‖ZAZ − Z‖ / (‖Z‖·κ·L·ulp);"
         " ‖(AZ)ᵀ − AZ‖ / (κ·L·ulp); ‖(ZA)ᵀ − ZA‖ / (κ·L·ulp); and, where the exact pseudo-inverse Z*"
         " is known, ‖Z − Z*‖ / (‖Z*‖·κ*·L·ulp); L = max(m,n), κ = ‖A‖·‖Z‖: rounding Z to working precision alone leaves residuals of order κ·ulp. The dgesvd column applies"
         " the same cut-off rule to LAPACK's factors.\n\n";
  pinv.print(out);
  out << "\nMatrix types:\n\n";
  for (MatrixType t : kAllTypes) out << "- " << typeName(t) << ": " << typeDescription(t) << "\n";
  if (printed) out << "\n" << printed << " runs printed a message (non-convergence or LAPACK error).\n";

  if (output.empty()) {
    std::cout << out.str();
  } else {
    std::ofstream f(output);
    f << out.str();
    if (!f) {
      std::cerr << "accuracy_table: cannot write " << output << "\n";
      return 2;
    }
  }
  // Ratios above the threshold, or NaN, show up only in the tables and do not alter the exit
  // status.
  return 0;
}
