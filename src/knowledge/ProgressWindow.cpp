#include "knowledge/ProgressWindow.h"
