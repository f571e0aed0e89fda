// Must not compile: the calculators sit below the run layer.
#include "calc/way_report.h"
#include "run/request.h"
