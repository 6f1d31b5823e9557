#include "fixtureplugin.h"
