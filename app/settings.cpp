// The run-time settings record; all zero until start-up sets it.
#include "app/settings.h"

Settings settings;
