// sfhost call NAME ARG...: the command-line call NAME(t, x, u, flag, ...)
// and every array it returns.
#include <iostream>

#include "array_text.hpp"
#include "command.hpp"
#include "files.hpp"
#include "notes.hpp"

namespace sfhost {

namespace {

// The upper bound for --nlhs, small enough that the count converts to int without loss.
constexpr std::uint64_t kMaxNlhs = 64;

// The name and the output count are checked first, then the arguments are parsed, and only then is
// the module loaded, so a mistake on the command line is reported without loading anything.
int call(const Common& common, const std::string& word, const std::vector<std::string>& texts,
         const std::string& nlhsText) {
  const std::string name = moduleName(word);
  const std::optional<std::uint64_t> nlhs = parseCount(nlhsText, kMaxNlhs);
  if (!nlhs)
    throw InputError{"--nlhs takes a whole number from 0 to " + std::to_string(kMaxNlhs) +
                     ", in decimal digits; not " + quotedText(nlhsText)};
  Literals literals;
  addLiterals(literals, texts, "argument");
  mx::ArrayList args = literals.arrays();
  auto module = lumcat::loadModule(name, toSearchPath(searchPath(common.modulePath)));
  // These pointers are borrowed: args owns the arrays and must outlive the call.
  std::vector<const mxArray*> raw;
  for (const auto& a : args) raw.push_back(a.get());
  const mx::ArrayList result = module->call(static_cast<int>(*nlhs), raw, &std::cerr);
  // The text is complete before any of it is written, so a failure while describing an output
  // leaves no partial listing. The loop follows the number of arrays returned, not the number
  // asked for.
  std::string text;
  for (std::size_t k = 0; k < result.size(); ++k)
    text += "output " + std::to_string(k + 1) + ": " + describeArray(result[k].get());
  writeStandardOutput(text);
  return kOk;
}

}  // namespace

// CLI11 fills the bound variables when it parses, after this function has returned. They are
// therefore shared pointers, which the returned handler keeps alive until it runs.
Handler declareCall(CLI::App& sub) {
  auto name = std::make_shared<std::string>();
  auto args = std::make_shared<std::vector<std::string>>();
  // Kept as text so that parseCount decides what is a valid count and the refusal can quote the
  // word as given.
  auto nlhs = std::make_shared<std::string>("4");
  sub.add_option("name", *name, "S-function name of the module")->required();
  sub.add_option("args", *args, "Arguments, one literal each: t, x, u, flag, then parameters");
  sub.add_option("--nlhs", *nlhs, "Number of outputs asked for: 0 to 64 (default 4)")
      ->type_name("N");
  sub.footer(
      "Examples:\n"
      "  sfhost call lumpseudo [] [] [] 0 '[3 2]' 1e-6       # the size request\n"
      "  sfhost call lumprod [] [] [] 0 '[2 3 4]' --nlhs 1\n"
      "  sfhost call lumfactor [] [] [] 3 '[2 2]'            # refused: only flag 0 is served");
  return [name, args, nlhs](const Common& common) { return call(common, *name, *args, *nlhs); };
}

}  // namespace sfhost
