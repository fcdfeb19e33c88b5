// fontconfig keeps its configuration and font caches for the life of the
// process (librsvg's text layout and the font lookup load them); the leak
// checker is told so, for this test program only.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
