// AddressSanitizer's defaults for the sanitized executables on a Mac (cmake/sanitizers.cmake).
// The libraries there come from Homebrew, uninstrumented: a container one of them fills looks
// like an overflow to the instrumented code that reads it. Options in ASAN_OPTIONS add to these.
extern "C" __attribute__((used, visibility("default"))) const char* __asan_default_options() {
  return "detect_container_overflow=0";
}
