// Runs the sfhost binary and checks its exit code, standard output and
// standard error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <thread>
#include <sstream>
#include <string>
#include <vector>

#include "test_files.hpp"

namespace fs = std::filesystem;

namespace {

// What one run left behind. The code stays -1 when the shell did not exit normally, and `out` or
// `err` is empty when the arguments sent that stream elsewhere.
struct Result {
  int code = -1;
  std::string out, err;
};

using sfhost_test::checksum;
using sfhost_test::shellQuote;
using sfhost_test::slurp;

// Gives each test a scratch directory and a way to run the binary in a shell. SetUp also removes
// LUM_MODULE_PATH from the environment, so a value set by whoever starts the tests cannot change
// which modules are found; a test that wants it passes it to run().
class Cli : public ::testing::Test {
 protected:
  void SetUp() override {
    // A parameterised test's name ("Exits/label") is one folder, not two,
    // so that TearDown leaves nothing behind.
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '_');
    // The process id together with the test name keeps test processes that run at the same time
    // apart.
    dir_ = fs::temp_directory_path() / ("sfhost_cli_" + std::to_string(::getpid()) + "_" + name);
    // A directory may be left from a killed process that had the same id, so it is cleared before
    // it is made.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    ::unsetenv("LUM_MODULE_PATH");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Writes `content` byte for byte and returns the path. The stream is a temporary that closes at
  // the end of its statement, so the text is on disk before sfhost is started. An existing file of
  // that name is replaced.
  fs::path file(const std::string& name, const std::string& content) const {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }

  // Builds one shell command line, runs it to its end and collects the results. `env` is put in
  // front unquoted, so it may be an assignment, a wrapper such as "timeout 60", a complete command
  // ending in ';', or the first half of a pipeline ending in '|'. The arguments are quoted one by
  // one, apart from the redirection words.
  Result run(const std::vector<std::string>& args, const std::string& env = "") const {
    std::string cmd = env + " " + shellQuote(SFHOST_BINARY);
    // A "<" word redirects standard input from the word after it, a ">"
    // or ">>" word standard output to the word after it; ">&-" closes
    // standard output, "2>&-" standard error.
    bool ownStdout = false, ownStderr = false;
    for (const auto& a : args) {
      // The operator alone goes in bare; the file name after it is the next word and is quoted
      // like an ordinary argument. {"<", "a b"} becomes < 'a b'.
      if (a == "<" || a == ">" || a == ">>") {
        cmd += " " + a;
        ownStdout = ownStdout || a != "<";
      } else if (a == ">&-" || a == "2>&-" || a == "<&-") {
        // Quoted, this word would reach sfhost as an argument in place of closing the stream.
        cmd += " " + a;
        ownStdout = ownStdout || a == ">&-";
        ownStderr = ownStderr || a == "2>&-";
      } else {
        cmd += " " + shellQuote(a);
      }
    }
    // A second redirection of the same stream would override the test's own, so the default is
    // added just where the test gave none.
    if (!ownStdout) cmd += " >" + shellQuote((dir_ / "stdout").string());
    if (!ownStderr) cmd += " 2>" + shellQuote((dir_ / "stderr").string());
    // Both files are emptied first. When a test redirects a stream itself, the shell does not
    // touch the default file, and the text of an earlier run in the same test would be read as
    // this one's.
    std::ofstream(dir_ / "stdout", std::ios::trunc).close();
    std::ofstream(dir_ / "stderr", std::ios::trunc).close();
    const int status = std::system(cmd.c_str());
    Result r;
    // A death by signal shows up as -1 or as the shell's 128 plus the signal number. Neither can
    // be mistaken for the exit codes 0, 1 and 2 that the tests expect of sfhost.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = slurp(dir_ / "stdout");
    r.err = slurp(dir_ / "stderr");
    return r;
  }

  fs::path dir_;
};

// X = [1 3 5; 2 4 6], Y = [1 1; 0 0; 0 1]: Z = [1 6; 2 8].
const std::vector<std::string> kProductRun = {
    "run", "lumprod", "[2 3 2]", "--const", "0=[1 2 3 4 5 6]", "--const", "1=[1 0 0 1 0 1]"};

// Matrices are given and printed column by column, so Z = [1 6; 2 8] appears as 1 2 6 8. Without
// --steps there is one row, at time 0; three steps of 0.5 give the times 0, 0.5 and 1. A name from
// --output-names replaces the whole heading, so the "[2x2]" disappears with it.
TEST_F(Cli, RunsTheProductWithConstantInputs) {
  Result r = run(kProductRun);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "time,Z[2x2]\n0,1 2 6 8\n");
  EXPECT_EQ(r.err, "");

  std::vector<std::string> steps = kProductRun;
  for (const char* a : {"--steps", "3", "--step-size", "0.5", "--output-names", "Z", "--scatter"})
    steps.push_back(a);
  r = run(steps);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "time,Z\n0,1 2 6 8\n0.5,1 2 6 8\n1,1 2 6 8\n");
}

TEST_F(Cli, RunsTheProductOverASignalFile) {
  // The middle row mixes the accepted spellings: a hexadecimal 0x1p-1 for 0.5, a negative zero and
  // Inf. Its first row of Z is 0.5 * -1 + 0 * -0 = -0.5 and 0.5 * Inf + 0 * 1 = Inf.
  const fs::path in = file("in.csv",
                           "time,X,Y\n"
                           "0,1 2 3 4,1 0 0 1\n"
                           "0.1,0x1p-1 0 0 2,-1 -0 Inf 1\n"
                           "0.2,0 0 0 0,1 1 1 1\n");
  const fs::path out = dir_ / "out.csv";
  // The empty string means no extra option. The three modes must give the same bytes, and from the
  // second one on the run replaces the output of the run before it.
  for (const char* mode : {"", "--scatter", "--no-check"}) {
    std::vector<std::string> args = {"run", "lumprod", "[2 2 2]", "--input", in.string(),
                                     "--output", out.string()};
    if (*mode) args.push_back(mode);
    const Result r = run(args);
    ASSERT_EQ(r.code, 0) << mode << r.err;
    EXPECT_EQ(r.out, "");
    // X = [0.5 0; 0 2], Y = [-1 Inf; -0 1]: the sums start from +0, so
    // Z(2,1) = 0*-1 + 2*-0 is +0; Z(2,2) = 0*Inf + 2 is NaN.
    EXPECT_EQ(slurp(out),
              "time,Z[2x2]\n"
              "0,1 2 3 4\n"
              "0.1,-0.5 0 Inf NaN\n"
              "0.2,0 0 0 0\n")
        << mode;
  }
}

TEST_F(Cli, DashIsStandardInputAndOutput) {
  const fs::path in = file("in.csv", "time,X,Y\n0,2,3\n");
  const Result r = run({"run", "lumprod", "[1 1 1]", "--input", "-", "--output", "-", "<",
                        in.string()});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "time,Z[1x1]\n0,6\n");
  const Result bad = run({"run", "lumprod", "[1 1 1]", "--input", "-", "<", "/dev/null"});
  EXPECT_EQ(bad.code, 2);
  EXPECT_EQ(bad.err, "sfhost: <stdin>:1:1: the file is empty; expected a header row starting with 'time'\n");
}

TEST_F(Cli, NegativeAndBracketedLiteralsAreNotOptions) {
  const std::string notFinite = "sfhost: lumprod: Parameters must be real finite vectors\n";
  const std::string notPositive = "sfhost: lumprod: Dimensions must be greater than zero\n";
  const std::string notThree = "sfhost: lumprod: The parameter must be a 3 elements vector\n";
  const struct {
    const char* literal;
    // A reference to one of the three strings above, which outlive the table.
    const std::string& err;
  } cases[] = {{"-Inf", notFinite}, {"{1}", notFinite}, {"-[1 2 3]", notPositive},
               {"[-1, 2, 3]", notPositive}, {"-0", notThree}};
  // The order of the block's checks decides the message. -Inf has one element and is not finite,
  // and the message is about finiteness, so that check comes before the count. -0 is finite but
  // single, so it fails the count; -[1 2 3] passes both and fails on its sign.
  for (const auto& c : cases) {
    const Result r = run({"sizes", "lumprod", c.literal});
    EXPECT_EQ(r.code, 1) << c.literal;
    EXPECT_EQ(r.err, c.err) << c.literal;
    // After "--" every word is a parameter, wherever the "--" stands.
    const Result after = run({"sizes", "lumprod", "--", c.literal});
    EXPECT_EQ(after.code, 1) << "-- " << c.literal;
    EXPECT_EQ(after.err, c.err) << "-- " << c.literal;
  }
  // The "-1" after "--" counts as a second dialog parameter, so the complaint is about the count
  // and not about an unknown option.
  const Result second = run({"sizes", "lumprod", "[1 1 1]", "--", "-1"});
  EXPECT_EQ(second.code, 1);
  EXPECT_EQ(second.err, "sfhost: lumprod: expects 1 dialog parameter(s), 2 given; the block takes "
                        "dims (Dimensions [m p n])\n");
}

// One command line that must fail, with its exit code and the beginning of its message. An empty
// `err` checks the code alone, as for info, which reports a missing module on standard output.
struct Failure {
  const char* label;
  std::vector<std::string> args;
  int code;
  std::string err;  // expected at the start of standard error
  std::string env = "";  // put before the command, as "timeout 60"
};

// Shared by two tables, kFailures and kRegressions, which the same test body serves under
// different prefixes.
class CliFailure : public Cli, public ::testing::WithParamInterface<Failure> {};

TEST_P(CliFailure, Exits) {
  const Failure& f = GetParam();
  const Result r = run(f.args, f.env);
  EXPECT_EQ(r.code, f.code) << r.err;
  // Compares just as many characters as the case gives, so a case may stop before text that
  // depends on the machine, such as the directories searched. A shorter message is cut at its own
  // end and compares unequal.
  EXPECT_EQ(r.err.substr(0, f.err.size()), f.err) << "whole stderr:\n" << r.err;
}

