// Which results of svdcmp2 keep every bit across a change to the core.
//
// Runs svdcmp2 on a large fixed set of inputs: the svdcmp2 fuzz corpus
// (with the open findings), the accuracy test matrices of every type, and
// seeded matrices of every shape up to 40x40 and many kinds. An input's
// result is "kept" when the call converged (printed nothing) and, for a
// finite input, left finite factors; a kept result must not change. The
// record holds, per group of inputs, a digest of the workspaces of its
// kept inputs, and names every input whose result was not kept.
//
//   svd_kept_bits write RECORD FUZZ_DIR [SEEDS]   record the present core
//   svd_kept_bits check RECORD FUZZ_DIR [SEEDS]   compare with a record
//   svd_kept_bits list FUZZ_DIR [SEEDS]           one line per input
//
// FUZZ_DIR is the fuzz/ folder of the source tree (its corpus/svdcmp2 and
// open/svdcmp2 files are read by name, wherever they are kept). SEEDS
// limits the seeded groups to their first SEEDS seeds (default: all 14);
// check then compares only those groups. check exits 1 when a kept
// result changed, or when a finite input now reaches the iteration limit
// or gives non-finite factors, and prints what became of the inputs that
// were not kept. NaNs are folded into one value before hashing: which NaN
// an operation returns is not fixed by IEEE arithmetic.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "digest.hpp"
#include "seeded_matrices.hpp"
#include "svd/svdcmp2.h"
#include "svdcmp2_input.hpp"
#include "test_matrices.hpp"

namespace {

int g_printed = 0;

}  // namespace

// The core's only output: count it.
extern "C" int mexPrintf(const char *, ...) {
  ++g_printed;
  return 0;
}

namespace {

constexpr int kSeeds = 14;
constexpr int kLargestSide = 40;

using testsupport::Digest;

struct Input {
  std::string name;
  int m = 0, n = 0;  // m >= n: what svdcmp2 is called with
  std::vector<double> a;
};

struct Outcome {
  bool limit = false;      // the message was printed
  bool nonfinite = false;  // a finite input gave a non-finite factor
  std::uint64_t digest = 0;
  bool kept() const { return !limit && !nonfinite; }
  std::string status() const {
    if (limit && nonfinite) return "limit+nonfinite";
    if (limit) return "limit";
    if (nonfinite) return "nonfinite";
    return "kept";
  }
};

Outcome run(const Input &in) {
  const std::size_t size = static_cast<std::size_t>(in.n) * (in.m + in.n + 2);
  std::vector<double> ws(size, 0.0);
  std::copy(in.a.begin(), in.a.end(), ws.begin());
  g_printed = 0;
  svdcmp2(ws.data(), in.m, in.n);
  Outcome o;
  o.limit = g_printed != 0;
  const bool finite_input =
      std::all_of(in.a.begin(), in.a.end(), [](double x) { return std::isfinite(x); });
  // U, w and V; e is scratch.
  const std::size_t factors = static_cast<std::size_t>(in.n) * (in.m + in.n + 1);
  o.nonfinite = finite_input && !std::all_of(ws.begin(), ws.begin() + static_cast<std::ptrdiff_t>(factors),
                                             [](double x) { return std::isfinite(x); });
  Digest d;
  d.add(static_cast<std::uint64_t>(in.m) << 32 | static_cast<std::uint64_t>(in.n));
  for (double x : ws) d.add(x);
  o.digest = d.value();
  return o;
}

struct Group {
  std::string name;
  std::vector<Input> inputs;
};

// --- the fuzz corpus ------------------------------------------------------

std::vector<Group> fuzzGroups(const std::filesystem::path &fuzzDir) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  for (const char *sub : {"corpus/svdcmp2", "open/svdcmp2"}) {
    const fs::path dir = fuzzDir / sub;
    if (!fs::is_directory(dir)) continue;
    for (const auto &entry : fs::directory_iterator(dir))
      if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end(),
            [](const fs::path &x, const fs::path &y) { return x.filename() < y.filename(); });
  std::vector<Group> groups;
  for (const fs::path &file : files) {
    fuzz::Svdcmp2Input d = fuzz::readSvdcmp2File(file);
    const std::string name = "fuzz:" + file.filename().string();
    groups.push_back({name, {{name, d.m, d.n, std::move(d.a)}}});
  }
  return groups;
}

// --- the accuracy test matrices -------------------------------------------

// A wide matrix is factored as its transpose, as the blocks do.
Input asCalled(std::string name, int m, int n, const std::vector<double> &a) {
  if (m >= n) return {std::move(name), m, n, a};
  std::vector<double> t(a.size());
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < m; ++i) t[j + static_cast<std::size_t>(i) * n] = a[i + static_cast<std::size_t>(j) * m];
  return {std::move(name), n, m, std::move(t)};
}

