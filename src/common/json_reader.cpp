// Placeholder until the reader lands.
#include "common/json_reader.h"
