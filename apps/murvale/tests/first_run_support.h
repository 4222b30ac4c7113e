#pragma once
// Moved beside the program support: support/first_run.h.
#include "support/first_run.h"
