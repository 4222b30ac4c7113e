#pragma once

#include "murvale/platform/test_support.h"