std::vector<Group> accuracyGroups() {
  std::vector<Group> groups;
  for (accuracy::MatrixType type : accuracy::kAllTypes) {
    Group g{"accuracy:" + std::string(accuracy::typeName(type)), {}};
    for (auto [m, n] : accuracy::standardShapes())
      for (std::uint64_t seed = 1; seed <= 4; ++seed) {
        const accuracy::TestMatrix t = accuracy::makeMatrix(type, m, n, seed);
        g.inputs.push_back(asCalled(g.name + ":" + std::to_string(seed) + ":" + std::to_string(m) +
                                        "x" + std::to_string(n),
                                    m, n, t.a));
      }
    for (char &c : g.name)
      if (c == ' ') c = '_';
    groups.push_back(std::move(g));
  }
  return groups;
}

// --- seeded matrices --------------------------------------------------------

// Every value below comes from integer bits and exact or correctly rounded
// operations (+, -, *, /, sqrt, ldexp), so it is the same on every build.

// M (m x n) = H M for the reflection H = I - 2 v v^T / (v^T v), or M H
// for a right reflection (v of length n).
void reflectLeft(std::vector<double> &M, int m, int n, const std::vector<double> &v) {
  double vv = 0.0;
  for (double x : v) vv = vv + x * x;
  if (vv == 0.0) return;
  for (int j = 0; j < n; ++j) {
    double s = 0.0;
    for (int i = 0; i < m; ++i) s = s + v[i] * M[i + static_cast<std::size_t>(j) * m];
    const double f = 2.0 * s / vv;
    for (int i = 0; i < m; ++i) M[i + static_cast<std::size_t>(j) * m] -= f * v[i];
  }
}
void reflectRight(std::vector<double> &M, int m, int n, const std::vector<double> &v) {
  double vv = 0.0;
  for (double x : v) vv = vv + x * x;
  if (vv == 0.0) return;
  for (int i = 0; i < m; ++i) {
    double s = 0.0;
    for (int j = 0; j < n; ++j) s = s + M[i + static_cast<std::size_t>(j) * m] * v[j];
    const double f = 2.0 * s / vv;
    for (int j = 0; j < n; ++j) M[i + static_cast<std::size_t>(j) * m] -= f * v[j];
  }
}

// U diag(sigma) V^T with U, V products of three random reflections each.
std::vector<double> fromSingularValues(seeded::SplitMix64 &rng, int m, int n,
                                       const std::vector<double> &sigma) {
  std::vector<double> M(static_cast<std::size_t>(m) * n, 0.0);
  for (int i = 0; i < n; ++i) M[i + static_cast<std::size_t>(i) * m] = sigma[i];
  for (int r = 0; r < 3; ++r) {
    std::vector<double> u(m), v(n);
    for (double &x : u) x = rng.symmetric();
    for (double &x : v) x = rng.symmetric();
    reflectLeft(M, m, n, u);
    reflectRight(M, m, n, v);
  }
  return M;
}

enum class Kind {
  random,          // entries uniform in [-1, 1)
  rank_deficient,  // product of m x r and r x n factors, r < n
  repeated,        // singular values in one to three repeated levels
  periodic,        // a short run of small integers or halves repeated
  graded,          // rows and columns of widely different powers of two
  near_underflow,  // random times 2^-1000 .. 2^-1074: subnormal entries
  near_overflow,   // random times 2^990 .. 2^1000
  power_of_two,    // random or small integers times one power of two
  span,            // each entry times its own power of two, 2^-1074 .. 2^300
  non_finite,      // random with one or two NaN or infinite entries
};
constexpr Kind kKinds[] = {Kind::random,         Kind::rank_deficient, Kind::repeated,
                           Kind::periodic,       Kind::graded,         Kind::near_underflow,
                           Kind::near_overflow,  Kind::power_of_two,   Kind::span,
                           Kind::non_finite};
const char *kindName(Kind k) {
  switch (k) {
    case Kind::random: return "random";
    case Kind::rank_deficient: return "rank_deficient";
    case Kind::repeated: return "repeated";
    case Kind::periodic: return "periodic";
    case Kind::graded: return "graded";
    case Kind::near_underflow: return "near_underflow";
    case Kind::near_overflow: return "near_overflow";
    case Kind::power_of_two: return "power_of_two";
    case Kind::span: return "span";
    case Kind::non_finite: return "non_finite";
  }
  return "?";
}

