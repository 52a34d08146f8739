// Entry of pelvorn-print-host; the browser starts it through native messaging. Arguments are
// ignored: nothing about the host is configured.
#include "host.h"

int main() { return pelvorn::host_main(); }
