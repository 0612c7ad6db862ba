// Read before each grouped test class's source (talvo_add_tests_in_directory): the class's main function
// becomes its entry in its folder's program. A forced header rather than a definition of main on the
// command line, so that it comes after the tests' precompiled header, which mentions main.
#pragma once

#define main TALVO_TEST_MAIN
