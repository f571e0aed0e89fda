// Must not compile: the settings file knows nothing of workbooks.
#include "settings/settings_file.h"
#include "sheet/workbook.h"
