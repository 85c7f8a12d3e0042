// Every block's description (blocks/NAME/NAME.toml) against its module:
// the parameter count, the ports' names as many as the module declares,
// the matrices the description writes for each port where the module's
// sizes come from whole dimensions, and every message it lists present in
// the module's file. The front ends' files and the fuzzer's model are made
// from the descriptions, so a description that strayed from its module
// would mislead them all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "block_harness.hpp"
#include "lum_block_descriptions.hpp"

namespace {

using namespace blocktest;

const std::vector<std::string> kBlocks = {LUM_BLOCKS};

mx::ArrayList paramsOf(const lumdesc::Case& c) {
  mx::ArrayList list;
  for (const auto& v : c.values) {
    mx::ArrayPtr a(mxCreateDoubleMatrix(1, v.size(), mxREAL));
    std::copy(v.begin(), v.end(), mxGetPr(a.get()));
    list.push_back(std::move(a));
  }
  return list;
}

class Description : public ::testing::TestWithParam<std::string> {};

TEST_P(Description, MatchesItsModule) {
  const lumdesc::Block* d = lumdesc::find(GetParam());
  ASSERT_NE(d, nullptr) << "no description of " << GetParam();
  for (const lumdesc::Case& c : d->cases) {
    std::string what = d->name;
    for (const auto& l : c.literals) what += " " + l;
    SCOPED_TRACE(what);
    BlockRun run(d->name, paramsOf(c));
    run->initializeSizes();
    const sfengine::DeclaredSizes& s = run->sizes();
    EXPECT_EQ(s.expectedParams, static_cast<int>(d->parameters.size()));
    ASSERT_EQ(s.inputs.size(), d->inputs.size());
    ASSERT_EQ(s.outputs.size(), d->outputs.size());

    std::vector<double> symbols, whole;
    for (std::size_t i = 0; i < d->parameters.size(); ++i)
      if (d->parameters[i].kind == lumdesc::Kind::dimensions)
        for (double v : c.values[i]) {
          symbols.push_back(v);
          whole.push_back(std::trunc(v));
        }
    // The matrices, from the truncated dimensions as the module takes
    // them; rows * cols is the width where the dimensions are whole.
    const std::vector<double> in = d->inputShapes(whole), out = d->outputShapes(whole);
    const bool integral = symbols == whole;
    for (std::size_t p = 0; p < s.inputs.size(); ++p) {
      EXPECT_EQ(s.inputs[p].rows, in[2 * p]) << "input " << d->inputs[p];
      EXPECT_EQ(s.inputs[p].cols, in[2 * p + 1]) << "input " << d->inputs[p];
      if (integral) {
        EXPECT_EQ(s.inputs[p].width, in[2 * p] * in[2 * p + 1]);
      }
    }
    for (std::size_t p = 0; p < s.outputs.size(); ++p) {
      EXPECT_EQ(s.outputs[p].rows, out[2 * p]) << "output " << d->outputs[p];
      EXPECT_EQ(s.outputs[p].cols, out[2 * p + 1]) << "output " << d->outputs[p];
      if (integral) {
        EXPECT_EQ(s.outputs[p].width, out[2 * p] * out[2 * p + 1]);
      }
    }
  }

  // Each message the description lists is one the module holds.
  std::ifstream file(module(d->name)->file(), std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(file), {}};
  ASSERT_FALSE(bytes.empty());
  for (const std::string& m : d->messages)
    EXPECT_NE(bytes.find(m + '\0'), std::string::npos) << "the module holds no message \"" << m << "\"";
}

INSTANTIATE_TEST_SUITE_P(EveryBlock, Description, ::testing::ValuesIn(kBlocks),
                         [](const auto& c) { return c.param; });

}  // namespace
