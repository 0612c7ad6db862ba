// The source of the tests' precompiled header's own target (talvo_add_test_pch); the header is all it builds.
