// The ports as the front ends get them (runtime/catalog): the module's
// widths with the names and matrices of the block's description, a
// description that parts from its module refused by name, the options on
// lumfactor's outputs, and the notes added to the messages of a missing
// parameter and of a module not found.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bits.hpp"
#include "block_harness.hpp"
#include "notes.hpp"
#include "ordered_outputs.hpp"
#include "ports.hpp"
#include "svd/order.h"

namespace {

using namespace blocktest;

struct Shown {
  std::string name;
  std::size_t width, rows, cols;
  bool diagonal = false;
  bool operator==(const Shown&) const = default;
};

void PrintTo(const Shown& s, std::ostream* os) {
  *os << s.name << " " << s.rows << "x" << s.cols << " width " << s.width
      << (s.diagonal ? " diagonal" : "");
}

std::vector<Shown> shown(const std::vector<lumcat::PortShape>& ports) {
  std::vector<Shown> out;
  for (const auto& p : ports) out.push_back({p.name, p.width, p.rows, p.cols, p.diagonal});
  return out;
}

struct ShapesCase {
  const char* name;
  const char* block;
  std::function<mx::ArrayList()> params;
  std::vector<Shown> inputs, outputs;
};

void PrintTo(const ShapesCase& c, std::ostream* os) { *os << c.name; }

mx::ArrayList pseudo(mx::ArrayPtr dims) { return params(std::move(dims), scalar(0.75)); }

// Non-integral dimensions: the matrices of the truncated values, inside
// the wider widths the module declares from the doubles.
const ShapesCase kShapes[] = {
    {"prod_3x2x4", "lumprod", [] { return params(row({3, 2, 4})); },
     {{"X", 6, 3, 2}, {"Y", 8, 2, 4}}, {{"Z", 12, 3, 4}}},
    {"prod_nonintegral", "lumprod", [] { return params(row({2.5, 2, 2})); },
     {{"X", 5, 2, 2}, {"Y", 4, 2, 2}}, {{"Z", 5, 2, 2}}},
    {"factor_3x2", "lumfactor", [] { return params(row({3, 2})); }, {{"X", 6, 3, 2}},
     {{"U", 6, 3, 2}, {"S", 4, 2, 2, true}, {"V", 4, 2, 2}}},
    {"factor_2x5_int32", "lumfactor",
     [] { return params(typed<std::int32_t>(mxINT32_CLASS, {2, 5})); }, {{"X", 10, 2, 5}},
     {{"U", 4, 2, 2}, {"S", 4, 2, 2, true}, {"V", 10, 5, 2}}},
    {"factor_2_9x2_1", "lumfactor", [] { return params(row({2.9, 2.1})); }, {{"X", 6, 2, 2}},
     {{"U", 6, 2, 2}, {"S", 4, 2, 2, true}, {"V", 4, 2, 2}}},
    {"pseudo_3x2", "lumpseudo", [] { return pseudo(row({3, 2})); }, {{"X", 6, 3, 2}},
     {{"P", 6, 2, 3}}},
    {"pseudo_1x4", "lumpseudo", [] { return pseudo(column({1, 4})); }, {{"X", 4, 1, 4}},
     {{"P", 4, 4, 1}}},
};

class PortShapes : public ::testing::TestWithParam<ShapesCase> {};

TEST_P(PortShapes, Described) {
  const ShapesCase& c = GetParam();
  BlockRun run(c.block, c.params());
  run->initializeSizes();
  const lumcat::Ports ports = lumcat::portsOf(*run.block);
  EXPECT_EQ(shown(ports.inputs), c.inputs);
  EXPECT_EQ(shown(ports.outputs), c.outputs);
}

INSTANTIATE_TEST_SUITE_P(Blocks, PortShapes, ::testing::ValuesIn(kShapes),
                         [](const auto& c) { return std::string(c.param.name); });

// A module without a description: its ports are columns, unnamed.
TEST(PortShapes, ColumnsWithoutADescription) {
  sfengine::Block block(sfengine::loadModule("faulty_prints", {{FAULTY_MODULE_DIR}}), {});
  block.initializeSizes();
  const lumcat::Ports ports = lumcat::portsOf(block);
  EXPECT_EQ(ports.description, nullptr);
  EXPECT_EQ(shown(ports.inputs), (std::vector<Shown>{{"", 4, 4, 1}, {"", 4, 4, 1}}));
  EXPECT_EQ(shown(ports.outputs), (std::vector<Shown>{{"", 4, 4, 1}}));
}

// A module under lumprod's name whose output is one element wider than
// its description's matrix: refused by block, port and both counts, the
// port numbered as the block's messages number them. With dimensions that
// are not whole the wider width is the module's right.
TEST(PortShapes, DescriptionAndModuleDisagree) {
  const auto wider = sfengine::loadModule("lumprod", {{WIDER_MODULE_DIR}});
  for (const int first : {0, 1}) {
    sfengine::BlockOptions o;
    o.firstPort = first;
    o.path = first == 0 ? "" : "stage 2";
    sfengine::Block block(wider, params(row({2, 3, 2})), o);
    block.initializeSizes();
    try {
      lumcat::portsOf(block);
      ADD_FAILURE() << "no error";
    } catch (const sfengine::Error& e) {
      EXPECT_EQ(e.kind(), sfengine::ErrorKind::Protocol);
      EXPECT_EQ(std::string(e.what()),
                (first == 0 ? "lumprod: output port 0" : "stage 2: output port 1") +
                    std::string(" (Z) is 2x2 by its description, 4 element(s), but the module "
                                "declares a width of 5"));
    }
  }
  sfengine::Block odd(wider, params(row({2.5, 2, 2})));
  odd.initializeSizes();
  const lumcat::Ports ports = lumcat::portsOf(odd);
  EXPECT_EQ(shown(ports.outputs), (std::vector<Shown>{{"Z", 6, 2, 2}}));
  EXPECT_FALSE(ports.outputs[0].matrix());
}

// ---- the options on the outputs -------------------------------------------

struct Stepped {
  BlockRun run;
  lumcat::Ports ports;
  std::vector<std::span<const double>> outputs;
  Stepped(const char* block, mx::ArrayList p, const std::vector<double>& x) : run(block, std::move(p)) {
    run->initialize();
    ports = lumcat::portsOf(*run.block);
    run->setInput(0, x);
    run->outputs();
    for (std::size_t k = 0; k < ports.outputs.size(); ++k)
      outputs.push_back(run->output(static_cast<int>(k)));
  }
};

// What a front end receives for these options.
std::vector<std::vector<double>> received(Stepped& r, const lumcat::OutputOptions& o) {
  lumcat::OrderedOutputs ordered(r.ports, o, "lumfactor");
  std::vector<std::vector<double>> out;
  for (const auto& p : ordered.outputs()) out.emplace_back(p.width, -1.0);
  std::vector<double*> to;
  for (auto& v : out) to.push_back(v.data());
  ordered.apply(r.outputs, to.data());
  return out;
}

std::vector<double> copy(std::span<const double> s) { return {s.begin(), s.end()}; }

// diag(1, 3): the module leaves 1 first. Each option against the routine
// applied by hand to the module's outputs, bit for bit, and the module's
// outputs as it wrote them.
TEST(OrderedOutputs, LumfactorOptions) {
  Stepped r("lumfactor", params(row({2, 2})), {1, 0, 0, 3});
  const std::vector<double> u = copy(r.outputs[0]), s = copy(r.outputs[1]), v = copy(r.outputs[2]);
  ASSERT_EQ(s[0], 1.0);

  std::vector<double> su = u, ss = s, sv = v;
  int order[4];
  double column[2];
  lum::svd_sort_descending(su.data(), 2, sv.data(), 2, ss.data(), 3, 2, order, column);
  lum::svd_canonical_signs(su.data(), 2, sv.data(), 2, 2);
  ASSERT_EQ(ss, (std::vector<double>{3, 0, 0, 1}));

  using V = lumcat::OutputOptions::Vector;
  const auto raw = received(r, {});
  EXPECT_TRUE(testsupport::sameBits(raw[0], u) && testsupport::sameBits(raw[1], s) &&
              testsupport::sameBits(raw[2], v));

  const auto beside = received(r, {true, true, V::beside});
  ASSERT_EQ(beside.size(), 4u);
  EXPECT_EQ(testsupport::firstDifference(su, beside[0]), "");
  EXPECT_EQ(testsupport::firstDifference(ss, beside[1]), "");
  EXPECT_EQ(testsupport::firstDifference(sv, beside[2]), "");
  EXPECT_EQ(beside[3], (std::vector<double>{3, 1}));

  const auto instead = received(r, {true, true, V::instead});
  ASSERT_EQ(instead.size(), 3u);
  EXPECT_EQ(testsupport::firstDifference(su, instead[0]), "");
  EXPECT_EQ(instead[1], (std::vector<double>{3, 1}));
  EXPECT_EQ(testsupport::firstDifference(sv, instead[2]), "");

  // The vector alone, in the module's order.
  EXPECT_EQ(received(r, {false, false, V::instead})[1], (std::vector<double>{1, 3}));
  // What the front end sees of the ports.
  lumcat::OrderedOutputs names(r.ports, {false, false, V::beside}, "lumfactor");
  EXPECT_EQ(shown(names.outputs()),
            (std::vector<Shown>{{"U", 4, 2, 2}, {"S", 4, 2, 2, true}, {"V", 4, 2, 2}, {"s", 2, 2, 1}}));
}

// [2.5 4]: the 2x4 matrix's factors at the start of wider ports; the
// elements beyond them are copied as the module left them.
TEST(OrderedOutputs, NonIntegralDimensions) {
  Stepped r("lumfactor", params(row({2.5, 4})), {1, 0, 0, 3, 0, 0, 0, 0, 9, 9});
  const auto out = received(r, {true, false, lumcat::OutputOptions::Vector::beside});
  ASSERT_EQ(out[0].size(), 6u);
  EXPECT_EQ(out[3], (std::vector<double>{3, 1}));
  EXPECT_EQ(out[1][0], 3.0);
  EXPECT_EQ(out[1][3], 1.0);
  EXPECT_EQ(out[1][5], 0.0);
}

TEST(OrderedOutputs, OnlyWhereTheBlockOffersThem) {
  Stepped r("lumprod", params(row({1, 1, 1})), {2});
  EXPECT_NO_THROW(lumcat::OrderedOutputs(r.ports, {}, "lumprod"));
  try {
    lumcat::OrderedOutputs(r.ports, {true}, "lumprod");
    ADD_FAILURE() << "no error";
  } catch (const lumcat::OptionError& e) {
    EXPECT_STREQ(e.what(),
                 "lumprod: the block offers no descending order, canonical signs or vector of "
                 "singular values; lumfactor does");
  }
}

// ---- notes to the engine's messages ---------------------------------------

struct CountCase {
  const char* name;
  const char* block;
  std::function<mx::ArrayList()> params;
  const char* message;
};

void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name; }

