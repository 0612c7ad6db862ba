# Shared build rules of talvo's targets.

set(TALVO_WARNING_FLAGS -Wall -Wextra)

function(talvo_set_target_defaults target)
	target_compile_options(${target} PRIVATE ${TALVO_WARNING_FLAGS})
	target_compile_definitions(${target} PRIVATE
		QT_NO_FOREACH
		QT_MESSAGELOGCONTEXT
		OPENSSL_NO_DEPRECATED
		OPENSSL_API_COMPAT=30000)
	if(WIN32)
		# windows.h, which the VNC libraries' headers bring in, without min/max macros and without the COM
		# headers, whose "interface" macro would take over ordinary names
		target_compile_definitions(${target} PRIVATE NOMINMAX WIN32_LEAN_AND_MEAN)
	endif()
endfunction()

# One Qt Test executable per tst_*.cpp file of the calling directory; each links
# talvo-core, the shared test headers and whatever the caller names in LIBS.
# A Windows build builds only the tests named in WINDOWS, which run under Wine, and says which it leaves
# out; tests named tst_*OnWindows are built for Windows only.
function(talvo_add_tests_in_directory)
	cmake_parse_arguments(ARG "" "" "LIBS;WINDOWS" ${ARGN})
	if(NOT TALVO_BUILD_TESTS)
		return()
	endif()
	# tests that start a whole core object find the platform plugin beside them
	file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/tests" "${TALVO_TEST_BIN_PLUGIN_DIRECTORY}")
	file(CREATE_LINK "${TALVO_TEST_BIN_PLUGIN_DIRECTORY}" "${CMAKE_BINARY_DIR}/tests/plugins" SYMBOLIC)
	file(GLOB test_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp")
	set(left_out)
	foreach(source ${test_sources})
		get_filename_component(name ${source} NAME_WE)
		if(WIN32 AND NOT name IN_LIST ARG_WINDOWS)
			list(APPEND left_out ${name})
			continue()
		endif()
		if(NOT WIN32 AND name MATCHES "OnWindows$")
			continue()
		endif()
		add_executable(${name} ${source})
		talvo_set_target_defaults(${name})
		# test programs mostly wait on the processes they drive; optimising them costs a third of their
		# compile time and buys nothing
		target_compile_options(${name} PRIVATE -O0)
		target_link_libraries(${name} PRIVATE talvo-core talvo-test-support Qt6::Test Qt6::Network ${ARG_LIBS})
		set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
		if(CMAKE_CROSSCOMPILING AND WIN32)
			# Qt Test writes its results to a file under Wine, which the runner prints
			set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${CMAKE_CROSSCOMPILING_EMULATOR};--qttest")
		endif()
		add_dependencies(${name} talvo-test-programs)
		add_test(NAME ${name} COMMAND ${name})
		set_tests_properties(${name} PROPERTIES
			ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TALVO_BUILD_DIR=${CMAKE_BINARY_DIR}"
			TIMEOUT 300)
	endforeach()
	if(WIN32 AND left_out)
		file(RELATIVE_PATH directory "${PROJECT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
		list(JOIN left_out " " left_out)
		message(STATUS "Windows build: not built in ${directory} (Linux only): ${left_out}")
	endif()
endfunction()

# A Qt plugin named NAME.so, or NAME.dll on Windows (no "lib" prefix), in the plugins directory beside the programs.
function(talvo_add_plugin name)
	cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
	add_library(${name} MODULE ${ARG_SOURCES})
	talvo_set_target_defaults(${name})
	target_link_libraries(${name} PRIVATE talvo-core ${ARG_LIBS})
	set_target_properties(${name} PROPERTIES PREFIX "")
	# the plugins of the product live under plugins/, the tests' own plugins elsewhere: those only in the
	# tests' plugin directory, so that no program of the product offers them
	string(FIND "${CMAKE_CURRENT_SOURCE_DIR}/" "${PROJECT_SOURCE_DIR}/plugins/" position)
	if(position EQUAL 0)
		set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY "${TALVO_PLUGIN_OUTPUT_DIRECTORY}")
		set_property(GLOBAL APPEND PROPERTY TALVO_PRODUCT_PLUGINS ${name})
		if(TALVO_BUILD_TESTS)
			add_custom_command(TARGET ${name} POST_BUILD
				COMMAND "${CMAKE_COMMAND}" -E make_directory "${TALVO_TEST_BIN_PLUGIN_DIRECTORY}"
				COMMAND "${CMAKE_COMMAND}" -E create_symlink "$<TARGET_FILE:${name}>"
					"${TALVO_TEST_BIN_PLUGIN_DIRECTORY}/$<TARGET_FILE_NAME:${name}>"
				VERBATIM)
		endif()
	else()
		set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY "${TALVO_TEST_BIN_PLUGIN_DIRECTORY}")
	endif()
endfunction()

# The console's tests with a feature plugin of their own beside them (tests/support/test-master-feature-plugin).
set(TALVO_MASTER_TEST_DIRECTORY "${CMAKE_BINARY_DIR}/tests/master")

# A test program that runs the core as a real program does, beside a plugin directory of its own holding
# only the plugins named, so that what it loads is what the test is about.
function(talvo_place_test_beside_plugins target)
	set(directory "${CMAKE_BINARY_DIR}/tests/beside-plugins/${target}")
	file(MAKE_DIRECTORY "${directory}/plugins")
	foreach(plugin ${ARGN})
		file(CREATE_LINK "${TALVO_PLUGIN_OUTPUT_DIRECTORY}/${plugin}.so" "${directory}/plugins/${plugin}.so" SYMBOLIC)
	endforeach()
	set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${directory}")
	add_dependencies(${target} ${ARGN})
endfunction()

# Widget tests that run on the journaling platform plugin (tests/support/journal-platform): their
# programs sit beside its plugin directory, which holds no other platform plugin.
set(TALVO_JOURNAL_TEST_DIRECTORY "${CMAKE_BINARY_DIR}/tests/platform-journal")
function(talvo_use_journal_platform)
	foreach(target ${ARGN})
		set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${TALVO_JOURNAL_TEST_DIRECTORY}")
		add_dependencies(${target} journal-platform)
	endforeach()
endfunction()

# Runs the test functions (or rows, as "function:row") of a test program at the programs' real time-outs,
# which the program's own run shortens through ShortTimeout, as the test NAME labelled slow.
function(talvo_add_real_timeout_test name program)
	if(NOT TALVO_BUILD_TESTS)
		return()
	endif()
	add_test(NAME ${name} COMMAND ${program} ${ARGN})
	set_tests_properties(${name} PROPERTIES LABELS slow TIMEOUT 300
		ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TALVO_BUILD_DIR=${CMAKE_BINARY_DIR};TALVO_TEST_REAL_TIMEOUTS=1")
endfunction()
