// For the sanitizer build: the tests in this program run the web engine in their own process,
// and fontconfig and the JavaScript engine keep caches for the life of the process that they
// do not free at exit. LeakSanitizer reads these suppressions at start; allocations of our own,
// and those GTK and WebKit make for us, are still checked.

// The sanitizer runtime asks for this name.
// NOLINTBEGIN(bugprone-reserved-identifier)
extern "C" const char* __lsan_default_suppressions();

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libjavascriptcoregtk-4.1.so\n";
}
// NOLINTEND(bugprone-reserved-identifier)
