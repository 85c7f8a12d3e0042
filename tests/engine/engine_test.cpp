// The engine against the deliberately faulty modules and one sound block,
// good_gain (y = 2u over a width given by its one dialog parameter).
#include "engine.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "simstruc.h"

namespace fs = std::filesystem;
using sfengine::Block;
using sfengine::BlockOptions;
using sfengine::Error;
using sfengine::ErrorKind;
using sfengine::SearchPath;

namespace {

// Search path with the single directory of the test modules. It is what load() uses; tests about
// lookup itself build their own SearchPath instead.
const SearchPath kFaulty{{FAULTY_MODULE_DIR}};

// Returns shared ownership, so a test can hand the result straight to a Block, or keep it and
// build several blocks on one module.
std::shared_ptr<sfengine::Module> load(const std::string& name) {
  return sfengine::loadModule(name, kFaulty);
}

// Wraps plain numbers as 1x1 double arrays, the form in which a block takes its dialog parameters.
// The list owns the arrays and is given to Block or checkParameters() as a whole; scalars({})
// gives an empty list.
mx::ArrayList scalars(std::initializer_list<double> values) {
  mx::ArrayList list;
  for (double v : values) list.emplace_back(mxCreateDoubleScalar(v));
  return list;
}

// Runs f and returns the Error it throws; fails the test if it throws none.
Error thrown(const std::function<void()>& f) {
  // Only sfengine::Error is caught. An exception of another type passes through to GoogleTest,
  // which reports it as a failure of the running test.
  try {
    f();
  } catch (const Error& e) {
    return e;
  }
  // ADD_FAILURE is not fatal and does not return, so a placeholder Error has to follow. The
  // caller's checks then still have an object to look at, while the test is already marked as
  // failed.
  ADD_FAILURE() << "no sfengine::Error was thrown";
  return Error(ErrorKind::Usage, "<none>");
}

// Compares doubles by representation instead of by value: +0.0 and -0.0 are equal under == but
// differ here.
std::uint64_t bits(double d) { return std::bit_cast<std::uint64_t>(d); }

// A directory of its own for one test, removed afterwards.
class TempDir {
 public:
  TempDir() {
    // mkdtemp needs the six trailing X characters and overwrites them in place with a unique
    // suffix, so the template must be a writable string and not a literal.
    std::string tmpl =
        (fs::temp_directory_path() / "engine_test_XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  ~TempDir() {
    // The error_code overload keeps a failed removal from throwing, which inside a destructor
    // could end the test program.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// ---- finding and loading ----------------------------------------------------

struct LoadCase {
  // Also becomes the last part of the test's name, so it may hold only letters, digits and
  // underscores and must differ from row to row.
  const char* label;
  const char* name;
  std::vector<fs::path> dirs;
  ErrorKind kind;
  std::vector<std::string> mentions;  // each must appear in the message
};

// GoogleTest finds PrintTo by argument-dependent lookup and uses it to show the parameter. Without
// it a failing row would be listed as raw bytes.
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.label; }

class LoadRefusal : public testing::TestWithParam<LoadCase> {};

TEST_P(LoadRefusal, SaysWhy) {
  const LoadCase& c = GetParam();
  // The Error is checked in two steps: its kind must match exactly, its text only has to contain
  // the row's fragments. Wording around those fragments can change without touching the table.
  Error e = thrown([&] { sfengine::loadModule(c.name, SearchPath{c.dirs}); });
  EXPECT_EQ(e.kind(), c.kind) << e.what();
  for (const auto& m : c.mentions)
    EXPECT_NE(std::string(e.what()).find(m), std::string::npos)
        << "'" << m << "' not in: " << e.what();
}

// A std::string, so that + can append a file name to it; two string literals or char pointers
// could not be added.
const std::string kFaultyDir = FAULTY_MODULE_DIR;

INSTANTIATE_TEST_SUITE_P(
    Engine, LoadRefusal,
    testing::Values(
        // Every place looked in, in order, and how to change them.
        LoadCase{"NotOnThePath",
                 "no_such_block",
                 {"/nonexistent/first", FAULTY_MODULE_DIR},
                 ErrorKind::ModuleNotFound,
                 {"'no_such_block' not found",
                  "/nonexistent/first/no_such_block.mexa64",
                  kFaultyDir + "/no_such_block.mexa64", "LUM_MODULE_PATH"}},
        LoadCase{"EmptyPath",
                 "good_gain",
                 {},
                 ErrorKind::ModuleNotFound,
                 {"search path is empty", "LUM_MODULE_PATH"}},
        LoadCase{"NameWithDirectory",
                 "../modules/good_gain",
                 {FAULTY_MODULE_DIR},
                 ErrorKind::ModuleNotFound,
                 {"not a module name", "without a directory"}},
        LoadCase{"NameWithExtension",
                 "good_gain.mexa64",
                 {FAULTY_MODULE_DIR},
                 ErrorKind::ModuleNotFound,
                 {"without the extension .mexa64"}},
        LoadCase{"EmptyName",
                 "",
                 {FAULTY_MODULE_DIR},
                 ErrorKind::ModuleNotFound,
                 {"empty"}},
        // The wrapper refuses the file name and names both.
        LoadCase{"BuiltUnderAnotherName",
                 "faulty_renamed",
                 {FAULTY_MODULE_DIR},
                 ErrorKind::ModuleLoad,
                 {"'faulty_built_as'", "'faulty_renamed'"}},
        LoadCase{"OtherLayout",
                 "faulty_old_layout",
                 {FAULTY_MODULE_DIR},
                 ErrorKind::ModuleLoad,
                 {"faulty_old_layout", "layout 0"}},
        LoadCase{"NoEntry",
                 "no_entry",
                 {FAULTY_PLAIN_DIR},
                 ErrorKind::ModuleLoad,
                 {"no_entry.mexa64", "no entry mexFunction"}}),
    [](const testing::TestParamInfo<LoadCase>& p) {
      return std::string(p.param.label);
    });

// The engine does not know the front end's options: a failed lookup says how to
// set the path in the words of the front end that built the search path.
TEST(Engine, LookupNamesTheCallersSetting) {
  // howToSet is replaced after construction. The LoadRefusal rows leave it at its default, and
  // their messages speak of LUM_MODULE_PATH.
  SearchPath path{{FAULTY_MODULE_DIR}};
  path.howToSet = "the front end's own setting";
  // Two different refusals are covered: a well-formed name that no directory holds, and a name
  // that is turned down because it contains a directory. Both messages have to carry the caller's
  // wording.
  for (const char* name : {"no_such_block", "../good_gain"}) {
    const std::string what = thrown([&] { sfengine::loadModule(name, path); }).what();
    EXPECT_NE(what.find("the front end's own setting"), std::string::npos) << what;
    EXPECT_EQ(what.find("--module-path"), std::string::npos) << what;
  }
}

TEST(Engine, UnloadableFileGivesTheLoaderText) {
  TempDir dir;
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the loader opens it.
  std::ofstream(dir.path() / "broken.mexa64") << "not a shared object\n";
  Error e =
      thrown([&] { sfengine::loadModule("broken", SearchPath{{dir.path()}}); });
  EXPECT_EQ(e.kind(), ErrorKind::ModuleLoad);
  const std::string msg = e.what();
  EXPECT_NE(msg.find("cannot load module 'broken' from " +
                     (dir.path() / "broken.mexa64").string()),
            std::string::npos)
      << msg;
  // dlerror's own words follow.
  EXPECT_GT(msg.size(), msg.find(".mexa64: ") + 10) << msg;
}

// What is not a whole module file is refused before the system's loader
// maps it (a file cut short would end the host by SIGBUS at its first
// call), and is not passed over for a module later on the path.
TEST(Engine, AFileThatIsNoWholeModuleIsRefused) {
  const fs::path good = kFaultyDir + "/good_gain.mexa64";
  // Binary mode and stream iterators copy the file byte for byte; formatted reading would drop
  // whitespace bytes and spoil the image that the cases cut up.
  std::ifstream in(good, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Fatal on purpose: if the module had 5000 bytes or fewer, substr(0, 5000) would return the
  // whole file and the cut-short case would test a sound module.
  ASSERT_GT(bytes.size(), 5000u);
  // Each row has a function that puts something wrong at the given path, and the start of the
  // explanation expected for it. The two cuts differ in depth: 5000 bytes still hold readable
  // headers, so the message can speak of segments, while 100 bytes end within the headers.
  const struct {
    const char* label;
    std::function<void(const fs::path&)> make;
    std::string says;
  } cases[] = {
      {"cut short", [&](const fs::path& p) { std::ofstream(p, std::ios::binary) << bytes.substr(0, 5000); },
       "it is cut short: 5000 bytes, where its segments need " },
      {"cut in its headers", [&](const fs::path& p) { std::ofstream(p, std::ios::binary) << bytes.substr(0, 100); },
       "it is cut short: 100 bytes, where its headers need more (an interrupted copy?)"},
      {"a directory", [](const fs::path& p) { fs::create_directory(p); },
       "it is a directory, not a module file"},
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       "it is a named pipe (FIFO), not a module file"},
      {"a dangling symbolic link", [](const fs::path& p) { fs::create_symlink("gone.mexa64", p); },
       "it is a symbolic link to 'gone.mexa64', which does not exist"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    // The bad file takes the name of a real module, so that nothing but its content or file type
    // can be the reason for the refusal.
    const fs::path file = dir.path() / "good_gain.mexa64";
    c.make(file);
    // Only the opening of the text is compared, since the full cut-short message goes on with a
    // byte count that depends on how the module was built.
    EXPECT_EQ(sfengine::moduleFileProblem(file).substr(0, c.says.size()), c.says) << c.label;
    // The sound module sits in the second directory. If the lookup skipped the bad entry, the load
    // would succeed and thrown() would report a failure.
    const SearchPath path{{dir.path(), FAULTY_MODULE_DIR}};
    // The lookup settles on the first entry with the right name without judging it. For the
    // dangling link this means that the link itself counts as found, although following it leads
    // nowhere.
    EXPECT_EQ(sfengine::findModule("good_gain", path).found, file) << c.label;
    const Error e = thrown([&] { sfengine::loadModule("good_gain", path); });
    EXPECT_EQ(e.kind(), ErrorKind::ModuleLoad) << c.label;
    EXPECT_NE(std::string(e.what()).find("cannot load module 'good_gain' from " + file.string() +
                                         ": " + c.says),
              std::string::npos)
        << c.label << ": " << e.what();
  }
  EXPECT_EQ(sfengine::moduleFileProblem(good), "");
}

TEST(Engine, FirstDirectoryWithTheFileWins) {
  TempDir early, empty;
  // The link keeps the module's file name, which matters because a module found under a name other
  // than the one it was built as is refused.
  fs::create_symlink(kFaultyDir + "/good_gain.mexa64",
                     early.path() / "good_gain.mexa64");
  SearchPath path{{empty.path(), early.path(), FAULTY_MODULE_DIR}};
  auto lookup = sfengine::findModule("good_gain", path);
  // The candidates list the places looked in and not the hits: the first entry lies in the empty
  // directory, where no such file exists.
  ASSERT_EQ(lookup.candidates.size(), 3u);
  EXPECT_EQ(lookup.candidates[0], empty.path() / "good_gain.mexa64");
  EXPECT_EQ(lookup.found, early.path() / "good_gain.mexa64");
  auto module = sfengine::loadModule("good_gain", path);
  // The module reports the path by which it was found, that is the link in the early directory and
  // not the file the link points to.
  EXPECT_EQ(module->file(), early.path() / "good_gain.mexa64");
  EXPECT_EQ(module->name(), "good_gain");
}

TEST(Engine, EnvironmentPathComesBeforeTheFallback) {
  // The empty entries, one between the two colons and one after the last, must be dropped:
  // "/a::/b:" gives /a and /b, and the fallback is added behind them.
  ASSERT_EQ(setenv("LUM_MODULE_PATH", "/a::/b:", 1), 0);
  auto path = SearchPath::fromEnvironment({"/fallback"});
  // The environment belongs to the whole process. It is cleared before the checks, so that neither
  // the second fromEnvironment() call below nor a later test sees the value.
  unsetenv("LUM_MODULE_PATH");
  EXPECT_EQ(path.dirs, (std::vector<fs::path>{"/a", "/b", "/fallback"}));
  EXPECT_EQ(SearchPath::fromEnvironment({"/only"}).dirs,
            std::vector<fs::path>{"/only"});
}

TEST(Engine, RegistrationTellsTheOptionalCallbacks) {
  // callbacks() tells which optional callbacks were registered and methods() gives the function
  // pointers themselves. For a callback that is left out the flag is false and the pointer null,
  // while the outputs callback is there in both views.
  auto good = load("good_gain");
  EXPECT_TRUE(good->callbacks().checkParameters);
  EXPECT_TRUE(good->callbacks().start);
  auto bare = load("faulty_no_check");
  EXPECT_FALSE(bare->callbacks().checkParameters);
  EXPECT_FALSE(bare->callbacks().start);
  EXPECT_EQ(bare->methods().checkParameters, nullptr);
  EXPECT_NE(bare->methods().outputs, nullptr);
}

// The version note the wrapper leaves: this build's version, or another
// one, which loads and runs all the same.
TEST(Engine, ModuleTellsTheVersionItWasBuiltWith) {
  EXPECT_EQ(load("good_gain")->builtVersion(), PROJECT_VERSION_TEXT);
  auto other = load("other_version");
  EXPECT_EQ(other->builtVersion(), "0.0.1");
  // Running the sizes callback shows that the differing version is information and not a reason
  // for refusal; contrast the other-layout module in LoadRefusal, which does not load.
  Block block(other, {});
  block.initializeSizes();
  EXPECT_EQ(block.sizes().inputs.size(), 2u);
}

// ---- the command-line call --------------------------------------------------

TEST(Engine, CommandLineCallReturnsTheDeclaredSizes) {
  auto module = load("good_gain");
  // The fourth argument is the flag, where 0 asks for the sizes, and what follows it are the
  // block's parameters. The width of 3 is what comes back in the results below.
  mx::ArrayList args = scalars({0.0, 0.0, 0.0, 0.0, 3.0});  // t x u flag width
  // These are borrowed pointers. The arrays stay owned by args, which therefore has to outlive the
  // call.
  std::vector<const mxArray*> raw;
  for (auto& a : args) raw.push_back(a.get());
  mx::ArrayList out = module->call(4, raw, nullptr);
  ASSERT_EQ(out.size(), 4u);
  auto row = [](const mx::ArrayPtr& a) {
    return std::vector<double>(
        mxGetPr(a.get()), mxGetPr(a.get()) + mxGetNumberOfElements(a.get()));
  };
  // In the usual S-function sizes vector the third and fourth entries are the numbers of outputs
  // and inputs, here both 3 from the width parameter. The sixth marks direct feedthrough and the
  // seventh counts the sample times, which agrees with what DeclaredSizesAndSampleTime reads from
  // a Block.
  EXPECT_EQ(row(out[0]), (std::vector<double>{0, 0, 3, 3, 0, 1, 1}));
  EXPECT_EQ(row(out[1]), std::vector<double>{3});
  EXPECT_EQ(row(out[2]), std::vector<double>{3});
  EXPECT_EQ(row(out[3]), (std::vector<double>{3, 3, 1, 0, 0}));

}

// The module refuses every other use of the command line itself, starting
// its message with its name.
TEST(Engine, CommandLineCallRefusals) {
  struct Case {
    const char* what;
    int nlhs;
    std::vector<double> args;
    const char* message;
  };
  // The values stand in the order t, x, u, flag, parameters. So {0, 0, 0, 3, 3} asks for flag 3
  // with width 3, {0, 0, 0} ends before the flag, {0, 0, 0, 0} is a size request that lacks its
  // width, and {0, 0, 0, 0, -2} one with a width below the range. The "too many outputs" row is a
  // proper request except for its 5 outputs.
  const Case cases[] = {
      {"another request", 1, {0, 0, 0, 3, 3},
       "good_gain: only the size request (flag 0) is served from the command "
       "line"},
      {"too few arguments", 1, {0, 0, 0},
       "good_gain: a command-line call takes (t, x, u, flag, parameters...), "
       "but 3 argument(s) were given"},
      {"too many outputs", 5, {0, 0, 0, 0, 3},
       "good_gain: the size request returns at most 4 outputs"},
      {"parameter count", 1, {0, 0, 0, 0},
       "good_gain: expects 1 parameter(s), but 0 were given"},
      {"bad parameter", 1, {0, 0, 0, 0, -2},
       "good_gain: The width must be a whole number from 0 to 2147483647"},
  };
  auto module = load("good_gain");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // scalars() takes an initializer list and the row holds a vector, so the list starts empty and
    // is filled in the loop.
    mx::ArrayList args = scalars({});
    for (double v : c.args) args.emplace_back(mxCreateDoubleScalar(v));
    std::vector<const mxArray*> raw;
    for (auto& a : args) raw.push_back(a.get());
    Error e = thrown([&] { module->call(c.nlhs, raw, nullptr); });
    // A refusal raised by the module itself arrives as BlockStatus with the module's text
    // unchanged. The negative output count further down gives Usage instead, because there the
    // caller misused call().
    EXPECT_EQ(e.kind(), ErrorKind::BlockStatus);
    EXPECT_STREQ(e.what(), c.message);
  }
  EXPECT_EQ(thrown([&] { module->call(-1, {}, nullptr); }).kind(),
            ErrorKind::Usage);
}

// ---- sizes, order and counts ------------------------------------------------

struct CountCase {
  // The number of values is what counts here, not the values. It also names the test, so two rows
  // with the same count would collide.
  std::vector<double> params;
  const char* message;
};

void PrintTo(const CountCase& c, std::ostream* os) {
  *os << c.params.size() << " given";
}

class ParameterCount : public testing::TestWithParam<CountCase> {};

TEST_P(ParameterCount, ReportedWithBothCounts) {
  mx::ArrayList params;
  for (double v : GetParam().params)
    params.emplace_back(mxCreateDoubleScalar(v));
  // The constructor accepts a wrong number of parameters; the mismatch comes to light in
  // initializeSizes(), because the expected number is something the module declares there.
  Block block(load("good_gain"), std::move(params));
  Error e = thrown([&] { block.initializeSizes(); });
  EXPECT_EQ(e.kind(), ErrorKind::ParameterCount);
  EXPECT_STREQ(e.what(), GetParam().message);
  EXPECT_EQ(e.callback(), "mdlInitializeSizes");
  // The sizes stay readable after the failure, so a front end can report both counts without
  // taking the message apart.
  EXPECT_EQ(block.sizes().expectedParams, 1);
  EXPECT_EQ(block.sizes().givenParams,
            static_cast<int>(GetParam().params.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Engine, ParameterCount,
    testing::Values(
        CountCase{{}, "good_gain: expects 1 dialog parameter(s), 0 given"},
        CountCase{{2, 3}, "good_gain: expects 1 dialog parameter(s), 2 given"},
        CountCase{{2, 3, 4},
                  "good_gain: expects 1 dialog parameter(s), 3 given"}),
    [](const testing::TestParamInfo<CountCase>& p) {
      return "Given" + std::to_string(p.param.params.size());
    });

TEST(Engine, DeclaredSizesAndSampleTime) {
  // With width 5 the ports and RWork follow the parameter, while the IWork length of 3 and the
  // PWork length of 1 do not depend on it.
  Block block(load("good_gain"), scalars({5}));
  block.initializeSizes();
  block.initializeSampleTimes();
  const auto& s = block.sizes();
  ASSERT_EQ(s.inputs.size(), 1u);
  ASSERT_EQ(s.outputs.size(), 1u);
  EXPECT_EQ(s.inputs[0].width, 5);
  EXPECT_TRUE(s.inputs[0].directFeedThrough);
  EXPECT_EQ(s.outputs[0].width, 5);
  EXPECT_EQ(s.numRWork, 5);
  EXPECT_EQ(s.numIWork, 3);
  EXPECT_EQ(s.numPWork, 1);
  EXPECT_EQ(s.numSampleTimes, 1);
  // In S-functions a sample time of -1 means that the block inherits its rate from its
  // surroundings; it is not an error value.
  EXPECT_EQ(s.sampleTime, -1.0);
  EXPECT_EQ(s.offsetTime, 0.0);
}

TEST(Engine, SizesMessageIsUnchangedAndStopsTheRun) {
  // One parameter is the right count, so the count check passes and the module's own test of the
  // value is what fails.
  Block block(load("good_gain"), scalars({-1}));
  Error e = thrown([&] { block.initializeSizes(); });
  EXPECT_EQ(e.kind(), ErrorKind::BlockStatus);
  // The text is the module's own, without the "good_gain: " that the same complaint carries in a
  // command-line call. The block's name is available separately through block().
  EXPECT_STREQ(
      e.what(),
      "The width must be a whole number from 0 to 2147483647");
  EXPECT_EQ(e.block(), "good_gain");
  // Neither start nor outputs may follow.
  for (auto call :
       {std::function<void()>([&] { block.initializeSampleTimes(); }),
        std::function<void()>([&] { block.start(); }),
        std::function<void()>([&] { block.outputs(); })}) {
    // The later steps are refused as misuse by the caller, and the message names the callback that
    // failed first, so the original cause is not lost.
    Error after = thrown(call);
    EXPECT_EQ(after.kind(), ErrorKind::Usage);
    EXPECT_NE(
        std::string(after.what()).find("mdlInitializeSizes reported an error"),
        std::string::npos)
        << after.what();
  }
  EXPECT_NO_THROW(block.terminate());  // never started: nothing to do
}

TEST(Engine, NegativeWidthIsAProtocolFault) {
  Block block(load("faulty_negative_width"), {});
  Error e = thrown([&] { block.initializeSizes(); });
  EXPECT_EQ(e.kind(), ErrorKind::Protocol);
  // The engine words this message, so it names module, callback and the SimStruct function
  // concerned. Texts that a module reports itself come through bare.
  EXPECT_STREQ(e.what(),
               "faulty_negative_width: mdlInitializeSizes: "
               "ssSetOutputPortWidth: negative width");
  EXPECT_EQ(thrown([&] { block.start(); }).kind(), ErrorKind::Usage);
}

TEST(Engine, CallbacksOutOfOrderAreRefused) {
  struct Case {
    const char* what;
    std::function<void(Block&)> before;
    std::function<void(Block&)> call;
    const char* mentions;
  };
  // In each row the first function brings a new block to some state and the second makes the one
  // call that this state does not allow. Port numbers count from 0, so output(1) already lies
  // outside a block with one output.
  const Case cases[] = {
      {"outputs before start", [](Block& b) { b.initializeSizes(); },
       [](Block& b) { b.outputs(); }, "mdlOutputs must follow mdlStart"},
      {"start before sample times", [](Block& b) { b.initializeSizes(); },
       [](Block& b) { b.start(); },
       "mdlStart must follow mdlInitializeSampleTimes"},
      {"sizes twice", [](Block& b) { b.initializeSizes(); },
       [](Block& b) { b.initializeSizes(); }, "mdlInitializeSizes must follow"},
      {"outputs after terminate",
       [](Block& b) {
         b.initialize();
         b.terminate();
       },
       [](Block& b) { b.outputs(); }, "after mdlTerminate"},
      {"terminate twice",
       [](Block& b) {
         b.initialize();
         b.terminate();
       },
       [](Block& b) { b.terminate(); }, "already ran"},
      {"parameter check before sizes", [](Block&) {},
       [](Block& b) { b.checkParameters(scalars({1})); },
       "mdlCheckParameters must follow mdlInitializeSizes"},
      {"input before start", [](Block&) {},
       [](Block& b) { b.setInput(0, std::vector<double>{1.0}); },
       "exist from start()"},
      {"no such port", [](Block& b) { b.initialize(); },
       [](Block& b) { b.output(1); }, "no output port 1 (the block has 1)"},
      {"wrong input length", [](Block& b) { b.initialize(); },
       [](Block& b) {
         b.setInput(0, std::vector<double>{1.0, 2.0});
       },
       "takes 1 value(s), 2 given"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case gets a block of its own, since the state left by one case would decide what the
    // next is allowed to do. Width 1 makes the two-value setInput() wrong by its length alone.
    Block block(load("good_gain"), scalars({1}));
    c.before(block);
    Error e = thrown([&] { c.call(block); });
    EXPECT_EQ(e.kind(), ErrorKind::Usage);
    EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos)
        << e.what();
  }
}

// ---- the buffers a block starts with ----------------------------------------

TEST(Engine, BuffersBeforeTheFirstOutputCall) {
  // It must be const with a literal value: {n} then converts to double as a constant expression,
  // while a plain int variable would be a narrowing error in the braces.
  const int n = 6;
  Block block(load("good_gain"), scalars({n}));
  block.initialize();
  // mdlStart saw every RWork element NaN, and RWork is still so.
  ASSERT_EQ(block.iwork().size(), 3u);
  // The sound block records in IWork what it met in mdlStart: its width in element 0 and the
  // number of NaN elements of RWork in element 1. Element 2 it leaves alone, so the engine's fill
  // value must still stand there.
  EXPECT_EQ(block.iwork()[0], n);
  EXPECT_EQ(block.iwork()[1], n);
  EXPECT_EQ(block.iwork()[2], sfengine::kIWorkFill);
  ASSERT_EQ(block.rwork().size(), static_cast<std::size_t>(n));
  // Tested with isnan because NaN compares unequal to everything, itself included.
  for (double r : block.rwork()) EXPECT_TRUE(std::isnan(r));
  // Outputs start at +0.0 (not -0.0), inputs at 0.0.
  for (double y : block.output(0)) EXPECT_EQ(bits(y), bits(+0.0));
  for (double u : block.input(0)) EXPECT_EQ(bits(u), bits(0.0));
  EXPECT_EQ(static_cast<void**>(ssGetPWork(block.simstruct()))[0], nullptr);
}

TEST(Engine, ZeroWidthsAreServed) {
  // RWork is as long as the width, so this one parameter empties the input, the output and RWork
  // together.
  Block block(load("good_gain"), scalars({0}));
  block.initialize();
  block.setInput(0, {});
  block.outputs();
  EXPECT_TRUE(block.output(0).empty());
  EXPECT_TRUE(block.rwork().empty());
  // Even with no elements the signal pointer must not be null, so a module that tests the pointer
  // does not take an empty port for a missing one.
  EXPECT_NE(ssGetOutputPortRealSignal(block.simstruct(), 0), nullptr);
}

struct AllocationCase {
  const char* label;
  // A double because it is passed on as the dialog parameter, which is a double scalar; 2147483647
  // is represented exactly.
  double width;
  std::size_t maxBytes;
  const char* message;
};

void PrintTo(const AllocationCase& c, std::ostream* os) { *os << c.label; }

class Allocation : public testing::TestWithParam<AllocationCase> {};

TEST_P(Allocation, TooLargeGivesAClearError) {
  BlockOptions options;
  options.maxBufferBytes = GetParam().maxBytes;
  Block block(load("good_gain"), scalars({GetParam().width}), options);
  // The sizes and sample times must go through even for the largest width. Memory is claimed in
  // start(), so that is where the limit applies.
  block.initializeSizes();
  block.initializeSampleTimes();
  Error e = thrown([&] { block.start(); });
  EXPECT_EQ(e.kind(), ErrorKind::Allocation);
  EXPECT_STREQ(e.what(), GetParam().message);
  EXPECT_EQ(thrown([&] { block.outputs(); }).kind(), ErrorKind::Usage);
}

// For width 1000 the 49172 bytes add up as follows. Input values, output and RWork take 8 * (1000
// + 32) = 8256 bytes each, the 32 being guards. The input's pointers, copy and slot indices take
// 24 * 1000 = 24000, IWork 4 * (3 + 32) = 140 and PWork 8 * (1 + 32) = 264. The largest width
// gives 48 * 2147483647 + 1172 = 103079216228, far beyond 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Engine, Allocation,
    testing::Values(
        // The message counts every buffer as the engine allocates it, with
        // its guards: the input 32 bytes an element, the others 8 (IWork 4).
        AllocationCase{
            "LargestWidth", 2147483647, std::size_t{1} << 32,
            "cannot allocate the buffers of good_gain: they would take 103079216228 bytes, over "
            "the engine's limit of 4294967296 bytes per block (input port 0: 2147483647 elements "
            "at 32 bytes, output port 0: 2147483647 elements at 8 bytes, RWork: 2147483647 "
            "elements at 8 bytes, IWork: 3 elements at 4 bytes, PWork: 1 element at 8 bytes"
            "; an input element holds its value, its pointer, the copy it is checked against and its slot index)"},
        AllocationCase{
            "SmallAllowance", 1000, 4096,
            "cannot allocate the buffers of good_gain: they would take 49172 bytes, over the "
            "engine's limit of 4096 bytes per block (input port 0: 1000 elements at 32 bytes, "
            "output port 0: 1000 elements at 8 bytes, RWork: 1000 elements at 8 bytes, IWork: 3 "
            "elements at 4 bytes, PWork: 1 element at 8 bytes; an input element holds its value, its pointer, the copy it is checked against and its slot index)"},
        // The ports (8 KB each with their guards, the input also 24 KB of
        // pointers and bookkeeping) fit, RWork no longer does: the total
        // is what is refused.
        AllocationCase{
            "RWorkOverTheAllowance", 1000, 45000,
            "cannot allocate the buffers of good_gain: they would take 49172 bytes, over the "
            "engine's limit of 45000 bytes per block (input port 0: 1000 elements at 32 bytes, "
            "output port 0: 1000 elements at 8 bytes, RWork: 1000 elements at 8 bytes, IWork: 3 "
            "elements at 4 bytes, PWork: 1 element at 8 bytes; an input element holds its value, its pointer, the copy it is checked against and its slot index)"}));

// The bytes a run takes, as the sizes give them before start, are exactly
// what the allowance is checked against.
TEST(Engine, BufferBytesAreWhatTheAllowanceCounts) {
  // Scattering doubles the input's value slots, which adds 1000 * 8 = 8000 bytes: 49172 becomes
  // 57172. The pointers, the copy and the slot indices still count one entry per element.
  for (const bool scatter : {false, true}) {
    SCOPED_TRACE(scatter ? "scattered" : "contiguous");
    // The input holds 1000 slots (2000 scattered) and 16 guards a side.
    const std::size_t bytes = scatter ? 57172 : 49172;
    // Both sides of the limit are tried: an allowance equal to the need is enough, and one byte
    // less is refused.
    for (const std::size_t allowance : {bytes, bytes - 1}) {
      BlockOptions options;
      options.maxBufferBytes = allowance;
      options.scatterInputs = scatter;
      Block block(load("good_gain"), scalars({1000}), options);
      block.initializeSizes();
      block.initializeSampleTimes();
      EXPECT_EQ(block.bufferBytes(), bytes);
      if (allowance == bytes) {
        block.start();
      } else {
        EXPECT_EQ(thrown([&] { block.start(); }).kind(), ErrorKind::Allocation);
      }
    }
  }
}

// ---- the checking engine ----------------------------------------------------

struct GuardCase {
  const char* module;
  // Chooses how the input elements are laid out, next to each other or with slots between them.
  // Some modules appear once with each setting.
  bool scatter;
  ErrorKind kind;
  const char* callback;
  const char* message;
};

void PrintTo(const GuardCase& c, std::ostream* os) { *os << c.module; }

class Guard : public testing::TestWithParam<GuardCase> {};

// Each faulty module is caught in the callback that did the damage, with
// the buffer and the index; the engine repairs its buffers, stops the
// block, and still lets it terminate.
TEST_P(Guard, Catches) {
  const GuardCase& c = GetParam();
  BlockOptions options;
  options.scatterInputs = c.scatter;
  Block block(load(c.module), {}, options);
  // The whole run is one function because the fault may show in mdlStart as well as in mdlOutputs.
  // For a fault in mdlStart, initialize() throws and the lines after it are not reached.
  Error e = thrown([&] {
    block.initialize();
    block.setInput(0, std::vector<double>{1, 2, 3, 4});
    block.setInput(1, std::vector<double>{10, 20, 30, 40});
    block.outputs();
  });
  EXPECT_EQ(e.kind(), c.kind);
  EXPECT_STREQ(e.what(), c.message);
  EXPECT_EQ(e.callback(), c.callback);
  EXPECT_EQ(e.block(), c.module);
  // After a detected fault the block accepts no further output call; the refusal is of kind Usage
  // and not a repetition of the first error.
  EXPECT_EQ(thrown([&] { block.outputs(); }).kind(), ErrorKind::Usage);
  // A block that failed in mdlStart was never given these inputs, so there is nothing to compare.
  if (std::string(c.callback) != "mdlStart") {
    // The inputs are as the engine wrote them again.
    EXPECT_EQ(block.input(0), (std::vector<double>{1, 2, 3, 4}));
    EXPECT_EQ(block.input(1), (std::vector<double>{10, 20, 30, 40}));
  }
  EXPECT_NO_THROW(block.terminate());
}

// The layout decides how an input fault is described. An overrun of contiguous input hits the
// guard at element 4, but with scattered input the same write lands in a spare slot behind element
// 3. A write to an element proper is traced back to its index in both layouts, so the two
// faulty_input_write rows share one message. In the BlockStatus rows the text is the module's own
// and has no prefix.
INSTANTIATE_TEST_SUITE_P(
    Engine, Guard,
    testing::Values(
        GuardCase{"faulty_output_overrun", false, ErrorKind::GuardViolation,
                  "mdlOutputs",
                  "faulty_output_overrun: mdlOutputs wrote past the end of "
                  "output port 0 "
                  "(element 4 of width 4)"},
        GuardCase{
            "faulty_rwork_underrun", false, ErrorKind::GuardViolation,
            "mdlOutputs",
            "faulty_rwork_underrun: mdlOutputs wrote before the start of RWork "
            "(element -1 of length 4)"},
        GuardCase{"faulty_iwork_overrun", false, ErrorKind::GuardViolation,
                  "mdlStart",
                  "faulty_iwork_overrun: mdlStart wrote past the end of IWork "
                  "(element 4 of length 4)"},
        GuardCase{
            "faulty_input_write", false, ErrorKind::GuardViolation,
            "mdlOutputs",
            "faulty_input_write: mdlOutputs wrote to input port 1, element 2"},
        GuardCase{
            "faulty_input_write", true, ErrorKind::GuardViolation, "mdlOutputs",
            "faulty_input_write: mdlOutputs wrote to input port 1, element 2"},
        GuardCase{"faulty_input_overrun", false, ErrorKind::GuardViolation,
                  "mdlOutputs",
                  "faulty_input_overrun: mdlOutputs wrote past the end of "
                  "input port 0 "
                  "(element 4 of width 4)"},
        GuardCase{"faulty_input_overrun", true, ErrorKind::GuardViolation,
                  "mdlOutputs",
                  "faulty_input_overrun: mdlOutputs wrote to input port 0 "
                  "between its "
                  "scattered elements (in the slot after element 3)"},
        GuardCase{"faulty_moved_pointer", false, ErrorKind::GuardViolation,
                  "mdlOutputs",
                  "faulty_moved_pointer: mdlOutputs changed the signal pointer "
                  "of output "
                  "port 0"},
        GuardCase{"faulty_resized_output", false, ErrorKind::Protocol,
                  "mdlOutputs",
                  "faulty_resized_output: mdlOutputs changed the declared "
                  "sizes (output port "
                  "0 width 4 -> 5)"},
        GuardCase{"faulty_error_outputs", false, ErrorKind::BlockStatus,
                  "mdlOutputs",
                  "Cannot compute this step"},
        GuardCase{"faulty_error_start", false, ErrorKind::BlockStatus,
                  "mdlStart", "Cannot start"},
        GuardCase{"faulty_raises", false, ErrorKind::BlockStatus, "mdlOutputs",
                  "Gave up in mdlOutputs"}),
    [](const testing::TestParamInfo<GuardCase>& p) {
      // A module can be listed with both layouts, so the suffix is needed to keep the test names
      // unique.
      return std::string(p.param.module) +
             (p.param.scatter ? "_scattered" : "");
    });

// Every buffer handed through one SimStruct pointer is checked alike: its
// guards, its pointer and its declared length. Each row disturbs one of
// them between two output calls of the sound block (width 4: RWork 4,
// IWork 3, PWork 1), as a faulty callback would; the check after the next
// call reports it, and the engine puts the SimStruct back.
struct TamperCase {
  const char* name;
  // A plain function pointer, so the lambdas in the table cannot capture anything; what they
  // disturb they must reach through S.
  void (*tamper)(SimStruct* S);
  ErrorKind kind;
  const char* message;
};

void PrintTo(const TamperCase& c, std::ostream* os) { *os << c.name; }

class Tamper : public testing::TestWithParam<TamperCase> {};

TEST_P(Tamper, CaughtAndRepaired) {
  const TamperCase& c = GetParam();
  Block block(load("good_gain"), scalars({4}));
  block.initialize();
  // A first undisturbed call shows that the block runs without complaint, so the error from the
  // second call stems from the tampering.
  block.outputs();
  SimStruct* S = block.simstruct();
  c.tamper(S);
  Error e = thrown([&] { block.outputs(); });
  EXPECT_EQ(e.kind(), c.kind);
  // The common opening is added here, which is why the messages in the table begin with the verb.
  EXPECT_EQ(std::string(e.what()), std::string("good_gain: mdlOutputs ") + c.message);
  // All the fields are checked in each row, not only the disturbed one, so a repair that set a
  // neighbouring field wrong would show as well.
  EXPECT_EQ(S->numInputPorts, 1);
  EXPECT_EQ(S->numOutputPorts, 1);
  EXPECT_EQ(S->inputPorts[0].width, 4);
  EXPECT_EQ(S->outputPorts[0].width, 4);
  EXPECT_EQ(S->numRWork, 4);
  EXPECT_EQ(S->numIWork, 3);
  EXPECT_EQ(S->numPWork, 1);
  // The block's own views give the true buffer addresses. Comparing with them proves that the
  // pointer was put back to the original buffer and not to some other one.
  EXPECT_EQ(S->rwork, block.rwork().data());
  EXPECT_EQ(S->iwork, block.iwork().data());
  EXPECT_EQ(S->outputPorts[0].signal, block.output(0).data());
  EXPECT_NO_THROW(block.terminate());
}

// Indices count from the start of the buffer as the module sees it: -2 is the second guard before
// it, and an index equal to the length is the first guard behind it. With 16 guards a side these
// writes stay inside the engine's own memory. In the size rows the arrow runs from the declared
// value to the one found.
INSTANTIATE_TEST_SUITE_P(
    Engine, Tamper,
    testing::Values(
        TamperCase{"output_guard_before", [](SimStruct* S) { S->outputPorts[0].signal[-2] = 1.0; },
                   ErrorKind::GuardViolation,
                   "wrote before the start of output port 0 (element -2 of width 4)"},
        TamperCase{"rwork_guard_after", [](SimStruct* S) { S->rwork[4] = 1.0; },
                   ErrorKind::GuardViolation,
                   "wrote past the end of RWork (element 4 of length 4)"},
        TamperCase{"iwork_guard_before", [](SimStruct* S) { S->iwork[-1] = 7; },
                   ErrorKind::GuardViolation,
                   "wrote before the start of IWork (element -1 of length 3)"},
        TamperCase{"pwork_guard_after", [](SimStruct* S) { S->pwork[1] = S; },
                   ErrorKind::GuardViolation,
                   "wrote past the end of PWork (element 1 of length 1)"},
        // The next call writes its four outputs into RWork, which is as long.
        TamperCase{"output_pointer", [](SimStruct* S) { S->outputPorts[0].signal = S->rwork; },
                   ErrorKind::GuardViolation, "changed the signal pointer of output port 0"},
        TamperCase{"rwork_pointer", [](SimStruct* S) { S->rwork += 1; },
                   ErrorKind::GuardViolation, "changed the RWork pointer"},
        TamperCase{"pwork_pointer", [](SimStruct* S) { S->pwork = nullptr; },
                   ErrorKind::GuardViolation, "changed the PWork pointer"},
        TamperCase{"input_width", [](SimStruct* S) { S->inputPorts[0].width = 3; },
                   ErrorKind::Protocol, "changed the declared sizes (input port 0 width 4 -> 3)"},
        TamperCase{"output_ports", [](SimStruct* S) { S->numOutputPorts = 2; },
                   ErrorKind::Protocol, "changed the declared sizes (output ports 1 -> 2)"},
        TamperCase{"rwork_length", [](SimStruct* S) { S->numRWork = 5; },
                   ErrorKind::Protocol, "changed the declared sizes (RWork length 4 -> 5)"},
        TamperCase{"iwork_length", [](SimStruct* S) { S->numIWork = 0; },
                   ErrorKind::Protocol, "changed the declared sizes (IWork length 3 -> 0)"},
        TamperCase{"pwork_length", [](SimStruct* S) { S->numPWork = 2; },
                   ErrorKind::Protocol, "changed the declared sizes (PWork length 1 -> 2)"}),
    [](const testing::TestParamInfo<TamperCase>& p) { return std::string(p.param.name); });

TEST(Engine, BlockMessageIsPrefixedOnlyForTheUser) {
  Block block(load("faulty_error_outputs"), {});
  block.initialize();
  Error e = thrown([&] { block.outputs(); });
  EXPECT_STREQ(e.what(), "Cannot compute this step");
  // The path tells a user which block in the model failed. It leaves what() as the module wrote it
  // and goes into userMessage(); with no path set, the module's name takes its place, as the
  // re-check of faulty_no_check shows.
  BlockOptions named;
  named.path = "model/Product";
  Block inModel(load("faulty_error_outputs"), {}, named);
  inModel.initialize();
  Error m = thrown([&] { inModel.outputs(); });
  EXPECT_STREQ(m.what(), "Cannot compute this step");
  EXPECT_EQ(m.userMessage(),
            "model/Product: Cannot compute this step");
}

TEST(Engine, ScatteredInputsCatchAContiguousReader) {
  // The second input is held at zero, so that the contiguous run can be compared with u0 alone.
  const std::vector<double> u0{1, 2, 3, 4}, u1{0, 0, 0, 0};
  for (bool scatter : {false, true}) {
    SCOPED_TRACE(scatter ? "scattered" : "contiguous");
    BlockOptions options;
    options.scatterInputs = scatter;
    Block block(load("faulty_contiguous_input"), {}, options);
    block.initialize();
    block.setInput(0, u0);
    block.setInput(1, u1);
    block.outputs();
    std::vector<double> y(block.output(0).begin(), block.output(0).end());
    // Contiguous storage hides the fault, as walking on from the first element happens to meet the
    // right values. With scattered storage the step from element 0 to element 1 already ends in a
    // foreign slot, so y[1] cannot be 2. Element 0 would not tell, because its pointer is right in
    // either layout.
    if (scatter)
      EXPECT_NE(bits(y[1]), bits(u0[1]))
          << "the reader walked into a neighbour's slot";
    else
      EXPECT_EQ(y, u0);
  }
}

TEST(Engine, ScatteredPointersAreDistinctAndSeeded) {
  // Builds a block with the given seed, checks that it computes correctly, and returns where its
  // input elements lie.
  auto layout = [](std::uint64_t seed) {
    BlockOptions options;
    options.scatterInputs = true;
    options.scatterSeed = seed;
    Block block(load("good_gain"), scalars({16}), options);
    block.initialize();
    InputRealPtrsType p = ssGetInputPortRealSignalPtrs(block.simstruct(), 0);
    std::vector<std::ptrdiff_t> offsets;
    // Offsets relative to element 0 are returned instead of addresses, so layouts of blocks
    // allocated at different places can be compared.
    for (int i = 0; i < 16; ++i) offsets.push_back(p[i] - p[0]);
    // A sound block still computes the right thing.
    std::vector<double> u(16);
    // The values run from -7.5 to 7.5 and are all different, so an element read from the wrong
    // slot changes the result. Doubling them is exact, which permits the plain equality below.
    for (int i = 0; i < 16; ++i) u[i] = i - 7.5;
    block.setInput(0, u);
    EXPECT_EQ(block.input(0), u);
    block.outputs();
    for (int i = 0; i < 16; ++i) EXPECT_EQ(block.output(0)[i], 2.0 * u[i]);
    return offsets;
  };
  for (std::uint64_t seed : {1u, 2u, 12345u}) {
    SCOPED_TRACE(seed);
    auto offsets = layout(seed);
    EXPECT_EQ(std::set<std::ptrdiff_t>(offsets.begin(), offsets.end()).size(),
              16u);
    // No element may directly follow its predecessor, or a module that reads contiguously would
    // pick up a right value at that step.
    for (std::size_t i = 1; i < offsets.size(); ++i)
      EXPECT_NE(offsets[i], offsets[i - 1] + 1)
          << "elements " << i - 1 << " and " << i;
    EXPECT_EQ(layout(seed), offsets) << "same seed, same layout";
  }
  EXPECT_NE(layout(1), layout(2));
}

// ---- parameter re-check during a run ----------------------------------------

TEST(Engine, ParameterRecheckDuringARunKeepsTheDimensions) {
  Block block(load("good_gain"), scalars({3}));
  block.initialize();
  block.setInput(0, std::vector<double>{1, 2, 3});
  block.outputs();

  // Fetches the parameter through the SimStruct at each use, since an accepted check replaces the
  // current parameters and a pointer kept from before would be out of date.
  auto currentWidth = [&] {
    return mxGetPr(ssGetSFcnParam(block.simstruct(), 0))[0];
  };
  // A width of 5 is a valid value even though the running block was sized for 3; the check judges
  // the parameter and does not resize anything.
  block.checkParameters(scalars({5}));
  EXPECT_EQ(currentWidth(), 5.0);  // accepted: the new parameters are current

  Error rejected = thrown([&] { block.checkParameters(scalars({2.5})); });
  EXPECT_EQ(rejected.kind(), ErrorKind::BlockStatus);
  EXPECT_STREQ(
      rejected.what(),
      "The width must be a whole number from 0 to 2147483647");
  EXPECT_EQ(currentWidth(), 5.0);  // rejected: the accepted ones stay

  // A wrong count is a kind of error of its own, worded by the engine like the one from
  // initializeSizes(), and it too leaves the block able to run.
  Error count = thrown([&] { block.checkParameters(scalars({1, 2})); });
  EXPECT_EQ(count.kind(), ErrorKind::ParameterCount);
  EXPECT_STREQ(count.what(),
               "good_gain: expects 1 dialog parameter(s), 2 given");

  // The running block still has width 3 and computes from IWork.
  EXPECT_EQ(block.sizes().inputs[0].width, 3);
  // Three values are still the right length after the width parameter became 5, and the doubled
  // results 8, 10, 12 show that the accepted parameter did not disturb the run.
  block.setInput(0, std::vector<double>{4, 5, 6});
  block.outputs();
  EXPECT_EQ(std::vector<double>(block.output(0).begin(), block.output(0).end()),
            (std::vector<double>{8, 10, 12}));
  EXPECT_EQ(block.iwork()[0], 3);
}

TEST(Engine, RecheckOfABlockWithoutTheCallbackIsUnexpected) {
  Block block(load("faulty_no_check"), {});
  block.initialize();
  Error e = thrown([&] { block.checkParameters({}); });
  // The missing callback is reported as a kind of its own, unlike a guard or protocol fault, which
  // would stop the block.
  EXPECT_EQ(e.kind(), ErrorKind::MissingCallback);
  EXPECT_STREQ(e.what(), "Unexpected call to mdlCheckParameters");
  EXPECT_EQ(e.userMessage(),
            "faulty_no_check: Unexpected call to mdlCheckParameters");
  // The block runs on.
  block.setInput(0, std::vector<double>{1, 2, 3, 4});
  block.outputs();
  // The second input was not set and still has its starting value 0.0, so element 3 of the output
  // is the 4 from the first input.
  EXPECT_EQ(block.output(0)[3], 4.0);
}

// ---- messages and independence ----------------------------------------------

TEST(Engine, PrintingGoesToTheBlocksMessageStream) {
  // Declared before the block because the options hold just a pointer to it, so the stream has to
  // live as long as the block may print.
  std::ostringstream messages;
  BlockOptions options;
  options.messages = &messages;
  Block block(load("faulty_prints"), {}, options);
  block.initialize();
  block.outputs();
  block.outputs();
  EXPECT_EQ(messages.str(),
            "faulty_prints: start\nfaulty_prints: output call "
            "1\nfaulty_prints: output call 2\n");

  // Without a stream of its own, standard error.
  Block quiet(load("faulty_prints"), {});
  // Capturing begins before initialize(), as the start message is printed from mdlStart.
  testing::internal::CaptureStderr();
  quiet.initialize();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "faulty_prints: start\n");
}

TEST(Engine, InstancesShareNothing) {
  auto module = load("good_gain");
  Block narrow(module, scalars({2}));
  Block wide(module, scalars({5}));
  narrow.initialize();
  wide.initialize();
  narrow.setInput(0, std::vector<double>{1, 2});
  wide.setInput(0, std::vector<double>{-1, -2, -3, -4, -5});
  // The two blocks take turns, so a width, buffer or parameter kept in the module instead of the
  // instance would show up in the other one's results.
  for (int step = 0; step < 3; ++step) {
    wide.outputs();
    narrow.outputs();
  }
  EXPECT_EQ(
      std::vector<double>(narrow.output(0).begin(), narrow.output(0).end()),
      (std::vector<double>{2, 4}));
  EXPECT_EQ(std::vector<double>(wide.output(0).begin(), wide.output(0).end()),
            (std::vector<double>{-2, -4, -6, -8, -10}));
  EXPECT_EQ(narrow.iwork()[0], 2);
  EXPECT_EQ(wide.iwork()[0], 5);
  // An error in one leaves the other running.
  EXPECT_THROW(narrow.checkParameters(scalars({-3})), Error);
  wide.outputs();
  EXPECT_EQ(wide.output(0)[4], -10.0);
}

TEST(Engine, BlocksOnSeparateThreadsKeepTheirOwnMessages) {
  auto module = load("faulty_prints");
  const int steps = 200;
  // One stream per thread, written without a lock; a message sent to the wrong block's stream
  // would garble the text checked below.
  std::ostringstream streams[2];
  std::vector<double> last(2);
  auto run = [&](int k) {
    BlockOptions options;
    options.messages = &streams[k];
    Block block(module, {}, options);
    block.initialize();
    // Feeds the thread's number in as the first input, so the output tells which block computed
    // it: 0 for the first thread and 1 for the second.
    block.setInput(0, std::vector<double>{double(k), 0, 0, 0});
    for (int s = 0; s < steps; ++s) block.outputs();
    // The threads write to different elements of a vector whose size is already fixed, so this
    // needs no lock.
    last[static_cast<std::size_t>(k)] = block.output(0)[0];
  };
  std::thread a(run, 0), b(run, 1);
  // Both joins must come before the streams and results are read, and before the locals that run
  // refers to go out of scope.
  a.join();
  b.join();
  for (int k = 0; k < 2; ++k) {
    const std::string text = streams[k].str();
    // rfind with position 0 can match only at the start of the text, so this tests for a prefix.
    EXPECT_EQ(text.rfind("faulty_prints: start\n", 0), 0u);
    // Each block has to count its own calls up to exactly 200. A counter shared through the module
    // would go on towards 400, so "output call 201" would turn up in one of the streams.
    EXPECT_NE(text.find("output call 200\n"), std::string::npos);
    EXPECT_EQ(text.find("output call 201"), std::string::npos);
    EXPECT_EQ(last[static_cast<std::size_t>(k)], double(k));
  }
}

}  // namespace
