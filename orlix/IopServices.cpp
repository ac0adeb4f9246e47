#include "IopServices.h"

IopServices iopServices = {};
