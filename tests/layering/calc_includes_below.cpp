// Compiles: the same library reaching down the graph (keeps the two probes
// above honest — they fail on the include, not on the setup).
#include "areas/area_lookup.h"
#include "calc/way_report.h"
#include "core/record.h"
