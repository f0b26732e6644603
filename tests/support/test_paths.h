// Where a test, fuzz or benchmark program finds the checkout and the build tree: looked up
// when the program runs (the build tree is the folder above the program that holds
// CMakeCache.txt, the checkout is the one that cache names), never compiled in, so that no
// object file depends on where the checkout lies and a compiler cache serves another clone
// of the same sources. Included into every such program by the build.
#ifndef ZV_TEST_PATHS_H
#define ZV_TEST_PATHS_H

#ifdef __cplusplus
extern "C" {
#endif
const char *ZvTestSourceDir(void);
const char *ZvTestBinaryDir(void);
// base followed by rest; the text lives as long as the process.
const char *ZvTestPath(const char *base, const char *rest);
#ifdef __cplusplus
}
#endif

#define ZV_SOURCE_DIR ZvTestSourceDir()
#define ZV_BINARY_DIR ZvTestBinaryDir()
#define ZV_SOURCE_PATH(rest) ZvTestPath(ZvTestSourceDir(), rest)
#define ZV_BINARY_PATH(rest) ZvTestPath(ZvTestBinaryDir(), rest)

#endif
