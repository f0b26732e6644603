// fontconfig keeps its caches for the life of the process (the alternate-glyph conversion
// looks fonts up through it).
extern "C" const char *__lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
