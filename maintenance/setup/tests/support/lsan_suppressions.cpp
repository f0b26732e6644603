// fontconfig keeps its caches until exit (Qt's font database in the window test).
extern "C" const char *__lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
