// The drawing tests' environment (fonts, headless Qt, a private home).
#include "../../../../tests/support/render_test_env.h"