// In this table, exit code 1 goes with a block that refuses its parameters or the request, and
// with buffers over the limit; 2 goes with the command line, input values, module lookup and
// files. Some rows hold two mistakes or a missing module on purpose, to fix which check comes
// first: "option_before_lookup" must complain about the option and not about 'nosuch'. In
// "last_time_infinite", 2 * 1e308 passes the largest double, about 1.8e308.
const Failure kFailures[] = {
    {"no_subcommand", {}, 2, "sfhost: A subcommand is required"},
    {"unknown_subcommand", {"--module-path", "run", "bogus", "x"}, 2,
     "sfhost: unknown subcommand 'bogus': use run, info, sizes, call or plot\n"},
    {"unknown_option", {"run", "lumprod", "[1 1 1]", "--bogus"}, 2, "sfhost: "},
    {"bad_literal", {"run", "lumprod", "[2 3 2", "--const", "0=1", "--const", "1=1"}, 2,
     "sfhost: parameter 1: unterminated '[' (column 1)\n  [2 3 2\n  ^\n"},
    {"bad_literal_second", {"sizes", "lumprod", "1", "[1 2; 3]"}, 2,
     "sfhost: parameter 2: row 2 has 1 column(s) but row 1 has 2 (column 7)"},
    {"bad_call_argument", {"call", "lumprod", "[]", "[]", "[", "0"}, 2,
     "sfhost: argument 3: unterminated '[' (column 1)"},
    {"module_not_found", {"run", "nosuch", "1", "--const", "0=1"}, 2,
     "sfhost: module 'nosuch' not found: looked for\n"},
    {"info_not_found", {"info", "nosuch"}, 2, ""},
    {"module_with_directory", {"info", "../lumprod"}, 2,
     "sfhost: '../lumprod' is not a module name: give the S-function name alone, without a "
     "directory; set where modules are found with --module-path DIR or the LUM_MODULE_PATH "
     "environment variable"},
    {"block_rejects_parameter", {"run", "lumprod", "[0 1 1]", "--const", "0=1", "--const", "1=1"}, 1,
     "sfhost: lumprod: Dimensions must be greater than zero\n"},
    {"block_rejects_count", {"run", "lumprod", "[1 1]", "--const", "0=1", "--const", "1=1"}, 1,
     "sfhost: lumprod: The parameter must be a 3 elements vector\n"},
    {"parameter_count", {"sizes", "lumprod", "[1 1 1]", "2"}, 1,
     "sfhost: lumprod: expects 1 dialog parameter(s), 2 given; the block takes dims (Dimensions "
     "[m p n])\n"},
    {"no_parameters", {"sizes", "lumprod"}, 1,
     "sfhost: lumprod: expects 1 dialog parameter(s), 0 given; missing: parameter 1, dims "
     "(Dimensions [m p n]), for example [2 2 2]\n"},
    {"tolerance_missing", {"run", "lumpseudo", "[2 2]", "--const", "0=1"}, 1,
     "sfhost: lumpseudo: expects 2 dialog parameter(s), 1 given; missing: parameter 2, tol "
     "(Tolerance), usually 1\n"},
    {"option_of_another_block", {"run", "lumprod", "[1 1 1]", "--const", "0=1", "--const", "1=1",
      "--descending", "--values-vector", "beside"}, 2,
     "sfhost: --descending, --values-vector: only the singular value decomposition's outputs are "
     "reordered (lumfactor), and 'lumprod' has none\n"},
    {"option_before_lookup", {"run", "nosuch", "--const", "0=1", "--canonical-signs"}, 2,
     "sfhost: --canonical-signs: only the singular value decomposition's outputs are reordered "
     "(lumfactor), and 'nosuch' has none\n"},
    {"values_vector_unknown", {"run", "lumfactor", "[2 2]", "--const", "0=1", "--values-vector",
      "below"}, 2,
     "sfhost: --values-vector takes beside (one more output column after the block's) or instead "
     "(in the place of the diagonal matrix), not 'below'\n"},
    {"call_other_request", {"call", "lumprod", "0", "[]", "[]", "3", "[1 1 1]"}, 1,
     "sfhost: lumprod: only the size request (flag 0) is served from the command line\n"},
    {"missing_input", {"run", "lumprod", "[1 1 1]", "--const", "1=1"}, 2,
     "sfhost: input port 0 has no value"},
    {"const_wrong_width", {"run", "lumprod", "[2 2 2]", "--const", "0=[1 2 3]", "--const", "1=1"}, 2,
     "sfhost: --const 0: input port 0 has width 4, the value has 3 element(s)\n"},
    {"const_no_such_port", {"run", "lumprod", "[1 1 1]", "--const", "2=1"}, 2,
     "sfhost: --const '2=1': the block has 2 input port(s), numbered from 0\n"},
    {"const_not_port", {"run", "lumprod", "[1 1 1]", "--const", "x=1"}, 2,
     "sfhost: --const 'x=1': 'x' is not a port number\n"},
    {"const_bad_literal", {"run", "lumprod", "[1 1 1]", "--const", "0=[1", "--const", "1=1"}, 2,
     "sfhost: --const 0: unterminated '[' (column 1)"},
    {"const_complex", {"run", "lumprod", "[1 1 1]", "--const", "0=1i", "--const", "1=1"}, 2,
     "sfhost: --const 0: an input must be real, full and numeric\n"},
    {"const_twice", {"run", "lumprod", "[1 1 1]", "--const", "0=1", "--const", "0=1"}, 2,
     "sfhost: --const: input port 0 is given twice\n"},
    {"input_and_const", {"run", "lumprod", "[1 1 1]", "--input", "x.csv", "--const", "0=1"}, 2,
     "sfhost: --input excludes --const"},
    {"input_missing_file", {"run", "lumprod", "[1 1 1]", "--input", "/nonexistent/in.csv"}, 2,
     "sfhost: cannot open input file '/nonexistent/in.csv': No such file or directory\n"},
    {"negative_steps", {"run", "lumprod", "[1 1 1]", "--const", "0=1", "--const", "1=1", "--steps", "-1"}, 2,
     "sfhost: --steps takes a whole number from 0 to 9007199254740992, in decimal digits; not '-1'\n"},
    {"steps_checked_before_lookup", {"run", "nosuch", "--const", "0=1", "--steps", "x"}, 2,
     "sfhost: --steps takes a whole number from 0 to 9007199254740992, in decimal digits; not 'x'\n"},
    {"bad_step_size", {"run", "lumprod", "[1 1 1]", "--const", "0=1", "--const", "1=1", "--step-size", "0"}, 2,
     "sfhost: --step-size must be a positive finite number, not '0'\n"},
    {"last_time_infinite", {"run", "lumprod", "[1 1 1]", "--const", "0=1", "--const", "1=1", "--steps", "3",
      "--step-size", "1e308"}, 2,
     "sfhost: --steps 3 with --step-size 1e+308: the time of the last step, 2 * 1e+308, is not a finite "
     "number\n"},
    {"nlhs_too_many", {"call", "--nlhs", "65", "lumprod", "0", "[]", "[]", "0", "[1 1 1]"}, 2,
     "sfhost: --nlhs takes a whole number from 0 to 64, in decimal digits; not '65'\n"},
    {"const_port_with_sign", {"run", "lumprod", "[1 1 1]", "--const", "+0=1", "--const", "1=1"}, 2,
     "sfhost: --const '+0=1': '+0' is not a port number\n"},
    {"const_long_text_cut", {"run", "lumprod", "[1 1 1]", "--const", std::string(100, 'x') + "=1"}, 2,
     "sfhost: --const '" + std::string(60, 'x') + "...': '" + std::string(60, 'x') +
         "...' is not a port number\n"},
    {"module_path_a_file", {"--module-path", "/etc/passwd", "sizes", "lumprod", "[1 1 1]"}, 2,
     "sfhost: --module-path '/etc/passwd': not a directory\n"},
    {"module_path_missing", {"run", "lumprod", "[1 1 1]", "--module-path", "/nonexistent/modules"}, 2,
     "sfhost: --module-path '/nonexistent/modules': no such directory\n"},
    {"buffers_over_the_limit", {"run", "lumprod", "[20000 20000 1]", "--const", "0=1", "--const", "1=1"}, 1,
     "sfhost: cannot allocate the buffers of lumprod: they would take 12800801436 bytes, over the engine's "
     "limit of 4294967296 bytes per block (input port 0: 400000000 elements at 32 bytes, input port 1: "
     "20000 elements at 32 bytes, output port 0: 20000 elements at 8 bytes, IWork: 3 elements at 4 bytes; "
     "an input element holds its value, its pointer, the copy it is checked against and its slot "
     "index)\n"},
    {"separator_ends_the_options", {"sizes", "lumprod", "--", "--nlhs"}, 2,
     "sfhost: parameter 1: unknown name 'nlhs' (column 3)\n"},
    {"input_without_line_breaks", {"run", "lumprod", "[1 1 1]", "--input", "/dev/zero"}, 2,
     "sfhost: /dev/zero:1:1: line longer than 65728 bytes, the most a row for these port widths needs\n"},
    {"input_a_directory", {"run", "lumprod", "[1 1 1]", "--input", "/"}, 2, "sfhost: input file '/' is a directory, not a signal file\n"},
    {"output_names_count", {"run", "lumprod", "[1 1 1]", "--const", "0=1", "--const", "1=1", "--output-names", "a,b"}, 2,
     "sfhost: --output-names gives 2 name(s); the block has 1 output port(s)\n"},
    {"output_unwritable", {"run", "lumprod", "[1 1 1]", "--const", "0=1", "--const", "1=1", "--output", "/nonexistent/o.csv"}, 2,
     "sfhost: cannot write output file '/nonexistent/o.csv': No such file or directory\n"},
};

// The prefix keeps these names apart from those of the other table run by the same test; the
// labels must be unique within one table.
INSTANTIATE_TEST_SUITE_P(Cases, CliFailure, ::testing::ValuesIn(kFailures),
                         [](const auto& p) { return std::string(p.param.label); });
// Faults found in use: output failures, work before checks, files that
// could not be read back, literals without a budget, unclear messages.
const std::vector<std::string> kConstants = {"--const", "0=1", "--const", "1=2"};
// Returns the words of `a` followed by those of `b`. `a` is taken by value, so the caller's list
// does not change.
std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// /dev/full is a Linux device on which writes fail with "No space left on device". This string,
// kConstants and with() stand above the table because globals of one source file are initialised
// in the order of their definition, and the table copies from them.
const std::string kFull = "sfhost: cannot write standard output: No space left on device\n";

