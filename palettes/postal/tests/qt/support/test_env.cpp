// The tests' environment (fonts, headless Qt, a private home, the build's data).
#include "render_test_env.h"
