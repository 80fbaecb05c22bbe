// The one source of tutorly_test_pch (cmake/TutorlyHelpers.cmake), which builds the
// precompiled header every test program reuses; it compiles nothing of its own.
