// The signal CSV reader on arbitrary text: a table whose rows match the
// declared port widths, in non-decreasing time, or a SignalFileError that
// names the file, a line and a column; nothing else. A table that reads
// is written back and must read back to the same values, bit for bit
// (NaN payloads aside).
//
// Input: byte 0 gives the port count (% 4), one byte per port its width
// (% 6); the rest is the file.
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "bits.hpp"
#include "fuzz_support.hpp"
#include "signal_csv.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t length) {
  fuzz::Input in(data, length);
  const int ports = in.byte() % 4;
  std::vector<std::size_t> widths;
  for (int p = 0; p < ports; ++p) widths.push_back(in.byte() % 6);
  const std::size_t skip = length - in.remaining();
  std::istringstream file(std::string(reinterpret_cast<const char*>(data) + skip, length - skip));

  sfhost::SignalTable table;
  try {
    table = sfhost::readSignalCsv(file, "signal.csv", widths);
  } catch (const sfhost::SignalFileError& e) {
    const std::string what = e.what();
    fuzz::check(what.rfind("signal.csv:", 0) == 0, "an error that does not name the file");
    fuzz::check(e.line() >= 1 && e.column() >= 1, "an error without a line and column");
    fuzz::check(!e.problem().empty(), "an error without a problem");
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    fuzz::fail("an exception other than SignalFileError");
  }

  fuzz::check(table.columns.size() == widths.size() + 1, "a header that does not match the ports");
  for (std::size_t r = 0; r < table.rows.size(); ++r) {
    const auto& row = table.rows[r];
    fuzz::check(row.ports.size() == widths.size(), "a row without one entry per port");
    for (std::size_t p = 0; p < widths.size(); ++p)
      fuzz::check(row.ports[p].size() == widths[p], "a cell of the wrong width");
    fuzz::check(!std::isnan(row.time), "a NaN time");
    if (r > 0) fuzz::check(row.time >= table.rows[r - 1].time, "time going backwards");
  }

  // Round trip through the writer, which refuses only a header that, as
  // it writes it (quoted), would pass the line limit.
  const std::vector<std::string> names(table.columns.begin() + 1, table.columns.end());
  if (!sfhost::headerProblem(names, widths).empty()) return 0;
  std::ostringstream out;
  {
    sfhost::SignalCsvWriter writer(out, names, widths);
    for (const auto& row : table.rows) {
      std::vector<std::span<const double>> cells(row.ports.begin(), row.ports.end());
      writer.writeRow(row.time, cells);
    }
  }
  std::istringstream back(out.str());
  sfhost::SignalTable again;
  try {
    again = sfhost::readSignalCsv(back, "written.csv", widths);
  } catch (const sfhost::SignalFileError& e) {
    std::fprintf(stderr, "%s\n--- written:\n%s", e.what(), out.str().c_str());
    fuzz::fail("what the writer wrote does not read back");
  }
  fuzz::check(again.rows.size() == table.rows.size(), "the round trip changed the row count");
  for (std::size_t r = 0; r < table.rows.size(); ++r) {
    fuzz::check(testsupport::sameBitsOrNaN(again.rows[r].time, table.rows[r].time), "the round trip changed a time");
    for (std::size_t p = 0; p < widths.size(); ++p)
      for (std::size_t i = 0; i < widths[p]; ++i)
        fuzz::check(testsupport::sameBitsOrNaN(again.rows[r].ports[p][i], table.rows[r].ports[p][i]),
                    "the round trip changed a value");
  }
  return 0;
}
