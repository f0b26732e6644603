// fontconfig keeps its caches for the life of the process (a clause holding a variation
// selector is drawn in a font looked up through it).
extern "C" const char *__lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
