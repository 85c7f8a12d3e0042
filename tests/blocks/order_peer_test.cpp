// lumfactor's outputs in descending order with canonical signs, as the
// runtime gives them on request (runtime/catalog, core/svd/order.h),
// against Octave's svd, a black-box peer: seeded random matrices of every
// shape from 1x1 to 6x6, their factors written for order_peer.m, which
// holds them to svd's order and, under the same sign rule, its columns.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "block_harness.hpp"
#include "ordered_outputs.hpp"
#include "ports.hpp"

namespace {

using namespace blocktest;

TEST(OrderPeer, DescendingAsOctaveSvd) {
  const std::filesystem::path data =
      std::filesystem::temp_directory_path() / ("order_peer_" + std::to_string(::getpid()));
  {
    std::ofstream f(data);
    std::uint64_t seed = 1;
    for (int m = 1; m <= 6; ++m)
      for (int n = 1; n <= 6; ++n)
        for (int trial = 0; trial < 20; ++trial) {
          const std::vector<double> a = randomMatrix(m, n, seed++);
          BlockRun run("lumfactor", params(row({double(m), double(n)})));
          run->initialize();
          const lumcat::Ports ports = lumcat::portsOf(*run.block);
          lumcat::OrderedOutputs ordered(ports, {true, true}, "lumfactor");
          run->setInput(0, a);
          run->outputs();
          std::vector<std::vector<double>> out;
          std::vector<std::span<const double>> module;
          std::vector<double*> to;
          for (std::size_t p = 0; p < 3; ++p) {
            out.emplace_back(ports.outputs[p].width);
            module.push_back(run->output(static_cast<int>(p)));
          }
          for (auto& o : out) to.push_back(o.data());
          ordered.apply(module, to.data());
          const std::size_t k = std::min(m, n);
          char number[32];
          auto write = [&](const double* x, std::size_t count, std::size_t stride) {
            for (std::size_t i = 0; i < count; ++i) {
              std::snprintf(number, sizeof number, "%.17g ", x[i * stride]);
              f << number;
            }
            f << "\n";
          };
          f << m << " " << n << "\n";
          write(a.data(), a.size(), 1);
          write(out[0].data(), out[0].size(), 1);
          write(out[1].data(), k, k + 1);
          write(out[2].data(), out[2].size(), 1);
        }
  }
  const std::string command = std::string("octave-cli --no-gui --norc --quiet ") +
                              ORDER_PEER_SCRIPT + " " + data.string() + " 2>&1";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string said;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) said += buffer;
  const int status = ::pclose(pipe);
  std::filesystem::remove(data);
  EXPECT_EQ(status, 0) << said;
  EXPECT_NE(said.find("720 factorisations"), std::string::npos) << said;
}

}  // namespace
