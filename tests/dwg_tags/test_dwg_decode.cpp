// DWG decoding (filled in with the decoder).
#include <gtest/gtest.h>
