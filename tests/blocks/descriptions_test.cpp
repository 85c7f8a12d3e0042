// Every block's description (blocks/NAME/NAME.toml) against its module:
// the parameter count, the ports as many as the module declares, each
// port's matrix (the catalog's, runtime/catalog) holding the width the
// module declares where the dimensions are whole, and every message it
// lists present in the module's file. The front ends' files, the catalog
// and the fuzzer's model are made from the descriptions, so a description
// that strayed from its module would mislead them all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "block_harness.hpp"
#include "lum_block_descriptions.hpp"
#include "ports.hpp"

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
    EXPECT_EQ(run->sizes().expectedParams, static_cast<int>(d->parameters.size()));

    // The catalog refuses a matrix whose elements are not the width where
    // the dimensions are whole; where they are not, the width may hold
    // more.
    bool whole = true;
    for (std::size_t i = 0; i < d->parameters.size(); ++i)
      if (d->parameters[i].kind == lumdesc::Kind::dimensions)
        for (double v : c.values[i]) whole = whole && v == std::trunc(v);
    lumcat::Ports ports;
    ASSERT_NO_THROW(ports = lumcat::portsOf(*run.block));
    ASSERT_EQ(ports.description, lumcat::find(d->name));
    for (const auto* side : {&ports.inputs, &ports.outputs})
      for (const lumcat::PortShape& p : *side) {
        EXPECT_FALSE(p.name.empty());
        if (whole) {
          EXPECT_TRUE(p.matrix()) << p.name;
        } else {
          EXPECT_LE(p.rows * p.cols, p.width) << p.name;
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
