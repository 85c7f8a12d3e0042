// The version a module was built with: the wrapper leaves it as an ELF
// note (owner "lumblocks", type 1, the version text NUL-terminated), which
// we find in the note segments of the loaded object that holds the entry.
#include <link.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "engine.hpp"

namespace sfengine {
namespace {

constexpr char kNoteOwner[] = "lumblocks";
constexpr std::uint32_t kVersionNoteType = 1;

struct Search {
  std::uintptr_t address;
  std::string version;
  bool found = false;
};

std::size_t roundUp(std::size_t n, std::size_t align) { return (n + align - 1) / align * align; }

// The version note in one note segment, if any; every length is checked
// against the segment before it is used.
bool readNotes(const unsigned char* p, std::size_t size, std::size_t align, std::string& out) {
  std::size_t at = 0;
  while (size - at >= sizeof(ElfW(Nhdr))) {
    ElfW(Nhdr) h;
    std::memcpy(&h, p + at, sizeof h);
    const std::size_t nameAt = at + sizeof h;
    if (h.n_namesz > size - nameAt) return false;
    const std::size_t descAt = nameAt + roundUp(h.n_namesz, align);
    if (descAt > size || h.n_descsz > size - descAt) return false;
    if (h.n_type == kVersionNoteType && h.n_namesz == sizeof kNoteOwner &&
        std::memcmp(p + nameAt, kNoteOwner, sizeof kNoteOwner) == 0) {
      const char* d = reinterpret_cast<const char*>(p + descAt);
      out.assign(d, strnlen(d, h.n_descsz));
      return true;
    }
    at = descAt + roundUp(h.n_descsz, align);
    if (at > size) return false;
  }
  return false;
}

int visit(dl_phdr_info* info, std::size_t, void* data) {
  auto* s = static_cast<Search*>(data);
  bool holds = false;
  for (ElfW(Half) k = 0; k < info->dlpi_phnum && !holds; ++k) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[k];
    const std::uintptr_t begin = info->dlpi_addr + ph.p_vaddr;
    holds = ph.p_type == PT_LOAD && s->address >= begin && s->address - begin < ph.p_memsz;
  }
  if (!holds) return 0;
  for (ElfW(Half) k = 0; k < info->dlpi_phnum; ++k) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[k];
    if (ph.p_type != PT_NOTE) continue;
    const std::size_t align = ph.p_align == 8 ? 8 : 4;
    const auto* p = reinterpret_cast<const unsigned char*>(info->dlpi_addr + ph.p_vaddr);
    if (readNotes(p, ph.p_memsz, align, s->version)) {
      s->found = true;
      break;
    }
  }
  return 1;  // the object holding the address was seen: stop
}

}  // namespace

std::string builtVersionAt(const void* address) {
  Search s{reinterpret_cast<std::uintptr_t>(address), {}};
  dl_iterate_phdr(visit, &s);
  return s.found ? s.version : std::string();
}

}  // namespace sfengine