const CountCase kCounts[] = {
    {"ToleranceMissing", "lumpseudo", [] { return params(row({2, 2})); },
     "lumpseudo: expects 2 dialog parameter(s), 1 given; missing: parameter 2, tol (Tolerance), "
     "usually 1"},
    {"BothMissing", "lumpseudo", [] { return mx::ArrayList{}; },
     "lumpseudo: expects 2 dialog parameter(s), 0 given; missing: parameter 1, dims (Dimensions "
     "of the input matrix X, [m n]), for example [3 3]; parameter 2, tol (Tolerance), usually 1"},
    {"OneTooMany", "lumprod", [] { return params(row({2, 2, 2}), scalar(1)); },
     "lumprod: expects 1 dialog parameter(s), 2 given; the block takes dims (Dimensions [m p n])"},
};

class CountNotes : public ::testing::TestWithParam<CountCase> {};

TEST_P(CountNotes, Named) {
  const CountCase& c = GetParam();
  BlockRun run(c.block, c.params());
  try {
    lumcat::initializeSizes(*run.block);
    ADD_FAILURE() << "no error";
  } catch (const sfengine::Error& e) {
    EXPECT_EQ(e.kind(), sfengine::ErrorKind::ParameterCount);
    EXPECT_EQ(e.userMessage(), c.message);
  }
}

