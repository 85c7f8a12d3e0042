// The engine's message stream for a front end that shows text in pieces (an
// interpreter's console): what a module prints with mexPrintf is gathered
// and handed on whole at each flush, and mexPrintf flushes after each call.
#pragma once

#include <functional>
#include <ostream>
#include <streambuf>
#include <string>
#include <utility>

namespace sfengine {

class FlushedMessages : public std::streambuf {
 public:
  using Show = std::function<void(const std::string&)>;
  explicit FlushedMessages(Show show) : show_(std::move(show)) {}

  std::ostream& stream() { return stream_; }

 protected:
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) pending_.push_back(traits_type::to_char_type(c));
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    pending_.append(s, static_cast<std::size_t>(n));
    return n;
  }
  int sync() override {
    if (!pending_.empty() && show_) show_(pending_);
    pending_.clear();
    return 0;
  }

 private:
  Show show_;
  std::string pending_;
  std::ostream stream_{this};
};

}  // namespace sfengine
