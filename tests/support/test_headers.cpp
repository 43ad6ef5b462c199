// Compiled by the target `test_headers` alone, which makes the precompiled
// header of GoogleTest and the standard headers that the three test programs
// share (cmake/host.cmake).
