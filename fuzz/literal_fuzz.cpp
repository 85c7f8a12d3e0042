// The dialog-parameter literal parser on arbitrary text: an array, or a
// LiteralError whose column points into (or just past) the text and whose
// shown form is printable; nothing else. A parsed array of modest size is
// also shown as text, which must work for whatever the parser can build.
#include <string>
#include <string_view>

#include "array_text.hpp"
#include "fuzz_support.hpp"
#include "literal.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t length) {
  const std::string_view text(reinterpret_cast<const char*>(data), length);
  try {
    const mx::ArrayPtr a = sfhost::parseLiteral(text);
    fuzz::check(a != nullptr, "the parser returned no array and no error");
    fuzz::check(mxGetNumberOfElements(a.get()) <= sfhost::kMaxLiteralElements,
                "an array larger than the literal limit");
    // An empty array still walks its dimensions, a sparse one its columns.
    fuzz::check(mxGetM(a.get()) <= sfhost::kMaxLiteralElements &&
                    mxGetN(a.get()) + (mxIsSparse(a.get()) ? 1 : 0) <= sfhost::kMaxLiteralElements,
                "a dimension past the literal budget");
    // Showing tens of millions of elements (ones(4e4, 1e3) parses) is slow
    // without telling anything more.
    if (mxGetNumberOfElements(a.get()) <= 4096) {
      const std::string shown = sfhost::describeArray(a.get());
      fuzz::check(!shown.empty() && shown.back() == '\n', "an array shown without a final newline");
    }
  } catch (const sfhost::LiteralError& e) {
    fuzz::check(!e.problem().empty(), "an error without a problem");
    fuzz::check(e.column() >= 1 && e.column() <= text.size() + 1, "an error column outside the text");
    const std::string shown = sfhost::showLiteralError(text, e);
    fuzz::check(shown.find(e.problem()) != std::string::npos, "the shown error lacks the problem");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    fuzz::fail("an exception other than LiteralError");
  }
  return 0;
}
