/*
 * Checks that the mex message and error functions report through whichever CallScope is innermost
 * on the calling thread. The tests put scopes over string streams, call mexPrintf or
 * mexWarnMsgTxt, and compare the captured text and the reported function name, while the error
 * functions are judged by the MexError they throw. Scopes must end in the reverse order of their
 * creation, which the nested C++ blocks give, because ending the inner one brings the outer
 * context back.
 */
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "mex.h"
#include "mex_runtime.hpp"

namespace {

TEST(CallScope, NestsAndRestoresTheOuterContext) {
  std::ostringstream outer, inner;
  EXPECT_STREQ(mexFunctionName(), "");
  {
    mexrt::CallScope a("lumprod", &outer);
    EXPECT_STREQ(mexFunctionName(), "lumprod");
    mexPrintf("one %d\n", 1);
    {
      mexrt::CallScope b("lumfactor", &inner);
      EXPECT_STREQ(mexFunctionName(), "lumfactor");
      mexPrintf("two");
      mexWarnMsgTxt("careful");
    }
    EXPECT_STREQ(mexFunctionName(), "lumprod");
    mexPrintf("three");
  }
  EXPECT_STREQ(mexFunctionName(), "");
  EXPECT_EQ(outer.str(), "one 1\nthree");
  EXPECT_EQ(inner.str(), "twoWarning: careful\n");
}

TEST(CallScope, OutsideEveryScopeMessagesGoToStandardError) {
  std::ostringstream captured;
  // The buffer of std::cerr is shared by the whole process, so it is put back before `captured`
  // dies; cerr would otherwise keep pointing at a destroyed buffer.
  std::streambuf* saved = std::cerr.rdbuf(captured.rdbuf());
  mexPrintf("to stderr");
  {
    mexrt::CallScope nullStream("m", nullptr);
    mexPrintf(" also");
  }
  std::cerr.rdbuf(saved);
  EXPECT_EQ(captured.str(), "to stderr also");
}

TEST(MexPrintf, FormatsLikePrintfAndCountsCharacters) {
  std::ostringstream out;
  mexrt::CallScope scope("m", &out);
  // The fixed message of the numerical core, printed verbatim.
  EXPECT_EQ(mexPrintf("No convergence in 50 SVDCMP2 iterations \n"), 41);
  const std::string longText(1000, 'x');
  // The eight extra characters are '|', the five-wide ' 3.14', another '|' and the '%' that "%%"
  // prints.
  EXPECT_EQ(mexPrintf("%s|%5.2f|%%", longText.c_str(), 3.14159), 1000 + 8);
  EXPECT_EQ(out.str(), "No convergence in 50 SVDCMP2 iterations \n" + longText + "| 3.14|%");
}

TEST(MexPrintf, EachThreadWritesToItsOwnScope) {
  constexpr int kThreads = 4, kLines = 200;
  // Sized before the threads start and not resized afterwards, so the address each thread takes
  // stays valid.
  std::vector<std::ostringstream> streams(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &streams] {
      const std::string name = "block" + std::to_string(t);
      mexrt::CallScope scope(name.c_str(), &streams[t]);
      for (int i = 0; i < kLines; ++i) mexPrintf("%s:%d\n", mexFunctionName(), i);
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    std::string expected;
    for (int i = 0; i < kLines; ++i) expected += "block" + std::to_string(t) + ":" + std::to_string(i) + "\n";
    EXPECT_EQ(streams[t].str(), expected) << "thread " << t;
  }
}

TEST(MexError, CarriesIdentifierAndFormattedText) {
  try {
    mexErrMsgIdAndTxt("SFunction:parameterCount", "%s: expects %d parameter(s)", "lumprod", 1);
    FAIL() << "mexErrMsgIdAndTxt returned";
  } catch (const mexrt::MexError& e) {
    EXPECT_EQ(e.id(), "SFunction:parameterCount");
    EXPECT_STREQ(e.what(), "lumprod: expects 1 parameter(s)");
  }
  try {
    mexErrMsgTxt("Dimensions are too large");
    FAIL() << "mexErrMsgTxt returned";
  } catch (const mexrt::MexError& e) {
    EXPECT_EQ(e.id(), "");
    EXPECT_STREQ(e.what(), "Dimensions are too large");
  }
  // A null message must still end in the exception, without being read as text.
  EXPECT_THROW(mexErrMsgTxt(nullptr), mexrt::MexError);
}

}  // namespace
