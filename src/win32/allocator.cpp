// Every C++ allocation of the Windows programs goes to mimalloc, which keeps freed memory for the
// next block instead of handing it back to the system: under Wine a first write to a fresh page
// costs about 10 us, so a large buffer built anew per message or per save used to pay for all of
// its pages every time.
#include <mimalloc-new-delete.h>

namespace {

// Freed memory stays committed for the life of the process (a host lives for a few messages): a
// decommitted page is a fresh page again at its next use. Blocks of more than 16 MiB (the pixels
// of a large label) still go back to the system when they are freed.
const bool decommit_off = [] {
  mi_option_disable(mi_option_allow_decommit);
  return true;
}();

}  // namespace
