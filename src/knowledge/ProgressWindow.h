// The progress window shared by all long operations.
#pragma once