// "sum_past_budget" stops at column 88, the eighth minus sign. At 4000000 elements each, nine
// terms and eight differences make 68000000, past 67108864, while with seven differences the total
// is 64000000. "allowance_in_bytes" is as close: 11585 * 11585 * 32 = 4294791200 bytes for port 0
// stay 176096 below the limit, and the 370720 of port 1 take it over. The long header is "time,"
// plus 70000 letters, so 70005 bytes. In "long_run_to_a_full_disk" the timeout turns a run that
// does not stop into a wrong exit code.
const Failure kRegressions[] = {
    {"sizes_to_a_full_disk", {"sizes", "lumprod", "[1 1 1]", ">", "/dev/full"}, 1, kFull},
    {"info_to_a_full_disk", {"info", "lumprod", ">", "/dev/full"}, 1, kFull},
    {"call_to_a_full_disk", {"call", "lumprod", "0", "[]", "[]", "0", "[1 1 1]", ">", "/dev/full"}, 1,
     kFull},
    {"help_to_a_full_disk", {"--help", ">", "/dev/full"}, 1, kFull},
    {"run_to_a_full_disk", with({"run", "lumprod", "[1 1 1]", ">", "/dev/full"}, kConstants), 1, kFull},
    {"closed_standard_output", {"sizes", "lumprod", "[1 1 1]", ">&-"}, 1,
     "sfhost: cannot write standard output: Bad file descriptor\n"},
    // Stops at the first buffer it cannot pass on, not after the last step.
    {"long_run_to_a_full_disk",
     with({"run", "lumprod", "[1 1 1]", "--steps", "90071992547", "--output", "/dev/full"}, kConstants), 1,
     "sfhost: cannot write output file '/dev/full': No space left on device\n", "timeout 60"},
    {"name_with_line_break", with({"run", "lumprod", "[1 1 1]", "--output-names", "Z\ntime"}, kConstants),
     2, "sfhost: --output-names: the name 'Z\\ntime' cannot be written in a signal file: it holds a line break\n"},
    {"output_name_not_utf8", with({"run", "lumprod", "[1 1 1]", "--output-names", "Z\xFF"}, kConstants), 2,
     "sfhost: --output-names: the name 'Z\\xFF' cannot be written in a signal file: it holds the byte 0xFF, "
     "which is not UTF-8\n"},
    {"names_open_quote", with({"run", "lumprod", "[1 1 1]", "--output-names", "\"Z"}, kConstants),
     2, "sfhost: --output-names '\"Z': unterminated quoted cell: no closing '\"' (column 1)\n"},
    {"output_empty_name", with({"run", "lumprod", "[1 1 1]", "--output", ""}, kConstants), 2,
     "sfhost: --output needs a file name, or - for standard output\n"},
    {"input_empty_name", {"run", "lumprod", "[1 1 1]", "--input", ""}, 2,
     "sfhost: --input needs a file name, or - for standard input\n"},
    {"stdin_a_directory", {"run", "lumprod", "[1 1 1]", "--input", "-", "<", "/tmp"}, 2,
     "sfhost: standard input is a directory, not a signal file\n"},
    {"sum_past_budget", {"sizes", "lumprod", [] {
       std::string sum = "ones(2000)";
       for (int k = 1; k < 3000; ++k) sum += "-ones(2000)";
       return sum;
     }()}, 2, "sfhost: parameter 1: the literal needs more than 67108864 elements in all, its budget (column 88)"},
    {"exponent_quoted_whole", {"sizes", "lumprod", "1e+"}, 2,
     "sfhost: parameter 1: malformed number '1e+' (column 1)\n"},
    // The file would not read back: the reader's line limit for a port of
    // width 1 is 65632 bytes.
    {"output_names_past_line_limit",
     with({"run", "lumprod", "[1 1 1]", "--output-names", std::string(70000, 'a')}, kConstants), 2,
     "sfhost: --output-names: the header row would be 70005 bytes long, and a signal file for these "
     "port widths is read with lines of at most 65632 bytes\n"},
    {"module_name_with_line_break", {"info", "lum\nprod"}, 2,
     "sfhost: 'lum\\nprod' is not a module name: it holds a control character or a byte that is not "
     "UTF-8\n"},
    {"run_name_with_line_break", with({"run", "lum\nprod", "[1 1 1]"}, kConstants), 2,
     "sfhost: 'lum\\nprod' is not a module name"},
    // Port 0 alone nearly fills the allowance; the message says so.
    {"allowance_in_bytes", with({"run", "lumprod", "[11585 11585 1]"}, kConstants), 1,
     "sfhost: cannot allocate the buffers of lumprod: they would take 4295256036 bytes, over the engine's limit "
     "of 4294967296 bytes per block (input port 0: 134212225 elements at 32 bytes, input port 1: 11585 "
     "elements at 32 bytes, output port 0: 11585 elements at 8 bytes, IWork: 3 elements at 4 bytes; an input "
     "element holds its value, its pointer, the copy it is checked against and its slot index)\n"},
};

// Runs the same test body over the second table; its prefix must differ from "Cases", since both
// belong to one fixture.
INSTANTIATE_TEST_SUITE_P(Faults, CliFailure, ::testing::ValuesIn(kRegressions),
                         [](const auto& p) { return std::string(p.param.label); });


// A signal file that must be refused, with the place and the text of the complaint. The test puts
// the path in front and compares the whole message, so `problem` must be complete.
struct BadCsv {
  const char* label;
  const char* content;
  std::string where;    // LINE:COLUMN
  std::string problem;
};

class CliBadCsv : public Cli, public ::testing::WithParamInterface<BadCsv> {};

// The parameters [2 1 1] give port X width 2 and port Y width 1, and the files are written for
// that. Several of them have a good first data row before the bad one, and still nothing may reach
// standard output, not even the header.
TEST_P(CliBadCsv, StopsAtOnce) {
  const fs::path in = file("in.csv", GetParam().content);
  const Result r = run({"run", "lumprod", "[2 1 1]", "--input", in.string()});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "sfhost: " + in.string() + ":" + GetParam().where + ": " + GetParam().problem + "\n");
  EXPECT_EQ(r.out, "") << "no row is written when the file is bad";
}

// Lines and columns count from 1. In "column_count" the row 0,1 2,3,4 has its first surplus cell,
// the 4, at column 9; in "header_columns" the place is column 7, just past the six characters of
// "time,X". Two literals are split after a hexadecimal escape because the digit that follows would
// otherwise be read as part of the escape.
const BadCsv kBadCsv[] = {
    {"empty", "", "1:1", "the file is empty; expected a header row starting with 'time'"},
    {"header", "t,X,Y\n", "1:1", "the header must start with the column 'time', not 't'"},
    {"header_columns", "time,X\n0,1 2\n", "1:7",
     "the header has 2 column(s); expected 'time' and one column per input port (2)"},
    {"column_count", "time,X,Y\n0,1 2,3,4\n", "2:9", "the row has 4 column(s), the header 3"},
    {"width", "time,X,Y\n0,1 2,3\n1,1,3\n", "3:3", "column 'X' holds 1 value(s); input port 0 has width 2"},
    {"not_a_number", "time,X,Y\n0,1 2,3\n1,1 2,abc\n", "3:7", "'abc' is not a number"},
    {"backwards", "time,X,Y\n1,1 2,3\n0,1 2,3\n", "3:1", "time going backwards: 0 after 1"},
    {"no_break_space", "time,X,Y\n0,1 2,\xC2\xA0" "3\n", "2:7",
     "'\xC2\xA0" "3' is not a number: it holds U+00A0 no-break space"},
    {"em_space_separator", "time,X,Y\n0,1\xE2\x80\x83" "2,3\n", "2:3",
     "column 'X' holds 1 value(s); input port 0 has width 2; it holds U+2003 em space, which separates "
     "nothing"},
    {"quote_unterminated", "time,X,Y\n0,\"1 2,3\n", "2:3", "unterminated quoted cell: no closing '\"'"},
};

// The labels name the tests here too, so they keep to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Files, CliBadCsv, ::testing::ValuesIn(kBadCsv),
                         [](const auto& p) { return std::string(p.param.label); });

// Zero steps write the header alone; the last time may come as close to
// the largest double as it likes.
TEST_F(Cli, StepCountsAtTheEdges) {
  // Two steps of 1e308 end at 1 * 1e308, which is finite, whereas three are refused in kFailures.
  // "003" is read as decimal 3 and gives three rows. The failure messages below print extra[1], so
  // a case needs at least an option and its value.
  const struct {
    std::vector<std::string> extra;
    std::string out;
  } cases[] = {
      {{"--steps", "0"}, "time,Z[1x1]\n"},
      {{"--steps", "003"}, "time,Z[1x1]\n0,6\n1,6\n2,6\n"},
      {{"--steps", "2", "--step-size", "1e308"}, "time,Z[1x1]\n0,6\n1e+308,6\n"},
      {{"--steps", "2", "--step-size", "0x1p-2"}, "time,Z[1x1]\n0,6\n0.25,6\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"run", "lumprod", "[1 1 1]", "--const", "0=2", "--const", "1=3"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const Result r = run(args);
    EXPECT_EQ(r.code, 0) << c.extra[1] << r.err;
    EXPECT_EQ(r.out, c.out) << c.extra[1];
  }
}

// A buffer the host allows but the memory does not is the same kind of
// failure as one over the limit: exit code 1, naming the buffer.
TEST_F(Cli, RunningOutOfMemoryForTheBuffersIsExitCodeOne) {
#ifdef SFHOST_SANITIZED
  GTEST_SKIP() << "the sanitizers reserve more address space than the limit leaves";
#else
  // 64 million doubles (512 MB, 2 GB with the engine's bookkeeping) are
  // within the host's 4 GiB but not within 400 MB of address space.
  const Result r = run({"run", "lumprod", "[8000 8000 1]", "--const", "0=1", "--const", "1=1"},
                       "ulimit -v 400000;");
  EXPECT_EQ(r.code, 1);
  // The failing port is named with its count, 8000 * 8000 = 64000000. A message about the host's
  // limit here would mean that the address-space limit was no longer what stopped the run.
  EXPECT_EQ(r.err, "sfhost: cannot allocate 64000000 doubles for input port 0 of lumprod\n");
  EXPECT_EQ(r.out, "");
#endif
}

// A reader that stops early ends the run as a broken pipe ends any
// program of a pipeline: by the signal, with no message.
TEST_F(Cli, ABrokenPipeEndsQuietly) {
  // The step count is 2^53, so the run cannot finish by itself, and the timeout bounds it if the
  // broken pipe goes unnoticed. PIPESTATUS[0] is the status of the first command of the pipeline;
  // the pipeline's own status would be that of head.
  const std::string cmd = "timeout 60 " + shellQuote(SFHOST_BINARY) +
                          " run lumprod '[1 1 1]' --const 0=1 --const 1=2 --steps 9007199254740992 2>" +
                          shellQuote((dir_ / "stderr").string()) + " | head -2 >" +
                          shellQuote((dir_ / "stdout").string()) + "; exit ${PIPESTATUS[0]}";
  // PIPESTATUS exists in bash but not in a plain sh, which std::system may use, so bash is called
  // explicitly. The command is quoted as a whole a second time, around the quoted paths inside it.
  const int status = std::system(("bash -c " + shellQuote(cmd)).c_str());
  ASSERT_TRUE(WIFEXITED(status));
  // A process ended by a signal is reported by the shell as 128 plus its number: 128 + 13 = 141
  // for SIGPIPE on Linux.
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGPIPE);
  EXPECT_EQ(slurp(dir_ / "stdout"), "time,Z[1x1]\n0,2\n");
  EXPECT_EQ(slurp(dir_ / "stderr"), "");
}

