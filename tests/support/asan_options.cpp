// The defaults of an AddressSanitizer run, compiled into every program of the
// -DORVICA_ASAN=ON build (cmake/OrvicaAddressSanitizer.cmake): ASAN_OPTIONS and
// UBSAN_OPTIONS add to them or override them.
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=0";
}

extern "C" const char* __ubsan_default_options()
{
    return "print_stacktrace=1";
}
