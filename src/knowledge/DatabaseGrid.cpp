#include "knowledge/DatabaseGrid.h"
