// What every spooler query shares: the owner of a printer handle and the buffer that the spooler
// fills with variable-size records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "win32/unique_handle.h"
#include "win32/win_api.h"

namespace pelvorn::win {

// A printer handle from OpenPrinterW, closed with ClosePrinter, whose result is of no use to
// anybody.
inline void close_printer(Handle h) { win_api().ClosePrinter(h); }
using UniquePrinterHandle = UniqueHandle<NullIsNone<Handle, close_printer>>;

// Records with pointers into the same buffer: zero-filled, aligned to 8 bytes and `needed` bytes
// raised to a multiple of 8, so that the record structures can be read in place however the
// spooler packs its strings. The fill call is given `needed` itself, never the raised size.
class SpoolerBuffer {
 public:
  explicit SpoolerBuffer(uint32_t needed) : words_((size_t{needed} + 7) / 8, 0) {}
  uint8_t* data() { return reinterpret_cast<uint8_t*>(words_.data()); }
  const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(words_.data()); }

 private:
  std::vector<uint64_t> words_;
};

}  // namespace pelvorn::win
