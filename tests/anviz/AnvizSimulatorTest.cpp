#include "unitsim/AnvizSimulator.h"