// A missing input or an output that cannot be made is found before the
// block's buffers exist: here 3 GB of them, with 300 MB of address space.
TEST_F(Cli, PathsAreCheckedBeforeTheBuffersAreAllocated) {
#ifdef SFHOST_SANITIZED
  GTEST_SKIP() << "the sanitizers reserve more address space than the limit leaves";
#else
  // The semicolon makes ulimit a command of its own, which lowers the limit of the shell, and
  // sfhost inherits it. The value is in units of 1024 bytes.
  const std::string limit = "ulimit -v 300000;";
  const Result in = run({"run", "lumprod", "[10000 10000 1]", "--input", "/nonexistent.csv"}, limit);
  // The exit code carries the proof: were the buffers made first, the run would end with 1 and a
  // message about memory, not with 2 and the path.
  EXPECT_EQ(in.code, 2);
  EXPECT_EQ(in.err, "sfhost: cannot open input file '/nonexistent.csv': No such file or directory\n");
  const Result out = run(with({"run", "lumprod", "[10000 10000 1]", "--output", "/nonexistent/x.csv"}, kConstants),
                         limit);
  EXPECT_EQ(out.code, 2);
  EXPECT_EQ(out.err, "sfhost: cannot write output file '/nonexistent/x.csv': No such file or directory\n");
#endif
}

// A run that stops before its first row leaves an existing output file
// as it was, and removes one it made.
TEST_F(Cli, AnOutputFileIsTouchedOnlyByARunThatStarts) {
  const fs::path kept = file("kept.csv", "precious\n");
  const fs::path made = dir_ / "made.csv";
  for (const fs::path& p : {kept, made}) {
    // The zero dimension is refused by the block, so the failure comes after the command line has
    // been accepted and before the first row. The same command runs once with an output that
    // exists and once with one that does not.
    const Result r = run({"run", "lumprod", "[0 1 1]", "--const", "0=1", "--const", "1=1", "--output", p.string()});
    EXPECT_EQ(r.code, 1) << r.err;
  }
  EXPECT_EQ(slurp(kept), "precious\n");
  EXPECT_FALSE(fs::exists(made));
}

// Names that need it are quoted as CSV quotes cells, and read back.
TEST_F(Cli, OutputNamesReadBackAsWritten) {
  const fs::path out = dir_ / "out.csv";
  // The argument is itself CSV: "a, ""b""" stands for the name a, "b". It holds a comma and
  // quotes, so it has to be quoted again in the header and comes out as it was typed.
  const Result r = run({"run", "lumprod", "[1 1 1]", "--const", "0=2", "--const", "1=3", "--output-names",
                        "\"a, \"\"b\"\"\"", "--output", out.string()});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(slurp(out), "time,\"a, \"\"b\"\"\"\n0,6\n");
  // Read back as the input of a one-port block: the product with a
  // quoted header and a cell quoted with a comma inside.
  const fs::path in = file("in.csv", "time,\"X, 1\",\"Y\"\"\"\n0,\"1 2,3 4\",\"5, 6\"\n");
  // The comma inside a quoted cell separates values as a blank does. X = [1 3; 2 4] and Y = [5; 6]
  // give 1*5 + 3*6 = 23 and 2*5 + 4*6 = 34. The odd column names play no part, since columns
  // belong to ports by position.
  const Result back = run({"run", "lumprod", "[2 2 1]", "--input", in.string()});
  ASSERT_EQ(back.code, 0) << back.err;
  EXPECT_EQ(back.out, "time,Z[2x1]\n0,23 34\n");
}

// A flag equal to 0 of any real numeric or logical class is the size
// request, as parameters are read by value; anything else is refused.
TEST_F(Cli, TheSizeRequestIsAZeroOfAnyClass) {
  // The flag is the fourth argument after the module name; the dialog parameters follow it.
  for (const char* flag : {"0", "-0", "int8(0)", "uint64(0)", "single(0)", "false", "sparse(0)",
                           "sparse(false)"}) {
    const Result r = run({"call", "--nlhs", "1", "lumprod", "[]", "[]", "[]", flag, "[1 1 1]"});
    EXPECT_EQ(r.code, 0) << flag << ": " << r.err;
    EXPECT_EQ(r.out, "output 1: 1x7 double\n  0  0  1  2  0  1  0\n") << flag;
  }
  // Each of these fails for a reason of its own: '0' is text, int8(3), true and sparse(1) are not
  // zero, complex(0) is not real, [0 0] is not a single value and {0} is a cell.
  for (const char* flag : {"'0'", "int8(3)", "true", "sparse(1)", "complex(0)", "[0 0]", "{0}"}) {
    const Result r = run({"call", "--nlhs", "1", "lumprod", "[]", "[]", "[]", flag, "[1 1 1]"});
    EXPECT_EQ(r.code, 1) << flag;
    EXPECT_EQ(r.err, "sfhost: lumprod: only the size request (flag 0) is served from the command line\n")
        << flag;
  }
}

#ifdef LUMFACTOR_MODULE
// What sfhost writes at a large width it reads back to the same doubles:
// the U of a 500000x2 factorization (a row of some 23 MB) is the X of a
// product with the identity, which gives U back, digit for digit.
TEST_F(Cli, LongRowsReadBackToTheSameDoubles) {
  constexpr int kRows = 500000;
  std::string row = "0,";
  std::uint64_t state = 12345;
  for (int k = 0; k < 2 * kRows; ++k) {
    // A linear congruential step that wraps modulo 2^64. The fixed start makes the same matrix on
    // each run, so a failure can be repeated.
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    char buf[32];
    // Shifting by 11 leaves 53 bits, as many as a double holds, and scaling by 2^-53 brings them
    // below 1, so the entries run from 0.5 to 1.5. Seventeen significant digits are enough to read
    // a double back exactly, and with the blank they fit well inside the 32 characters.
    std::snprintf(buf, sizeof buf, "%s%.17g", k ? " " : "", 0.5 + static_cast<double>(state >> 11) * 0x1p-53);
    row += buf;
  }
  const fs::path a = file("a.csv", "time,A\n" + row + "\n");
  const fs::path usv = dir_ / "usv.csv";
  const std::string dims = "[" + std::to_string(kRows) + " 2]";
  const Result f = run({"run", "lumfactor", dims, "--input", a.string(), "--output", usv.string()});
  ASSERT_EQ(f.code, 0) << f.err;
  const std::string factors = slurp(usv);
  const std::string k = std::to_string(kRows);
  // rfind with position 0 can match at the start alone, so this tests a prefix without searching
  // megabytes of text.
  ASSERT_EQ(factors.rfind("time,U[" + k + "x2],S[2x2 diagonal],V[2x2]\n0,", 0), 0u);
  // Three characters are skipped after the header: the line break itself, the "0" of the time and
  // its comma. Values within a cell are parted by blanks, so the next comma ends U.
  const std::size_t uStart = factors.find('\n') + 3, uEnd = factors.find(',', uStart);
  const std::string u = factors.substr(uStart, uEnd - uStart);
  // Makes sure that the row really is a long one, above 16 MiB; with short numbers the test would
  // pass without showing anything.
  EXPECT_GT(u.size(), std::size_t{16} << 20);
  // U is pasted in as text, next to "1 0 0 1", the 2x2 identity. The product then prints what was
  // read, and a digit lost in reading or writing appears as a difference.
  const fs::path x = file("x.csv", "time,X,Y\n0," + u + ",1 0 0 1\n");
  const Result p = run({"run", "lumprod", "[" + std::to_string(kRows) + " 2 2]", "--input", x.string()});
  ASSERT_EQ(p.code, 0) << p.err;
  // Compared inside EXPECT_TRUE so that a failure does not print two strings of many megabytes.
  EXPECT_TRUE(p.out == "time,Z[" + k + "x2]\n0," + u + "\n") << "the product differs from U";
}
#endif

TEST_F(Cli, SizesReportsTheDeclaration) {
  // The parameter is given as int32, so this also shows that a whole-number class is accepted for
  // the dimensions. [m p n] = [2 3 4] makes X 2x3, Y 3x4 and Z 2x4.
  const Result r = run({"sizes", "lumprod", "int32([2 3 4])"});
  ASSERT_EQ(r.code, 0) << r.err;
  // Counted as in the over-the-limit messages, the ports and IWork take (6 + 12) * 32 + 8 * 8 + 3
  // * 4 = 652 of the 2076 bytes. The other 1424 are the same in those messages, so a change to
  // that fixed part changes all three expected totals.
  EXPECT_EQ(r.out,
            "module: lumprod\n"
            "parameters: 1 expected, 1 given\n"
            "input ports: 2\n"
            "  0 (X, 2x3): width 6, direct feedthrough\n"
            "  1 (Y, 3x4): width 12, direct feedthrough\n"
            "output ports: 1\n"
            "  0 (Z, 2x4): width 8\n"
            "continuous states: 0\n"
            "discrete states: 0\n"
            "sample times: 0 declared; entry 0: sample time -1 (inherited), offset 0\n"
            "work vectors: RWork 0, IWork 3, PWork 0\n"
            "modes: 0\n"
            "nonsampled zero crossings: 0\n"
            "buffers: 2076 bytes for a run; the host allows 4294967296 per block\n");
}

