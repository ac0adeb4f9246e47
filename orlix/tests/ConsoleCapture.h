#pragma once

// The tests' console capture lives with the foundation's test support.
#include "CapturedConsole.h"