std::vector<double> makeSeeded(seeded::SplitMix64 &rng, Kind kind, int m, int n) {
  const std::size_t count = static_cast<std::size_t>(m) * n;
  std::vector<double> a(count);
  for (double &x : a) x = rng.symmetric();
  switch (kind) {
    case Kind::random:
      break;
    case Kind::rank_deficient:
      seeded::fill_matrix(rng, seeded::Kind::rank_deficient, m, n, a.data());
      break;
    case Kind::repeated: {
      const int levels = 1 + rng.below(3);
      double level[3];
      for (double &l : level) l = std::ldexp(1.0, rng.below(8) - 4);
      std::vector<double> sigma(n);
      for (int i = 0; i < n; ++i) sigma[i] = level[rng.below(levels)];
      a = fromSingularValues(rng, m, n, sigma);
      break;
    }
    case Kind::periodic: {
      const int period = 1 + rng.below(7);
      std::vector<double> run(period);
      for (double &x : run) x = static_cast<double>(rng.below(9) - 4) * (rng.below(2) ? 1.0 : 0.5);
      for (std::size_t t = 0; t < count; ++t) a[t] = run[t % period];
      break;
    }
    case Kind::graded: {
      for (int j = 0; j < n; ++j) {
        const int cj = rng.below(400) - 200;
        for (int i = 0; i < m; ++i) a[i + static_cast<std::size_t>(j) * m] = std::ldexp(a[i + static_cast<std::size_t>(j) * m], cj);
      }
      for (int i = 0; i < m; ++i) {
        const int ri = rng.below(200) - 100;
        for (int j = 0; j < n; ++j) a[i + static_cast<std::size_t>(j) * m] = std::ldexp(a[i + static_cast<std::size_t>(j) * m], ri);
      }
      break;
    }
    case Kind::near_underflow: {
      const int e = -1000 - rng.below(75);
      for (double &x : a) x = std::ldexp(x, e);
      break;
    }
    case Kind::near_overflow: {
      const int e = 990 + rng.below(11);
      for (double &x : a) x = std::ldexp(x, e);
      break;
    }
    case Kind::power_of_two: {
      if (rng.below(2))
        for (double &x : a) x = static_cast<double>(rng.below(7) - 3);
      const int e = rng.below(2075) - 1074;
      for (double &x : a) x = std::ldexp(x, std::min(e, 1000));
      break;
    }
    case Kind::span: {
      for (double &x : a) {
        switch (rng.below(3)) {
          case 0: x = std::ldexp(x, rng.below(300)); break;           // large
          case 1: x = std::ldexp(x, -1023 - rng.below(52)); break;    // subnormal
          default: x = std::ldexp(x, rng.below(200) - 100); break;    // moderate
        }
      }
      break;
    }
    case Kind::non_finite: {
      const double special[] = {NAN, INFINITY, -INFINITY};
      const int how_many = 1 + rng.below(2);
      for (int t = 0; t < how_many; ++t) a[static_cast<std::size_t>(rng.below(static_cast<int>(count)))] = special[rng.below(3)];
      break;
    }
  }
  return a;
}

std::vector<Group> seededGroups(int seeds) {
  std::vector<Group> groups;
  for (Kind kind : kKinds)
    for (int seed = 0; seed < seeds; ++seed) {
      Group g{std::string("seeded:") + kindName(kind) + ":" + std::to_string(seed), {}};
      seeded::SplitMix64 rng(0x9e3779b97f4a7c15ULL * static_cast<std::uint64_t>(seed + 1) ^
                             static_cast<std::uint64_t>(kind));
      for (int m = 1; m <= kLargestSide; ++m)
        for (int n = 1; n <= m; ++n)
          g.inputs.push_back({g.name + ":" + std::to_string(m) + "x" + std::to_string(n), m, n,
                              makeSeeded(rng, kind, m, n)});
      groups.push_back(std::move(g));
    }
  return groups;
}

// --- the record ---------------------------------------------------------------

struct Record {
  std::map<std::string, std::pair<long, std::uint64_t>> groups;  // kept count, digest
  std::map<std::string, std::string> notKept;                    // input -> status
};

Record readRecord(const std::string &path) {
  std::ifstream f(path);
  if (!f) {
    std::fprintf(stderr, "svd_kept_bits: cannot read %s\n", path.c_str());
    std::exit(2);
  }
  Record r;
  std::string line;
  int lineNo = 0;
  while (std::getline(f, line)) {
    ++lineNo;
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    std::string what, name;
    s >> what >> name;
    if (what == "group") {
      long count = 0;
      std::string hex;
      s >> count >> hex;
      r.groups[name] = {count, std::strtoull(hex.c_str(), nullptr, 16)};
    } else if (what == "notkept") {
      std::string status;
      s >> status;
      r.notKept[name] = status;
    } else {
      std::fprintf(stderr, "%s:%d: unknown line\n", path.c_str(), lineNo);
      std::exit(2);
    }
  }
  return r;
}