// Each port named with the matrix it carries: a diagonal one marked, one
// that non-integral dimensions make wider than its matrix said so; the
// ports of a module without a description by number alone.
TEST_F(Cli, SizesNamesThePortsAndTheirMatrices) {
  // For [2.5 2 2] the width of X is 2.5 * 2 = 5, while the matrix uses the whole part, 2x2, and so
  // the first four elements. Y, 2 * 2, does not involve the fraction and is shown plainly.
  const struct {
    std::vector<std::string> args;
    std::string ports;
  } cases[] = {
      {{"sizes", "lumfactor", "[3 2]"},
       "input ports: 1\n  0 (X, 3x2): width 6, direct feedthrough\noutput ports: 3\n"
       "  0 (U, 3x2): width 6\n  1 (S, 2x2 diagonal): width 4\n  2 (V, 2x2): width 4\n"},
      {{"sizes", "lumprod", "[2.5 2 2]"},
       "input ports: 2\n  0 (X, a 2x2 matrix in its first 4 elements): width 5, direct "
       "feedthrough\n  1 (Y, 2x2): width 4, direct feedthrough\noutput ports: 1\n"
       "  0 (Z, a 2x2 matrix in its first 4 elements): width 5\n"},
      {{"--module-path", FAULTY_MODULE_DIR, "sizes", "faulty_prints"},
       "input ports: 2\n  0: width 4, direct feedthrough\n  1: width 4, direct feedthrough\n"
       "output ports: 1\n  0: width 4\n"},
  };
  for (const auto& c : cases) {
    const Result r = run(c.args);
    ASSERT_EQ(r.code, 0) << r.err;
    // Cuts out the port section, from its first heading up to the line about states, so that other
    // lines of the report can change without touching these cases.
    const std::size_t from = r.out.find("input ports:"), to = r.out.find("continuous states:");
    EXPECT_EQ(r.out.substr(from, to - from), c.ports) << c.args[c.args.size() - 2];
  }
}

// The output columns by default: each port's name with the matrix it
// carries, the singular values' vector beside or in the place of S; a
// port that non-integral dimensions make wider than its matrix by its
// name alone; y0, y1, ... for a module without a description.
TEST_F(Cli, ColumnsAreNamedAfterThePorts) {
  // The factor shapes follow the smaller dimension: [3 2] gives U 3x2 and V 2x2, [2 3] gives U 2x2
  // and V 3x2, and both have a 2x2 S. The vector is a lower-case s and its place differs: after V
  // for "beside", between U and V for "instead". The pseudo-inverse of a 2x3 matrix is 3x2.
  const struct {
    std::vector<std::string> args;
    std::string header;
  } cases[] = {
      {{"run", "lumprod", "[2 3 2]", "--const", "0=1", "--const", "1=1"}, "time,Z[2x2]"},
      {{"run", "lumprod", "[2.5 2 2]", "--const", "0=1", "--const", "1=1"}, "time,Z"},
      {{"run", "lumfactor", "[3 2]", "--const", "0=1"}, "time,U[3x2],S[2x2 diagonal],V[2x2]"},
      {{"run", "lumfactor", "[2 3]", "--const", "0=1", "--values-vector", "beside"},
       "time,U[2x2],S[2x2 diagonal],V[3x2],s[2x1]"},
      {{"run", "lumfactor", "[2 3]", "--const", "0=1", "--values-vector", "instead"},
       "time,U[2x2],s[2x1],V[3x2]"},
      {{"run", "lumpseudo", "[2 3]", "1", "--const", "0=1"}, "time,P[3x2]"},
      {{"--module-path", FAULTY_MODULE_DIR, "run", "faulty_prints", "--const", "0=1", "--const",
        "1=1"},
       "time,y0"},
  };
  for (const auto& c : cases) {
    const Result r = run(c.args);
    ASSERT_EQ(r.code, 0) << r.err;
    // Just the header line is compared, since the values do not matter here.
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), c.header);
  }
}