INSTANTIATE_TEST_SUITE_P(Blocks, CountNotes, ::testing::ValuesIn(kCounts),
                         [](const auto& c) { return std::string(c.param.name); });

TEST(Notes, ClosestName) {
  const std::vector<std::string> names = {"lumprod", "lumfactor", "lumpseudo", "faulty_prints"};
  const std::pair<const char*, const char*> table[] = {
      {"lumfactr", "lumfactor"}, {"LUMPROD", "lumprod"}, {"lumpsuedo", "lumpseudo"},
      {"lumprods", "lumprod"},   {"faulty_print", "faulty_prints"},
      {"prod", ""},              {"lum", ""},           {"", ""},           {"lumprod", ""}};
  for (const auto& [typed, closest] : table) EXPECT_EQ(lumcat::closestName(typed, names), closest) << typed;
}

TEST(Notes, ModuleNotFound) {
  try {
    lumcat::loadModule("lumfactr", {{LUM_MODULE_DIR}});
    ADD_FAILURE() << "no error";
  } catch (const sfengine::Error& e) {
    EXPECT_EQ(e.kind(), sfengine::ErrorKind::ModuleNotFound);
    const std::string m = e.what();
    EXPECT_EQ(m.rfind("module 'lumfactr' not found: looked for\n", 0), 0u) << m;
    EXPECT_NE(m.find("\ndid you mean 'lumfactor'? the blocks: lumprod (matrix product), lumfactor "
                     "(thin singular value decomposition) and lumpseudo (pseudo-inverse with a "
                     "tolerance-scaled cut-off)"),
              std::string::npos)
        << m;
  }
}

}  // namespace
