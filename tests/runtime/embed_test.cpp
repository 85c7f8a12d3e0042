// The embedding layer as a front end uses it: loaded from beside the
// program with the loader (or, under the sanitizers, which do not take a
// library opened with its own symbols first, linked in), modules found in
// its module folder or on LUM_MODULE_PATH (the engine's faulty modules),
// blocks opened, stepped many times and closed, and every failure given
// as a kind with the block's own text beside the message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lumblocks_embed.h"
#if !defined(LUM_EMBED_LINKED)
#include "lumblocks_embed_loader.h"
#endif

namespace {

const lumblocks_api& api() {
  static const lumblocks_api table = [] {
    lumblocks_api a{};
#if defined(LUM_EMBED_LINKED)
    a = {lumblocks_open, lumblocks_inputs, lumblocks_outputs, lumblocks_step, lumblocks_close};
#else
    char why[4352] = "";
    if (lumblocks_embed_load(&a, reinterpret_cast<const void*>(&api), LUM_EMBED_FILE,
                             "embed_test", why, sizeof why) != 0)
      ADD_FAILURE() << why;
#endif
    return a;
  }();
  return table;
}

lumblocks_value dims(const std::vector<double>& values) {
  lumblocks_value v{};
  v.cls = LUMBLOCKS_DOUBLE;
  v.rows = 1;
  v.cols = values.size();
  v.re = values.data();
  return v;
}

lumblocks_options options(std::string* printed = nullptr) {
  lumblocks_options o{};
  o.checking = 1;
#if !defined(LUM_EMBED_LINKED)
  o.own_symbols_first = 1;
#endif
  o.module_folder = LUM_EMBED_MODULE_FOLDER;
  o.print_context = printed;
  o.print = [](void* context, const char* text, size_t length) {
    if (context != nullptr) static_cast<std::string*>(context)->append(text, length);
  };
  return o;
}

TEST(Embed, OpenStepManyTimesClose) {
  const std::vector<double> d = {2, 3, 2};
  const lumblocks_value p = dims(d);
  const lumblocks_options o = options();
  lumblocks_error e{};
  lumblocks_block* b = api().open("lumprod", &p, 1, &o, &e);
  ASSERT_NE(b, nullptr) << e.message;
  EXPECT_EQ(e.kind, LUMBLOCKS_OK);

  const lumblocks_port* in = nullptr;
  const lumblocks_port* out = nullptr;
  ASSERT_EQ(api().inputs(b, &in), 2u);
  ASSERT_EQ(api().outputs(b, &out), 1u);
  EXPECT_EQ(in[0].width, 6u);
  EXPECT_EQ(in[0].rows, 2u);
  EXPECT_EQ(in[0].cols, 3u);
  EXPECT_EQ(in[1].rows, 3u);
  EXPECT_EQ(in[1].cols, 2u);
  EXPECT_EQ(in[1].direct_feedthrough, 1);
  EXPECT_EQ(out[0].width, 4u);
  EXPECT_EQ(out[0].rows, 2u);
  EXPECT_EQ(out[0].cols, 2u);

  // X = [1 2 3; 4 5 6] (column-major), Y the 3x2 of ones scaled by the step.
  std::vector<double> x = {1, 4, 2, 5, 3, 6}, y(6), z(4);
  const double* inputs[] = {x.data(), y.data()};
  double* outputs[] = {z.data()};
  for (int step = 1; step <= 1000; ++step) {
    y.assign(6, static_cast<double>(step));
    ASSERT_EQ(api().step(b, inputs, outputs, &e), 0) << e.message;
    ASSERT_EQ(z, (std::vector<double>{6.0 * step, 15.0 * step, 6.0 * step, 15.0 * step}));
  }
  EXPECT_EQ(api().close(b, &e), 0) << e.message;
  EXPECT_EQ(api().close(nullptr, &e), 0);
}

// Blocks of one module opened at once and closed in another order share
// the loaded module and nothing else.
TEST(Embed, BlocksOfOneModuleAreIndependent) {
  const std::vector<double> small = {1, 1, 1}, large = {3, 1, 2};
  const lumblocks_value ps = dims(small), pl = dims(large);
  const lumblocks_options o = options();
  lumblocks_error e{};
  lumblocks_block* a = api().open("lumprod", &ps, 1, &o, &e);
  lumblocks_block* b = api().open("lumprod", &pl, 1, &o, &e);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  const lumblocks_port* out = nullptr;
  EXPECT_EQ((api().outputs(a, &out), out[0].width), 1u);
  EXPECT_EQ((api().outputs(b, &out), out[0].width), 6u);
  EXPECT_EQ(api().close(a, &e), 0);
  double x[3] = {1, 2, 3}, y[2] = {10, 100}, z[6] = {};
  const double* inputs[] = {x, y};
  double* outputs[] = {z};
  ASSERT_EQ(api().step(b, inputs, outputs, &e), 0) << e.message;
  EXPECT_EQ(z[5], 300.0);
  EXPECT_EQ(api().close(b, &e), 0);
}

struct Refusal {
  const char* name;
  const char* module;
  std::vector<std::vector<double>> params;
  int kind;
  std::string message;
  std::string text;
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class EmbedRefusals : public ::testing::TestWithParam<Refusal> {};

// What a front end needs of a failed open: the kind, the message naming
// the block, and for a refused parameter the block's own text alone.
TEST_P(EmbedRefusals, Refused) {
  const Refusal& r = GetParam();
  std::vector<lumblocks_value> params;
  for (const auto& p : r.params) params.push_back(dims(p));
  lumblocks_options o = options();
  o.label = "lumprod 'stage 2'";
  if (std::string(r.module) != "lumprod") o.label = nullptr;
  lumblocks_error e{};
  EXPECT_EQ(api().open(r.module, params.data(), params.size(), &o, &e), nullptr);
  EXPECT_EQ(e.kind, r.kind);
  EXPECT_EQ(std::string(e.message).substr(0, r.message.size()), r.message) << e.message;
  if (!r.text.empty()) {
    EXPECT_EQ(e.text, r.text);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Open, EmbedRefusals,
    ::testing::Values(
        Refusal{"Parameter", "lumprod", {{0.5, 1, 1}}, LUMBLOCKS_PARAMETER,
                "lumprod 'stage 2': Dimensions must be greater than zero",
                "Dimensions must be greater than zero"},
        Refusal{"ParameterCount", "lumprod", {}, LUMBLOCKS_PARAMETER_COUNT,
                "lumprod 'stage 2': expects 1 dialog parameter(s), 0 given", ""},
        Refusal{"ModuleNotFound", "no_such_block", {}, LUMBLOCKS_MODULE_NOT_FOUND,
                "module 'no_such_block' not found", ""}),
    [](const auto& c) { return std::string(c.param.name); });

// An error the block sets while running, what it prints, and a block
// opened for its sizes alone, which cannot be stepped.
TEST(Embed, RunningErrorsAndPrinting) {
  std::string printed;
  const lumblocks_options o = options(&printed);
  lumblocks_error e{};
  double x[4] = {1, 2, 3, 4}, z[4] = {};
  const double* inputs[] = {x, x};
  double* outputs[] = {z};

  lumblocks_block* p = api().open("faulty_prints", nullptr, 0, &o, &e);
  ASSERT_NE(p, nullptr) << e.message;
  ASSERT_EQ(api().step(p, inputs, outputs, &e), 0) << e.message;
  ASSERT_EQ(api().step(p, inputs, outputs, &e), 0) << e.message;
  EXPECT_EQ(printed, "faulty_prints: start\nfaulty_prints: output call 1\n"
                     "faulty_prints: output call 2\n");
  EXPECT_EQ(z[3], 8.0);
  EXPECT_EQ(api().close(p, &e), 0);

  lumblocks_block* f = api().open("faulty_error_outputs", nullptr, 0, &o, &e);
  ASSERT_NE(f, nullptr) << e.message;
  EXPECT_EQ(api().step(f, inputs, outputs, &e), 1);
  EXPECT_EQ(e.kind, LUMBLOCKS_BLOCK);
  EXPECT_STREQ(e.text, "Cannot compute this step");
  EXPECT_STREQ(e.message, "faulty_error_outputs: Cannot compute this step");
  api().close(f, &e);

  lumblocks_options sizes = o;
  sizes.sizes_only = 1;
  const std::vector<double> d = {2, 2, 2};
  const lumblocks_value dv = dims(d);
  lumblocks_block* s = api().open("lumprod", &dv, 1, &sizes, &e);
  ASSERT_NE(s, nullptr) << e.message;
  const lumblocks_port* in = nullptr;
  EXPECT_EQ(api().inputs(s, &in), 2u);
  EXPECT_EQ(api().step(s, inputs, outputs, &e), 1);
  EXPECT_EQ(e.kind, LUMBLOCKS_PROTOCOL);
  EXPECT_EQ(api().close(s, &e), 0);
}

// lumfactor's options: the singular values of diag(1, 3), which the
// module leaves in that order, descending, with canonical signs, and as a
// vector beside S or in its place; without options the module's own
// order. Asked of lumprod: LUMBLOCKS_OPTION.
TEST(Embed, OrderSignsAndVector) {
  const std::vector<double> d = {2, 2};
  const lumblocks_value p = dims(d);
  double x[4] = {1, 0, 0, 3};
  const double* inputs[] = {x};
  struct Case {
    int descending, signs, vector;
    std::vector<std::size_t> widths;
    std::vector<double> values;  // S's diagonal, or the vector
  };
  const Case cases[] = {{0, 0, LUMBLOCKS_VECTOR_NONE, {4, 4, 4}, {1, 3}},
                        {1, 0, LUMBLOCKS_VECTOR_NONE, {4, 4, 4}, {3, 1}},
                        {1, 1, LUMBLOCKS_VECTOR_BESIDE, {4, 4, 4, 2}, {3, 1}},
                        {1, 1, LUMBLOCKS_VECTOR_INSTEAD, {4, 2, 4}, {3, 1}},
                        {0, 0, LUMBLOCKS_VECTOR_INSTEAD, {4, 2, 4}, {1, 3}}};
  for (const Case& c : cases) {
    lumblocks_options o = options();
    o.descending = c.descending;
    o.canonical_signs = c.signs;
    o.vector = c.vector;
    lumblocks_error e{};
    lumblocks_block* b = api().open("lumfactor", &p, 1, &o, &e);
    ASSERT_NE(b, nullptr) << e.message;
    const lumblocks_port* out = nullptr;
    const size_t n = api().outputs(b, &out);
    std::vector<std::size_t> widths;
    for (size_t k = 0; k < n; ++k) widths.push_back(out[k].width);
    EXPECT_EQ(widths, c.widths);
    std::vector<std::vector<double>> buffers;
    for (std::size_t w : widths) buffers.emplace_back(w, -1.0);
    std::vector<double*> outputs;
    for (auto& v : buffers) outputs.push_back(v.data());
    ASSERT_EQ(api().step(b, inputs, outputs.data(), &e), 0) << e.message;
    const std::vector<double>& s = buffers[1];
    const std::vector<double> values = s.size() == 2 ? s : std::vector<double>{s[0], s[3]};
    EXPECT_EQ(values, c.values);
    if (c.vector == LUMBLOCKS_VECTOR_BESIDE) {
      EXPECT_EQ(buffers[3], c.values);
      EXPECT_EQ(out[3].rows, 2u);
      EXPECT_EQ(out[3].cols, 1u);
    }
    if (c.signs != 0) {
      // U = [0 1; 1 0]: the entry of largest magnitude of each column positive.
      EXPECT_EQ(buffers[0], (std::vector<double>{0, 1, 1, 0}));
    }
    EXPECT_EQ(api().close(b, &e), 0);
  }

  const std::vector<double> three = {1, 1, 1};
  const lumblocks_value pp = dims(three);
  lumblocks_options o = options();
  o.descending = 1;
  lumblocks_error e{};
  EXPECT_EQ(api().open("lumprod", &pp, 1, &o, &e), nullptr);
  EXPECT_EQ(e.kind, LUMBLOCKS_OPTION);
  EXPECT_STREQ(e.message,
               "lumprod: the block offers no descending order, canonical signs or vector of "
               "singular values; lumfactor does");
}

// The engine's messages number the ports from 1, as Octave and Xcos count
// them, or from 0 as sfhost does when asked.
TEST(Embed, PortsCountedAsTheFrontEndCounts) {
  double x[4] = {1, 2, 3, 4}, z[4] = {};
  const double* inputs[] = {x, x};
  double* outputs[] = {z};
  for (const int fromZero : {0, 1}) {
    lumblocks_options o = options();
    o.ports_from_zero = fromZero;
    lumblocks_error e{};
    lumblocks_block* b = api().open("faulty_output_overrun", nullptr, 0, &o, &e);
    ASSERT_NE(b, nullptr) << e.message;
    EXPECT_EQ(api().step(b, inputs, outputs, &e), 1);
    EXPECT_EQ(e.kind, LUMBLOCKS_GUARD);
    EXPECT_NE(std::string(e.message).find(fromZero ? "output port 0 " : "output port 1 "),
              std::string::npos)
        << e.message;
    api().close(b, &e);
  }
}

// A missing parameter is named, with its usual value; a misspelt block
// gets the closest name.
TEST(Embed, MessagesNameWhatWasMeant) {
  const std::vector<double> d = {2, 2};
  const lumblocks_value p = dims(d);
  const lumblocks_options o = options();
  lumblocks_error e{};
  EXPECT_EQ(api().open("lumpseudo", &p, 1, &o, &e), nullptr);
  EXPECT_EQ(e.kind, LUMBLOCKS_PARAMETER_COUNT);
  EXPECT_STREQ(e.message, "lumpseudo: expects 2 dialog parameter(s), 1 given; missing: "
                          "parameter 2, tol (Tolerance), usually 1");
  EXPECT_EQ(api().open("lumfactr", &p, 1, &o, &e), nullptr);
  EXPECT_EQ(e.kind, LUMBLOCKS_MODULE_NOT_FOUND);
  EXPECT_NE(std::string(e.message).find("did you mean 'lumfactor'?"), std::string::npos)
      << e.message;
}

#if !defined(LUM_EMBED_LINKED)
// A library that is not there: one line naming what was looked for.
TEST(EmbedLoader, MissingLibrary) {
  lumblocks_api a{};
  char why[4352] = "";
  EXPECT_EQ(lumblocks_embed_load(&a, reinterpret_cast<const void*>(&api), "libnot_there.so",
                                 "embed_test", why, sizeof why),
            -1);
  EXPECT_EQ(a.open, nullptr);
  EXPECT_NE(std::string(why).find("embed_test: cannot load "), std::string::npos) << why;
  EXPECT_NE(std::string(why).find("libnot_there.so"), std::string::npos) << why;
}
#endif

}  // namespace