// diag(1, 3), which lumfactor leaves in that order with U = V = -I: the
// module's outputs by default, and each option as the run writes it.
TEST_F(Cli, OrderSignsAndVectorOnRequest) {
  // Reordering swaps the columns of U and V together with the values, and the sign option negates
  // a column of U and the same column of V, so the product stays the same. Negation also turns the
  // zeros round: the U columns (-1, -0) and (0, -1) become (1, 0) and (-0, 1). The expected text
  // keeps these signs because the comparison is by characters.
  const struct {
    std::vector<std::string> options;
    std::string row;
  } cases[] = {
      {{}, "0,-1 -0 0 -1,1 0 0 3,-1 -0 -0 -1"},
      {{"--descending"}, "0,0 -1 -1 -0,3 0 0 1,-0 -1 -1 -0"},
      {{"--canonical-signs"}, "0,1 0 -0 1,1 0 0 3,1 0 0 1"},
      {{"--descending", "--canonical-signs"}, "0,-0 1 1 0,3 0 0 1,0 1 1 0"},
      {{"--values-vector", "beside"}, "0,-1 -0 0 -1,1 0 0 3,-1 -0 -0 -1,1 3"},
      {{"--descending", "--values-vector", "instead"}, "0,0 -1 -1 -0,3 1,-0 -1 -1 -0"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"run", "lumfactor", "[2 2]", "--const", "0=[1 0 0 3]"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Result r = run(args);
    ASSERT_EQ(r.code, 0) << r.err;
    // Drops the header, which ColumnsAreNamedAfterThePorts checks, and compares the one data row.
    EXPECT_EQ(r.out.substr(r.out.find('\n') + 1), c.row + "\n") << testing::PrintToString(c.options);
  }
  // Over a signal: every row's values, as written, in descending order.
  const fs::path in = file("in.csv", "time,X\n0,1 2 3 4\n1,4 3 2 1\n2,0 0 0 5\n3,NaN 1 1 1\n");
  const Result r = run({"run", "lumfactor", "[2 2]", "--input", in.string(), "--descending",
                        "--values-vector", "instead"});
  ASSERT_EQ(r.code, 0) << r.err;
  std::istringstream rows(r.out);
  std::string line;
  std::getline(rows, line);
  EXPECT_EQ(line, "time,U[2x2],s[2x1],V[2x2]");
  for (int k = 0; std::getline(rows, line); ++k) {
    std::istringstream cells(line);
    std::string cell;
    // Reads the time, U and then s, and leaves the third cell in `cell`.
    for (int i = 0; i < 3; ++i) std::getline(cells, cell, ',');
    double first = 0, second = 0;
    std::istringstream(cell) >> first >> second;
    if (k == 3) {
      // Compared as text: NaN is not greater than, equal to or less than anything, so the order
      // check below could not hold for it.
      EXPECT_EQ(cell, "NaN NaN") << "a NaN input gives NaN values";
    } else {
      EXPECT_GE(first, second) << line;
    }
  }
}

// A misspelt block gets the closest name and the list of blocks, from run
// and sizes as from info.
TEST_F(Cli, AMisspeltBlockGetsTheClosestName) {
  const std::string meant =
      "did you mean 'lumfactor'? the blocks: lumprod (matrix product), lumfactor (thin singular "
      "value decomposition) and lumpseudo (pseudo-inverse with a tolerance-scaled cut-off)\n";
  const Result r = run({"run", "lumfactr", "[2 2]", "--const", "0=1"});
  EXPECT_EQ(r.code, 2);
  // The message first lists the places searched, which depend on the machine, so its end is what
  // is compared.
  EXPECT_EQ(r.err.substr(r.err.size() - meant.size()), meant) << r.err;
  // A name that differs in case alone is not accepted as the block either, but it gets the same
  // suggestion. info puts this text on standard output, as part of its report, whereas run uses
  // standard error.
  const Result info = run({"info", "LUMFACTOR"});
  EXPECT_EQ(info.code, 2);
  EXPECT_NE(info.out.find("found: no\n"), std::string::npos) << info.out;
  EXPECT_EQ(info.out.substr(info.out.size() - meant.size()), meant) << info.out;
}

// Every subcommand's help ends in examples of it; sfhost plot's is the
// plotter's own, as sfhost plot.
TEST_F(Cli, HelpShowsExamplesOfEachSubcommand) {
  for (const char* sub : {"run", "info", "sizes", "call"}) {
    const Result r = run({sub, "--help"});
    EXPECT_EQ(r.code, 0) << sub;
    EXPECT_NE(r.out.find("Examples:\n  sfhost " + std::string(sub) + " "), std::string::npos)
        << r.out;
  }
  const Result top = run({"--help"});
  EXPECT_NE(top.out.find("Run 'sfhost SUBCOMMAND --help' for the options and examples of each."),
            std::string::npos)
      << top.out;
  const Result plot = run({"plot", "--help"});
  EXPECT_EQ(plot.code, 0) << plot.err;
  // The help must begin with this usage line, not merely contain it.
  EXPECT_EQ(plot.out.rfind("Usage: sfhost plot FILE.csv --output FILE", 0), 0u) << plot.out;
  EXPECT_NE(plot.out.find("Examples:\n"), std::string::npos) << plot.out;
  EXPECT_NE(plot.out.find("\n  sfhost plot sv.csv --output sv.png"), std::string::npos) << plot.out;
  // The plotter's separate command name must not show through, since the user typed sfhost plot.
  EXPECT_EQ(plot.out.find("sfhost-plot"), std::string::npos) << plot.out;
}

TEST_F(Cli, CallPrintsWhatTheModuleReturns) {
  // The numbers follow from [2 3 4]. In output 1, 8 = 2 * 4 is the total output width and 18 = 2 *
  // 3 + 3 * 4 the total input width; outputs 2 and 3 give the widths port by port. The 3 in output
  // 4 equals the IWork count that the sizes report shows for the same dimensions.
  const Result r = run({"call", "lumprod", "0", "[]", "[]", "0", "[2 3 4]"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "output 1: 1x7 double\n  0  0  8  18  0  1  0\n"
            "output 2: 1x2 double\n  6  12\n"
            "output 3: 1x1 double\n  8\n"
            "output 4: 1x5 double\n  0  3  0  0  0\n");
  // With --nlhs 1 the module is asked for one result, and the other three are not printed.
  const Result one = run({"call", "--nlhs", "1", "lumprod", "0", "[]", "[]", "0", "[2 3 4]"});
  ASSERT_EQ(one.code, 0) << one.err;
  EXPECT_EQ(one.out, "output 1: 1x7 double\n  0  0  8  18  0  1  0\n");
}

TEST_F(Cli, InfoListsEveryPlaceLookedInAndTheOneUsed) {
  const fs::path mine = dir_ / "mine";
  fs::create_directories(mine);
  // A directory that exists but holds no module, which must be listed as "not there" and not as
  // skipped. The directory "later", used below, is deliberately not created.
  fs::create_directories(dir_ / "none");
  fs::copy_file(LUMPROD_MODULE, mine / ("lumprod" MODULE_SUFFIX));
  const fs::path aFile = file("a_file", "");
  // The expected order is the option first, then the entries of LUM_MODULE_PATH from left to
  // right, then the directory next to sfhost.
  const Result r = run({"--module-path", (dir_ / "none").string(), "info", "lumprod"},
                       "LUM_MODULE_PATH=" + shellQuote(aFile.string() + ":" + mine.string() + ":" +
                                                       (dir_ / "later").string()));
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "") << "info shows the entries it skips in its list";
  // From here on this variable hides the fixture's file() function, so files have to be made above
  // this line.
  const std::string file = "lumprod" MODULE_SUFFIX;
  const std::string expectedStart =
      "module: lumprod\n"
      "looked for " + file + " in:\n"
      "  1. " + (dir_ / "none" / file).string() + "  (--module-path): not there\n"
      "  2. " + (aFile / file).string() + "  (LUM_MODULE_PATH): skipped, not a directory\n"
      "  3. " + (mine / file).string() + "  (LUM_MODULE_PATH): found\n"
      "  4. " + (dir_ / "later" / file).string() + "  (LUM_MODULE_PATH): skipped, no such directory\n";
  EXPECT_EQ(r.out.substr(0, expectedStart.size()), expectedStart) << r.out;
  // The default directory has a lumprod too. It must be reported as present but not used, so that
  // a user can see which copy is hidden.
  EXPECT_NE(r.out.find("  (default, next to sfhost): present, not used\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("found: " + (mine / file).string() + "\nloads: yes\n"), std::string::npos);
  EXPECT_NE(r.out.find("callbacks: mdlInitializeSizes, mdlCheckParameters, mdlInitializeSampleTimes, "
                       "mdlStart, mdlOutputs, mdlTerminate\n"),
            std::string::npos);
}

TEST_F(Cli, PathEntryThatIsNoDirectoryIsWarnedAndSkipped) {
  const fs::path aFile = file("a_file", "");
  // A bad entry in the environment variable gives a warning and the search goes on, unlike a bad
  // --module-path, which ends the run with code 2 in kFailures.
  const Result r = run({"sizes", "lumprod", "[1 1 1]"},
                       "LUM_MODULE_PATH=" + shellQuote(aFile.string() + ":" + (dir_ / "gone").string()));
  EXPECT_EQ(r.code, 0) << r.err;
  // Sixteen characters are the length of "module: lumprod" with its line break. This shows that
  // the warnings did not get into the report.
  EXPECT_EQ(r.out.substr(0, 16), "module: lumprod\n");
  EXPECT_EQ(r.err, "sfhost: warning: LUM_MODULE_PATH entry '" + aFile.string() +
                       "': not a directory; skipped\n"
                       "sfhost: warning: LUM_MODULE_PATH entry '" + (dir_ / "gone").string() +
                       "': no such directory; skipped\n");
}

// info still lists every candidate, the bad one marked, and then refuses
// the option.
// The version of sfhost, and the one each module was built with; a module
// of another version is used all the same, and info says so.
TEST_F(Cli, TellsItsVersionAndEachModules) {
  const std::string version = PROJECT_VERSION_TEXT;
  Result r = run({"--version"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "sfhost " + version + "\n");
  r = run({"info", "lumprod"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("\nversion: " + version + "\n"), std::string::npos) << r.out;
  // The module in this directory was built with version 0.0.1; the difference is reported and the
  // exit code stays 0.
  r = run({"--module-path", FAULTY_MODULE_DIR, "info", "other_version"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("\nversion: 0.0.1 (this sfhost is " + version +
                       "; the module is used all the same)\n"),
            std::string::npos)
      << r.out;
}

TEST_F(Cli, InfoListsABadModulePathAndRefusesIt) {
  const fs::path aFile = file("a_file", "");
  const Result r = run({"--module-path", aFile.string(), "info", "lumprod"});
  // The code is 2 although lumprod was found in the default directory: the list on standard output
  // is there to explain, and the bad option still counts as an error.
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "sfhost: --module-path '" + aFile.string() + "': not a directory\n");
  const std::string file = "lumprod" MODULE_SUFFIX;
  EXPECT_NE(r.out.find("  1. " + (aFile / file).string() +
                       "  (--module-path): skipped, not a directory\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("  (default, next to sfhost): found\n"), std::string::npos) << r.out;
}

// A directory with a line break in its name is listed on one line, as
// messages show text, with and without a module name.
TEST_F(Cli, InfoShowsAPathWithALineBreakEscaped) {
  const fs::path odd = dir_ / "two\nlines";
  fs::create_directories(odd);
  // Here the name holds a backslash and the letter n, two characters, where the real directory has
  // one line break.
  const std::string shown = (dir_ / "two\\nlines").string();
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"--module-path", odd.string(), "info", "lumprod"},
        std::vector<std::string>{"--module-path", odd.string(), "info"}}) {
    const Result r = run(words);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("  1. " + shown), std::string::npos) << r.out;
    // The raw path must not appear anywhere; with it, one entry would take two lines of the list.
    EXPECT_EQ(r.out.find(odd.string()), std::string::npos) << r.out;
  }
}

// Without a name, info lists the search path and, for each module name,
// the file a run would use: the first directory that has it.
TEST_F(Cli, InfoWithoutANameListsTheModuleEachNameFinds) {
  const fs::path mine = dir_ / "mine";
  fs::create_directories(mine);
  fs::copy_file(LUMPROD_MODULE, mine / ("lumprod" MODULE_SUFFIX));
  // The test assumes that the module file it copies lies in the default directory, next to its
  // siblings.
  const fs::path defaults = fs::path(LUMPROD_MODULE).parent_path();
  const Result r = run({"--module-path", mine.string(), "info"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string expectedStart = "search path:\n  1. " + mine.string() + "  (--module-path)\n";
  EXPECT_EQ(r.out.substr(0, expectedStart.size()), expectedStart) << r.out;
  // The names are padded to a common width, so the gaps differ: "lumprod" with four blanks and
  // "lumfactor" with two both make eleven characters.
  for (const std::string& line :
       {"  lumprod    " + (mine / "lumprod" MODULE_SUFFIX).string() + "\n",
        "  lumfactor  " + (defaults / "lumfactor" MODULE_SUFFIX).string() + "\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "in\n" << r.out;
  EXPECT_EQ(r.out.find((defaults / "lumprod" MODULE_SUFFIX).string()), std::string::npos)
      << "the hidden lumprod is not listed:\n" << r.out;

  // A missing directory is still listed, marked as skipped, and then makes the exit code 2, as it
  // does when a module name is given.
  const Result none = run({"--module-path", (dir_ / "gone").string(), "info"});
  EXPECT_EQ(none.code, 2);
  EXPECT_NE(none.out.find("(--module-path): skipped, no such directory\n"), std::string::npos)
      << none.out;
}

// A module file cut short (an interrupted copy), or an entry named like a
// module that is no module file, is the one a run takes, and is refused
// with the reason before the loader maps it: by info, which lists it as a
// run would take it, and by every subcommand, none of which dies or
// passes it over for a module later on the path.
TEST_F(Cli, WhatInfoShowsIsWhatARunLoads) {
  const fs::path mods = dir_ / "mods";
  fs::create_directories(mods / ("lumpseudo" MODULE_SUFFIX));
  const std::string module = slurp(LUMPROD_MODULE);
  // The cut at 5000 bytes is a cut only if the real module is longer.
  ASSERT_GT(module.size(), 5000u);
  std::ofstream(mods / ("lumprod" MODULE_SUFFIX), std::ios::binary) << module.substr(0, 5000);
  fs::create_symlink("gone" MODULE_SUFFIX, mods / ("lumfactor" MODULE_SUFFIX));
  // Opening a named pipe for reading waits for a writer, so a loader that simply opened this entry
  // would hang. It has to be recognised by its type beforehand.
  ASSERT_EQ(::mkfifo((mods / ("faulty_prints" MODULE_SUFFIX)).c_str(), 0600), 0);
  const struct {
    const char* name;
    std::vector<std::string> params;
    std::string why;
  } cases[] = {
      {"lumprod", {"[1 1 1]"}, "it is cut short: 5000 bytes, where its segments need "},
      {"lumpseudo", {"[2 2]", "1e-6"}, "it is a directory, not a module file"},
      {"lumfactor", {"[2 2]"}, "it is a symbolic link to 'gone" MODULE_SUFFIX "', which does not exist"},
      {"faulty_prints", {}, "it is a named pipe (FIFO), not a module file"},
  };
  // The bad entries come first on the path. The second directory has a real faulty_prints, so
  // passing over a bad entry would show up as a run that succeeds.
  const std::vector<std::string> path = {"--module-path", mods.string(), "--module-path", FAULTY_MODULE_DIR};
  const Result listed = run(with(path, {"info"}));
  EXPECT_EQ(listed.code, 0) << listed.err;
  for (const auto& c : cases) {
    const std::string file = (mods / (std::string(c.name) + MODULE_SUFFIX)).string();
    const std::string refused = "cannot load module '" + std::string(c.name) + "' from " + file + ": " + c.why;
    // The blank after the name keeps it from matching the start of the file name, where the suffix
    // follows directly.
    const std::size_t at = listed.out.find(std::string(c.name) + " ");
    ASSERT_NE(at, std::string::npos) << c.name << " not listed:\n" << listed.out;
    // Takes two lines: the inner find gives the end of the line with the name, the outer one the
    // end of the line after it, which holds the reason.
    const std::string lines = listed.out.substr(at, listed.out.find('\n', listed.out.find('\n', at) + 1) - at);
    EXPECT_NE(lines.find(file + "\n"), std::string::npos) << lines;
    const std::size_t second = lines.find('\n') + 1;
    const std::string said = "a run refuses it: " + c.why;
    EXPECT_EQ(lines.substr(lines.find_first_not_of(' ', second), said.size()), said) << lines;

    const Result info = run(with(path, {"info", c.name}));
    EXPECT_EQ(info.code, 2) << c.name;
    EXPECT_NE(info.out.find("found: " + file + "\nloads: no\n  " + refused), std::string::npos) << info.out;
    for (const char* sub : {"sizes", "call"}) {
      std::vector<std::string> args = with(path, {sub, c.name});
      // call expects its four leading arguments before the dialog parameters; sizes takes the
      // parameters alone.
      if (std::string(sub) == "call") args = with(args, {"0", "[]", "[]", "0"});
      const Result r = run(with(args, c.params));
      EXPECT_EQ(r.code, 2) << sub << " " << c.name << ": " << r.err;
      // The 8 is the length of "sfhost: ". The rest of the line is left out because the byte count
      // that the segments need depends on the build.
      EXPECT_EQ(r.err.substr(0, 8 + refused.size()), "sfhost: " + refused) << sub << " " << c.name;
    }
  }
  // run needs input values as well, so it is tried apart from the loop. Empty standard output
  // shows that not even a header was written.
  const Result r = run(with(path, {"run", "lumprod", "[1 1 1]", "--const", "0=1", "--const", "1=1"}));
  EXPECT_EQ(r.code, 2) << r.err;
  EXPECT_EQ(r.out, "");
}

TEST_F(Cli, ARenamedModuleIsRefusedNamingBothNames) {
  const fs::path mine = dir_ / "mine";
  fs::create_directories(mine);
  // The file is renamed but its contents still call themselves lumprod, so the name inside and the
  // name asked for differ.
  fs::copy_file(LUMPROD_MODULE, mine / ("other" MODULE_SUFFIX));
  const Result info = run({"--module-path", mine.string(), "info", "other"});
  EXPECT_EQ(info.code, 2);
  EXPECT_NE(info.out.find("loads: no\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("'lumprod'"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("'other'"), std::string::npos) << info.out;

  const Result r = run({"--module-path", mine.string(), "run", "other", "[1 1 1]", "--const", "0=1",
                        "--const", "1=1"});
  EXPECT_EQ(r.code, 2);
  // The message must hold both names, so that a user can tell which file was renamed and to what.
  EXPECT_NE(r.err.find("'lumprod'"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("'other'"), std::string::npos) << r.err;
}

TEST_F(Cli, HelpDescribesEverySubcommand) {
  const Result r = run({"--help"});
  EXPECT_EQ(r.code, 0);
  // Checks words and not the layout, so the help can be reworded without changing this test.
  for (const char* word : {"run", "info", "sizes", "call", "--module-path", "Exit codes"})
    EXPECT_NE(r.out.find(word), std::string::npos) << word;
  const Result sub = run({"run", "--help"});
  EXPECT_EQ(sub.code, 0);
  for (const char* word : {"--input", "--const", "--steps", "--step-size", "--output", "--scatter", "--no-check"})
    EXPECT_NE(sub.out.find(word), std::string::npos) << word;
}

// The faulty modules take no parameter and have two input ports and one
// output port of width 4; they output the sum of the inputs.
TEST_F(Cli, BlockMessagesGoToStderrNotTheCsv) {
  // The single values 1 and 2 are spread over ports of width 4, which makes each sum 3. The module
  // prints once at the start and once per step, and with --output absent its text would mix with
  // the rows if it went to standard output.
  const Result r = run({"--module-path", FAULTY_MODULE_DIR, "run", "faulty_prints", "--const", "0=1",
                        "--const", "1=2", "--steps", "2"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "time,y0\n0,3 3 3 3\n1,3 3 3 3\n");
  EXPECT_EQ(r.err, "faulty_prints: start\nfaulty_prints: output call 1\nfaulty_prints: output call 2\n");
}

TEST_F(Cli, AGuardViolationIsABlockError) {
  const Result r = run({"--module-path", FAULTY_MODULE_DIR, "run", "faulty_output_overrun",
                        "--const", "0=1", "--const", "1=2"});
  EXPECT_EQ(r.code, 1);
  // The header is already out when the first step fails, so it remains. The run must not print the
  // values of a step whose block wrote outside its port.
  EXPECT_EQ(r.out, "time,y0\n") << "no row for the failed step";
  EXPECT_EQ(r.err,
            "sfhost: faulty_output_overrun: mdlOutputs wrote past the end of output port 0 "
            "(element 4 of width 4)\n");
}

TEST_F(Cli, ScatterShowsABlockThatAssumesContiguousInput) {
  std::vector<std::string> args = {"--module-path", FAULTY_MODULE_DIR, "run", "faulty_contiguous_input",
                                   "--const", "0=[1 2 3 4]", "--const", "1=[10 20 30 40]"};
  // The plain run succeeds, because the input happens to lie the way the block assumes. Moving the
  // elements apart with --scatter changes the result, and that difference is what reveals the
  // assumption.
  const Result plain = run(args);
  ASSERT_EQ(plain.code, 0) << plain.err;
  args.push_back("--scatter");
  const Result scattered = run(args);
  ASSERT_EQ(scattered.code, 0) << scattered.err;
  EXPECT_NE(plain.out, scattered.out);
  // The counter-check: X = [1 3; 2 4] and Y = [10; 20] give 10 + 60 = 70 and 20 + 80 = 100 from
  // scattered elements as well.
  const Result good = run({"run", "lumprod", "[2 2 1]", "--const", "0=[1 2 3 4]", "--const",
                           "1=[10 20]", "--scatter"});
  EXPECT_EQ(good.out, "time,Z[2x1]\n0,70 100\n") << "a sound block gives the same with scattered input";
}

// ---- outputs that must not destroy anything ---------------------------------------

// A checksum of every regular file under `dir`, by path, but the harness's
// own standard output and error.
std::map<std::string, std::uint64_t> checksums(const fs::path& dir) {
  std::map<std::string, std::uint64_t> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    // is_regular_file follows links, so links need the second test; without it the file behind one
    // would be listed twice. Named pipes are left out too, and reading one could wait for ever.
    if (!e.is_regular_file() || e.is_symlink()) continue;
    const std::string name = e.path().filename().string();
    // These two change with each run and would make every comparison fail. They are skipped at the
    // top level alone.
    if (e.path().parent_path() == dir && (name == "stdout" || name == "stderr")) continue;
    out[e.path().string()] = checksum(slurp(e.path()));
  }
  return out;
}

// Runs `script` with bash in the test's directory, bounded in time, with
// job control, so that a command started with & takes SIGINT; returns its
// exit status.
int bash(const fs::path& dir, const std::string& script) {
  // The binary's path is put in the shell variable S, so scripts call it as "$S". The script is
  // quoted as one word for bash -c, on top of the quoting inside it.
  const std::string cmd = "cd " + shellQuote(dir.string()) + " && timeout 120 bash -c " +
                          shellQuote("set -m\nS=" + shellQuote(SFHOST_BINARY) + "\n" + script);
  const int status = std::system(cmd.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// An output that names a file the run reads, by any name, or a file
// another run is writing, is refused before anything is written: every
// file keeps its checksum, and no temporary file is left.
TEST_F(Cli, AnOutputThatTheRunReadsIsRefused) {
  const fs::path in = file("in.csv", "time,X,Y\n0,1,2\n1,3,4\n");
  fs::create_symlink("in.csv", dir_ / "link.csv");
  // A hard link has no target to follow: it is the same file under a second name, so comparing
  // paths, even resolved ones, cannot find it.
  fs::create_hard_link(in, dir_ / "hard.csv");
  fs::create_symlink("gone.csv", dir_ / "dangling.csv");
  const fs::path modules = dir_ / "m", module = modules / ("lumprod" MODULE_SUFFIX);
  fs::create_directories(modules);
  fs::copy_file(LUMPROD_MODULE, module);

  // Another run writes busy.csv, its standard output, and waits for the
  // rest of its input from a pipe the test holds open.
  const fs::path feed = dir_ / "feed", busy = dir_ / "busy.csv";
  ASSERT_EQ(::mkfifo(feed.c_str(), 0600), 0);
  // The trailing & lets std::system return at once while the other run stays in the background.
  // Its shell waits at the pipe until the test opens the other end.
  ASSERT_EQ(std::system((shellQuote(SFHOST_BINARY) + " run lumprod '[1 1 1]' --input - < " +
                         shellQuote(feed.string()) + " > " + shellQuote(busy.string()) + " 2>/dev/null &")
                            .c_str()),
            0);
  int writer = -1;
  for (int k = 0; k < 1000 && writer < 0; ++k) {
    // A non-blocking open for writing fails as long as nobody reads the pipe, so it is tried again
    // for up to 1000 * 10 ms = 10 s. A blocking open would hang the test if the other run did not
    // start.
    writer = ::open(feed.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GE(writer, 0) << "the other run did not start";
  const std::string first = "time,X,Y\n0,1,2\n";
  ASSERT_EQ(::write(writer, first.data(), first.size()), static_cast<ssize_t>(first.size()));
  // Waits until the first row, 1 * 2 = 2, is in the file. From then on the other run is certainly
  // writing it and is held up for lack of input.
  for (int k = 0; k < 1000 && slurp(busy) != "time,Z[1x1]\n0,2\n"; ++k)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(slurp(busy), "time,Z[1x1]\n0,2\n");

  const std::string reads = ": writing it would destroy what the run reads; choose another output file\n";
  const std::string input = " is the input file '" + in.string() + "'" + reads;
  const struct {
    const char* label;
    // These words go to run() as they are, so a case can name a file with --output or redirect
    // standard output itself. The redirecting case appends, because with ">" the shell would empty
    // the input before sfhost started.
    std::vector<std::string> output;
    std::string err;
  } cases[] = {
      {"the input", {"--output", in.string()}, "sfhost: output file '" + in.string() + "'" + input},
      {"a symbolic link to the input", {"--output", (dir_ / "link.csv").string()},
       "sfhost: output file '" + (dir_ / "link.csv").string() + "'" + input},
      {"a hard link to the input", {"--output", (dir_ / "hard.csv").string()},
       "sfhost: output file '" + (dir_ / "hard.csv").string() + "'" + input},
      {"standard output, appending to the input", {">>", in.string()}, "sfhost: standard output" + input},
      {"the running module", {"--output", module.string()},
       "sfhost: output file '" + module.string() + "' is the module 'lumprod' ('" + module.string() + "')" +
           reads},
      {"a file another run writes", {"--output", busy.string()},
       "sfhost: cannot write output file '" + busy.string() +
           "': another run is writing it (it holds a lock on it)\n"},
      {"a dangling symbolic link", {"--output", (dir_ / "dangling.csv").string()},
       "sfhost: cannot write output file '" + (dir_ / "dangling.csv").string() +
           "': it is a symbolic link to 'gone.csv', which does not exist\n"},
  };
  // Taken once the other run is waiting, so that busy.csv does not change by itself between the
  // comparisons.
  const auto before = checksums(dir_);
  for (const auto& c : cases) {
    const Result r = run(with({"--module-path", modules.string(), "run", "lumprod", "[1 1 1]", "--input",
                               in.string()},
                              c.output));
    EXPECT_EQ(r.code, 2) << c.label;
    EXPECT_EQ(r.err, c.err) << c.label;
    // The map is keyed by path, so it differs for a changed file, a missing one and an extra one
    // alike.
    EXPECT_EQ(checksums(dir_), before) << c.label << ": a file changed, or a temporary one was left";
  }

  // The other run ends as it would have.
  const std::string rest = "1,3,4\n";
  ASSERT_EQ(::write(writer, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
  ::close(writer);
  // Closing the pipe is the end of input for the other run. Its last row, 3 * 4 = 12, shows that
  // the refused attempts did not disturb the file it was writing.
  for (int k = 0; k < 1000 && slurp(busy) != "time,Z[1x1]\n0,2\n1,12\n"; ++k)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(slurp(busy), "time,Z[1x1]\n0,2\n1,12\n");
}

// With standard error closed, neither the search path's warning nor a
// module's message lands in the output file, which reads back.
TEST_F(Cli, AClosedStandardErrorDoesNotBecomeTheOutput) {
  const fs::path out = dir_ / "out.csv";
  // A newly opened file gets the lowest free descriptor. With 2 closed, the output file could
  // become descriptor 2, and whatever is written to standard error would land in it. The missing
  // directory in LUM_MODULE_PATH provides a warning to be written.
  Result r = run(with({"run", "lumprod", "[1 1 1]", "--output", out.string(), "2>&-"}, kConstants),
                 "LUM_MODULE_PATH=/nonexistent");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(slurp(out), "time,Z[1x1]\n0,2\n");
  // The same with a module that prints messages while the output file is open.
  r = run({"--module-path", FAULTY_MODULE_DIR, "run", "faulty_prints", "--const", "0=1", "--const", "1=2",
           "--output", out.string(), "2>&-"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(slurp(out), "time,y0\n0,3 3 3 3\n");
  // With standard input closed, reading it must be reported as an error and not taken for an empty
  // file.
  const Result in = run({"run", "lumprod", "[1 1 1]", "--input", "-", "<&-"});
  EXPECT_EQ(in.code, 2);
  EXPECT_EQ(in.err, "sfhost: cannot read standard input: Bad file descriptor\n");
}

// A run that fails half-way (here at a bad row of a stream) leaves the
// previous output file as it was; one that succeeds replaces it, and the
// new file keeps the old one's permissions.
TEST_F(Cli, AnOutputFileIsReplacedOnlyByARunThatSucceeds) {
  const fs::path out = file("out.csv", "precious\n");
  fs::permissions(out, fs::perms(0640));
  const fs::path bad = file("bad.csv", "time,X,Y\n0,1,2\n1,3,4\n2,x,6\n");
  const Result r = run({"run", "lumprod", "[1 1 1]", "--input", "-", "--output", out.string()},
                       "cat " + shellQuote(bad.string()) + " |");
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "sfhost: <stdin>:4:3: 'x' is not a number\n");
  EXPECT_EQ(slurp(out), "precious\n");
  const Result good = run(with({"run", "lumprod", "[1 1 1]", "--output", out.string()}, kConstants));
  EXPECT_EQ(good.code, 0) << good.err;
  EXPECT_EQ(slurp(out), "time,Z[1x1]\n0,2\n");
  // The mode was set to 0640 before the runs, a value unlike the usual default, so a new file with
  // default permissions would be noticed.
  EXPECT_EQ(fs::status(out).permissions(), fs::perms(0640));
  // The two files are out.csv and bad.csv; the captured standard output and error are not counted.
  EXPECT_EQ(checksums(dir_).size(), 2u) << "a temporary file was left";
}

// SIGINT or SIGTERM after the first rows: the run ends by the signal with a
// message saying how many steps it wrote. A file keeps what it held (no
// shorter run that looks whole); a stream has exactly the rows it names.
TEST_F(Cli, AnInterruptedRunIsToldFromACompleteOne) {
  // 2^53 steps, more than a test can wait for, so the signal is what ends the run.
  const char* const endless = "\"$S\" run lumprod '[1 1 1]' --const 0=1 --const 1=2 --steps 9007199254740992";
  for (const auto& [sig, name] : {std::pair{SIGINT, "SIGINT"}, std::pair{SIGTERM, "SIGTERM"}}) {
    const fs::path out = file("out.csv", "precious\n");
    // The script waits up to 400 * 0.025 s = 10 s for the temporary file beside out.csv to get
    // some content, so that the signal comes after rows have been written. `name + 3` drops "SIG",
    // which leaves INT or TERM for kill. The status of the script is that of wait, and so of the
    // interrupted run.
    const int status =
        bash(dir_, std::string(endless) + " --output out.csv 2>err & p=$!\n"
                   "for i in $(seq 400); do\n"
                   "  find . -maxdepth 1 -name '.out.csv.sfhost-*' -size +0c | grep -q . && break\n"
                   "  sleep 0.025\n"
                   "done\n"
                   "kill -" + std::string(name + 3) + " $p; wait $p");
    // 130 for SIGINT and 143 for SIGTERM, the shell's way of reporting a death by signal.
    EXPECT_EQ(status, 128 + sig) << name;
    EXPECT_EQ(slurp(out), "precious\n") << name;
    EXPECT_TRUE(std::regex_match(slurp(dir_ / "err"),
                                 std::regex("sfhost: interrupted by " + std::string(name) +
                                            " after [1-9][0-9]* step\\(s\\); output file 'out.csv' left "
                                            "as it was\n")))
        << slurp(dir_ / "err");
    // Removed so that the count below sees out.csv alone, and so that the next signal starts
    // without an old message.
    fs::remove(dir_ / "err");
    EXPECT_EQ(checksums(dir_).size(), 1u) << name << ": a temporary file was left";
  }
  // Standard output goes straight to the file here, so the script can wait for the file itself to
  // have content.
  const int status = bash(dir_, std::string(endless) + " >stream.csv 2>err & p=$!\n"
                                "until [ -s stream.csv ]; do sleep 0.025; done\n"
                                "kill -INT $p; wait $p");
  EXPECT_EQ(status, 128 + SIGINT);
  const std::string err = slurp(dir_ / "err");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(err, m, std::regex("sfhost: interrupted by SIGINT after ([0-9]+) step\\(s\\), "
                                                  "written to standard output\n")))
      << err;
  const std::string stream = slurp(dir_ / "stream.csv");
  // One line break belongs to the header, so the number of data rows is one less than the count.
  const auto rows = static_cast<std::size_t>(std::count(stream.begin(), stream.end(), '\n')) - 1;
  // The number in the message must match what the stream holds, or a reader could not tell where
  // the run stopped.
  EXPECT_EQ(std::to_string(rows), m[1].str());
  EXPECT_EQ(stream.back(), '\n') << "the last row is whole";
}

// Eight runs to one output at once: each replaces the file whole, so it
// holds one of them (each has its own step size and values), not a mix.
// The times stay below 100000, which sfhost writes as 1e+05.
TEST_F(Cli, ConcurrentRunsToOneOutputLeaveOneWholeRun) {
  // Run k multiplies a 2x2 matrix of k by one of 2, so each element is 2k + 2k = 4k, and it steps
  // by k. The largest time is 11999 * 8 = 95992. The process id of each run is kept in p1 to p8.
  std::string script;
  for (int k = 1; k <= 8; ++k)
    script += "\"$S\" run lumprod '[2 2 2]' --const 0=" + std::to_string(k) +
              " --const 1=2 --steps 12000 --step-size " + std::to_string(k) + " --output same.csv & p" +
              std::to_string(k) + "=$!\n";
  // eval puts the number into the variable name first, so that "$p3" and so on are read. Waiting
  // for the runs one by one catches a failure in any of them; a bare wait would lose their exit
  // codes.
  script += "failed=0\nfor k in 1 2 3 4 5 6 7 8; do eval wait \\$p$k || failed=1; done\nexit $failed";
  ASSERT_EQ(bash(dir_, script), 0);
  const std::string got = slurp(dir_ / "same.csv");
  int matches = 0;
  // Rebuilds the complete text that each of the eight runs would write. Their values differ, so
  // the file can equal no more than one of them, and a mixture equals none.
  for (int k = 1; k <= 8; ++k) {
    std::string expected = "time,Z[2x2]\n";
    const std::string cell = std::to_string(4 * k);
    for (int i = 0; i < 12000; ++i)
      expected += std::to_string(i * k) + "," + cell + " " + cell + " " + cell + " " + cell + "\n";
    matches += got == expected;
  }
  EXPECT_EQ(matches, 1) << "the file holds no whole run: " << got.substr(0, 200);
  EXPECT_EQ(checksums(dir_).size(), 1u) << "a temporary file was left";
}

// A name that starts with '-' is looked for as typed, without the blank
// that keeps it from the option parser.
TEST_F(Cli, AModuleNameIsLookedForAsTyped) {
  const Result r = run({"info", "-lumprod"});
  EXPECT_EQ(r.code, 2);
  // The 48 characters are 17 for the first line, 19 for "looked for -lumprod", 7 for the suffix
  // and 5 for " in:" with its line break. A suffix of another length needs another number here.
  EXPECT_EQ(r.out.substr(0, 48), "module: -lumprod\nlooked for -lumprod" MODULE_SUFFIX " in:\n");
}

}  // namespace
