/*
 * Turns what the catalog knows of the described blocks into message text and rethrows engine
 * errors with that text attached. loadModule catches a failed lookup and asks notFound, which
 * gathers candidate names from the catalog and the search path and lets closestName pick one by
 * edit distance. initializeSizes catches a wrong parameter count and reads the block's declared
 * sizes to name the parameters concerned. Both keep the error's kind, so callers can still branch
 * on it, and let other errors pass unchanged.
 */
#include "notes.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>

#include "catalog.hpp"

namespace lumcat {

namespace {

// tolower is undefined for negative values other than EOF, which a plain char can hold in a
// non-ASCII name, hence the cast through unsigned char.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The edits (a letter changed, added, dropped, or two neighbours swapped)
// that make a into b.
std::size_t distance(const std::string& a, const std::string& b) {
  // d[i][j] is the distance between the first i letters of a and the first j of b; row 0 and
  // column 0 compare with an empty prefix.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i)
    for (std::size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                          d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      // Two swapped neighbours cost one edit instead of two: "lumprdo" is at distance 1 from
      // "lumprod".
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

// The first item is tested for before the last, so a single item gets no " and "; an empty list
// gives "".
std::string sentence(const std::vector<std::string>& items) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i)
    text += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
  return text;
}

std::string described(const Parameter& p) { return std::string(p.name) + " (" + p.label + ")"; }

}  // namespace

std::string closestName(const std::string& name, const std::vector<std::string>& names) {
  // Names longer than any module's are not compared: the table grows with
  // the product of the lengths.
  if (name.size() > 256) return "";
  std::string best;
  std::size_t bestDistance = 0;
  const std::string typed = lower(name);
  for (const std::string& candidate : names) {
    // The name itself is never suggested, but one that differs only in letters' case is, at
    // distance 0.
    if (candidate == name || candidate.size() > 256) continue;
    const std::size_t d = distance(typed, lower(candidate));
    // A nine-letter name allows three edits; names under three letters count as three, so they
    // still allow one.
    if (d * 3 > std::max<std::size_t>(typed.size(), 3)) continue;
    // Only a strictly smaller distance replaces the best, so among equals the earlier name wins.
    if (best.empty() || d < bestDistance) {
      best = candidate;
      bestDistance = d;
    }
  }
  return best;
}

std::string blockList() {
  std::vector<std::string> items;
  for (const Block& b : blocks()) items.push_back(std::string(b.name) + " (" + b.title + ")");
  return sentence(items);
}

std::string notFound(const std::string& name, const sfengine::SearchPath& path) {
  // The names a user may have meant: the described blocks, then every
  // module file on the path.
  std::vector<std::string> names;
  for (const Block& b : blocks()) names.emplace_back(b.name);
  // Keeps a module file from being listed twice when it belongs to a described block or lies in
  // several folders.
  std::set<std::string> seen(names.begin(), names.end());
  for (const std::filesystem::path& dir : path.dirs) {
    std::error_code ec;
    // With the error_code overloads a missing or unreadable folder just ends its loop; an
    // exception here would take the place of the not-found message.
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
      if (it->path().extension() == sfengine::kModuleSuffix &&
          seen.insert(it->path().stem().string()).second)
        names.push_back(it->path().stem().string());
  }
  const std::string closest = closestName(name, names);
  return (closest.empty() ? "" : "did you mean '" + closest + "'? ") + "the blocks: " + blockList();
}

std::string blocksWithOptions() {
  std::vector<std::string> names;
  for (const Block& b : blocks())
    if (b.factors != nullptr) names.emplace_back(b.name);
  return names.empty() ? "no block" : sentence(names);
}

std::shared_ptr<sfengine::Module> loadModule(const std::string& name,
                                             const sfengine::SearchPath& path,
                                             const sfengine::LoadOptions& options) {
  try {
    return sfengine::loadModule(name, path, options);
  } catch (const sfengine::Error& e) {
    if (e.kind() != sfengine::ErrorKind::ModuleNotFound) throw;
    throw sfengine::Error(e.kind(), std::string(e.what()) + "\n" + notFound(name, path));
  }
}

void initializeSizes(sfengine::Block& block) {
  try {
    block.initializeSizes();
  } catch (const sfengine::Error& e) {
    const Block* d = find(block.module().name());
    const sfengine::DeclaredSizes& s = block.sizes();
    // Unless the description lists as many parameters as the module expects, its names cannot be
    // matched to positions, and the engine's error goes on as it was.
    if (e.kind() != sfengine::ErrorKind::ParameterCount || d == nullptr ||
        d->parameters.size() != static_cast<std::size_t>(s.expectedParams))
      throw;
    std::vector<std::string> items;
    std::string note;
    if (s.givenParams < s.expectedParams) {
      // The count given is also the index of the first missing parameter: with 1 of 2 given, i
      // starts at 1 and the text says "parameter 2".
      for (std::size_t i = static_cast<std::size_t>(s.givenParams); i < d->parameters.size(); ++i) {
        const Parameter& p = d->parameters[i];
        items.push_back("parameter " + std::to_string(i + 1) + ", " + described(p) +
                        (p.usual != nullptr ? std::string(", usually ") + p.usual
                                            : std::string(", for example ") + p.example));
      }
      note = "; missing: ";
      // Each item contains commas of its own, so semicolons separate them.
      for (std::size_t i = 0; i < items.size(); ++i) note += (i == 0 ? "" : "; ") + items[i];
    } else {
      for (const Parameter& p : d->parameters) items.push_back(described(p));
      note = "; the block takes " + sentence(items);
    }
    throw sfengine::Error(e.kind(), e.what() + note, e.block(), e.callback());
  }
}

}  // namespace lumcat
