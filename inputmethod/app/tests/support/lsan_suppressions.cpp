// fontconfig keeps its caches for the life of the process (the about window's text is laid
// out with fonts found through it).
extern "C" const char *__lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