int usage() {
  std::fprintf(stderr,
               "usage: svd_kept_bits write|check RECORD FUZZ_DIR [SEEDS]\n"
               "       svd_kept_bits list FUZZ_DIR [SEEDS]\n");
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) return usage();
  const std::string mode = argv[1];
  const bool list = mode == "list";
  if (!list && mode != "write" && mode != "check") return usage();
  if (argc < (list ? 3 : 4) || argc > (list ? 4 : 5)) return usage();
  const std::string record = list ? "" : argv[2];
  const std::filesystem::path fuzzDir = argv[list ? 2 : 3];
  int seeds = kSeeds;
  if (argc == (list ? 4 : 5)) {
    seeds = std::atoi(argv[argc - 1]);
    if (seeds < 0 || seeds > kSeeds) return usage();
  }
  if (!std::filesystem::is_directory(fuzzDir / "corpus/svdcmp2")) {
    std::fprintf(stderr, "svd_kept_bits: no corpus/svdcmp2 in %s\n", fuzzDir.c_str());
    return 2;
  }

  std::vector<Group> groups = fuzzGroups(fuzzDir);
  for (std::vector<Group> more : {accuracyGroups(), seededGroups(seeds)})
    std::move(more.begin(), more.end(), std::back_inserter(groups));

  if (list) {
    for (const Group &g : groups)
      for (const Input &in : g.inputs) {
        const Outcome o = run(in);
        std::printf("%s %016llx %s\n", in.name.c_str(), static_cast<unsigned long long>(o.digest),
                    o.status().c_str());
      }
    return 0;
  }

  if (mode == "write") {
    std::ofstream out(record);
    out << "# Results of svdcmp2 that must keep every bit: per group, the number\n"
           "# of kept inputs and the digest of their workspaces; then the inputs\n"
           "# whose results were not kept (iteration limit, non-finite factors of\n"
           "# a finite input). Written by svd_kept_bits; see its source.\n";
    std::vector<std::string> notKept;
    long total = 0;
    for (const Group &g : groups) {
      Digest d;
      long kept = 0;
      for (const Input &in : g.inputs) {
        const Outcome o = run(in);
        ++total;
        if (!o.kept()) {
          notKept.push_back("notkept " + in.name + " " + o.status());
          continue;
        }
        d.add(o.digest);
        ++kept;
      }
      char hex[17];
      std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(d.value()));
      out << "group " << g.name << " " << kept << " " << hex << "\n";
    }
    for (const std::string &line : notKept) out << line << "\n";
    if (!out.flush()) {
      std::fprintf(stderr, "svd_kept_bits: cannot write %s\n", record.c_str());
      return 2;
    }
    std::printf("svd_kept_bits: %ld inputs in %zu groups, %zu not kept\n", total, groups.size(),
                notKept.size());
    return 0;
  }

  const Record r = readRecord(record);
  long inputs = 0, keptSame = 0, fixedNow = 0;
  int changedGroups = 0, newFaults = 0;
  std::map<std::string, int> stillOpen;
  for (const Group &g : groups) {
    const auto rec = r.groups.find(g.name);
    if (rec == r.groups.end()) continue;  // not in the record: nothing to keep
    Digest d;
    long kept = 0;
    for (const Input &in : g.inputs) {
      const Outcome o = run(in);
      ++inputs;
      const bool finite =
          std::all_of(in.a.begin(), in.a.end(), [](double x) { return std::isfinite(x); });
      if (finite && !o.kept()) {
        std::printf("not converged or not finite: %s (%s)\n", in.name.c_str(), o.status().c_str());
        ++newFaults;
      }
      const auto was = r.notKept.find(in.name);
      if (was != r.notKept.end()) {
        if (o.kept())
          ++fixedNow;
        else
          ++stillOpen[was->second + " -> " + o.status()];
        continue;
      }
      d.add(o.digest);
      ++kept;
    }
    if (kept != rec->second.first || d.value() != rec->second.second) {
      std::printf("changed: group %s (%ld kept inputs recorded, %ld now)\n", g.name.c_str(),
                  rec->second.first, kept);
      ++changedGroups;
    } else {
      keptSame += kept;
    }
  }
  std::printf("svd_kept_bits: %ld inputs; %ld kept results with every bit; %d groups changed\n",
              inputs, keptSame, changedGroups);
  std::printf("svd_kept_bits: of the results not kept before, %ld are now kept", fixedNow);
  for (const auto &[how, count] : stillOpen) std::printf("; %d %s", count, how.c_str());
  std::printf("\n");
  return changedGroups == 0 && newFaults == 0 ? 0 : 1;
}
