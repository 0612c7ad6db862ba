# Shared build rules of talvo's targets.

include(TestSourceNames)

set(TALVO_WARNING_FLAGS -Wall -Wextra)
# Test code mostly waits on the processes it drives: optimising it costs a third of its compile time and
# buys nothing, and line tables (-g1) are enough for a test's backtrace at half the compile time and a
# third of the objects of full debug information.
set(TALVO_TEST_COMPILE_OPTIONS -O0 -g1)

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

# The tests of a folder build into one program, talvo-tests-<folder> in tests/groups/: a program per test
# class would add nothing but its link and its start-up. Each class stays a target of its own (an object
# library named tst_Foo, which callers give libraries, sources, dependencies and an output directory as
# before) and a ctest test of its own: the program is linked as tst_Foo into the class's output directory
# (tests/ unless the caller sets RUNTIME_OUTPUT_DIRECTORY), and the name it is started as selects the class,
# so a test runs, and finds what lies beside it, as a program of its own did. Each class's main is renamed
# at compile time to talvo_test_main_tst_Foo (cmake/TestGroupClass.h). scripts/build.sh builds a class's
# program for its name.
# A few classes of a folder are compiled as one unit (talvo_unite_test_classes).
# Classes named in SEPARATE are programs of their own, for a test that must not share its process image
# (an instrumented runtime, say); TALVO_GROUP_TESTS=OFF makes every class one.
# A Windows build builds only the tests named in WINDOWS, which run under Wine, and says which it leaves
# out; tests named tst_*OnWindows are built for Windows only.
option(TALVO_GROUP_TESTS "Build the tests of a folder into one program" ON)
option(TALVO_TEST_PCH "Precompile Qt Test and the Qt headers most test classes include" ON)
option(TALVO_UNITE_TESTS "Compile a folder's grouped test classes a few to a unit" ON)

# The precompiled header of the grouped test classes, built once by a target of its own that every class
# reuses: Qt Test and the Qt headers that most classes include, which take most of a class's compile time.
function(talvo_add_test_pch)
	if(NOT TALVO_BUILD_TESTS OR NOT TALVO_GROUP_TESTS OR NOT TALVO_TEST_PCH)
		return()
	endif()
	add_library(talvo-test-pch OBJECT "${PROJECT_SOURCE_DIR}/cmake/TestPrecompiled.cpp")
	talvo_set_target_defaults(talvo-test-pch)
	target_compile_options(talvo-test-pch PRIVATE ${TALVO_TEST_COMPILE_OPTIONS})
	target_link_libraries(talvo-test-pch PRIVATE talvo-core talvo-test-support Qt6::Test Qt6::Network)
	set_target_properties(talvo-test-pch PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
	target_precompile_headers(talvo-test-pch PRIVATE
		<QTest> <QApplication> <QTemporaryDir> <QSignalSpy> <QRegularExpression> <QDir> <QProcess>
		<QElapsedTimer> <QPushButton> <QLineEdit> <QTimer> <QFile> <QTcpSocket> <QTcpServer> <QSettings>
		<QLabel> <memory>)
	set(TALVO_TEST_PCH_HEADER "${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/talvo-test-pch.dir/cmake_pch.hxx" PARENT_SCOPE)
	# Qt Test's definitions of the build and source folders differ by folder, and its header reads them: a
	# class of another folder could not use the header. Only QFINDTESTDATA needs them.
	set_property(TARGET Qt6::Test PROPERTY INTERFACE_COMPILE_DEFINITIONS QT_TESTLIB_LIB)
endfunction()

# What the compiler defines on its own (__linux__, _WIN32...), for moc to read a test's conditional parts as
# the compiler does.
set(TALVO_MOC_PREDEFS "${CMAKE_BINARY_DIR}/tests/moc_predefs.h")
if(TALVO_BUILD_TESTS AND NOT EXISTS "${TALVO_MOC_PREDEFS}")
	file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
	execute_process(COMMAND ${CMAKE_CXX_COMPILER_PREDEFINES_COMMAND} -std=c++17
		OUTPUT_FILE "${TALVO_MOC_PREDEFS}" RESULT_VARIABLE result)
	if(NOT result EQUAL 0)
		message(FATAL_ERROR "could not read the compiler's predefined macros for moc")
	endif()
endif()

# A test class includes its own moc output (tst_Foo.moc), which a plain moc run makes: AUTOMOC's step per
# target, and the empty unit it compiles, took longer than moc itself.
function(talvo_moc_test_source target source)
	get_filename_component(name "${source}" NAME_WE)
	set(directory "${CMAKE_CURRENT_BINARY_DIR}/${target}_moc")
	set(output "${directory}/${name}.moc")
	set(parameters "${directory}/${name}.moc_parameters")
	set(definitions "$<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>")
	set(includes "$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>")
	file(GENERATE OUTPUT "${parameters}" CONTENT
		"$<$<BOOL:${definitions}>:-D$<JOIN:${definitions},\n-D>\n>$<$<BOOL:${includes}>:-I$<JOIN:${includes},\n-I>\n>--include\n${TALVO_MOC_PREDEFS}\n-o\n${output}\n${source}\n")
	add_custom_command(OUTPUT "${output}"
		COMMAND Qt6::moc "@${parameters}"
		DEPENDS "${source}" "${parameters}" Qt6::moc
		COMMENT "Running moc on ${name}.cpp"
		VERBATIM)
	target_sources(${target} PRIVATE "${output}")
	set_source_files_properties("${output}" PROPERTIES HEADER_FILE_ONLY ON)
	target_include_directories(${target} PRIVATE "${directory}")
	# a caller that adds sources of classes with signals turns AUTOMOC on again for those
	set_source_files_properties("${source}" PROPERTIES SKIP_AUTOMOC ON)
	set_target_properties(${target} PROPERTIES AUTOMOC OFF AUTOUIC OFF)
endfunction()

function(talvo_add_tests_in_directory)
	cmake_parse_arguments(ARG "" "" "LIBS;WINDOWS;SEPARATE" ${ARGN})
	if(NOT TALVO_BUILD_TESTS)
		return()
	endif()
	# tests that start a whole core object find the platform plugin beside them
	file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/tests" "${TALVO_TEST_BIN_PLUGIN_DIRECTORY}")
	file(CREATE_LINK "${TALVO_TEST_BIN_PLUGIN_DIRECTORY}" "${CMAKE_BINARY_DIR}/tests/plugins" SYMBOLIC)
	file(GLOB test_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp")
	set(left_out)
	set(grouped)
	foreach(source ${test_sources})
		get_filename_component(name ${source} NAME_WE)
		if(WIN32 AND NOT name IN_LIST ARG_WINDOWS)
			list(APPEND left_out ${name})
			continue()
		endif()
		if(NOT WIN32 AND name MATCHES "OnWindows$")
			continue()
		endif()
		if(TALVO_GROUP_TESTS AND NOT name IN_LIST ARG_SEPARATE)
			add_library(${name} OBJECT ${source})
			target_compile_definitions(${name} PRIVATE TALVO_TEST_MAIN=talvo_test_main_${name})
			# Only the class's own source takes the precompiled header: loading it costs seconds, and the
			# target's other unit, AUTOMOC's mocs_compilation.cpp, is empty since the class includes its moc.
			# By hand rather than as REUSE_FROM, so that it comes before the forced header, which names main.
			if(TARGET talvo-test-pch)
				set_property(SOURCE ${source} APPEND PROPERTY COMPILE_OPTIONS -Winvalid-pch -include "${TALVO_TEST_PCH_HEADER}")
				add_dependencies(${name} talvo-test-pch)
			endif()
			set_property(SOURCE ${source} APPEND PROPERTY COMPILE_OPTIONS -include "${PROJECT_SOURCE_DIR}/cmake/TestGroupClass.h")
			set_target_properties(${name} PROPERTIES TALVO_TEST_SOURCE "${source}")
			list(APPEND grouped ${name})
		else()
			add_executable(${name} ${source})
			if(CMAKE_CROSSCOMPILING AND WIN32)
				# Qt Test writes its results to a file under Wine, which the runner prints
				set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${CMAKE_CROSSCOMPILING_EMULATOR};--qttest")
			endif()
		endif()
		talvo_set_target_defaults(${name})
		if(TALVO_GROUP_TESTS AND NOT name IN_LIST ARG_SEPARATE)
			talvo_moc_test_source(${name} ${source})
		endif()
		target_compile_options(${name} PRIVATE ${TALVO_TEST_COMPILE_OPTIONS})
		target_link_libraries(${name} PRIVATE talvo-core talvo-test-support talvo-test-support-core Qt6::Test Qt6::Network
			${ARG_LIBS} $<TARGET_NAME_IF_EXISTS:talvo-test-feature-support>)
		set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
		add_dependencies(${name} talvo-test-programs)
		talvo_test_command(command ${name})
		add_test(NAME ${name} COMMAND ${command})
		set_tests_properties(${name} PROPERTIES
			ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TALVO_BUILD_DIR=${CMAKE_BINARY_DIR}"
			TIMEOUT 300)
	endforeach()
	if(grouped)
		talvo_add_test_group("${grouped}")
		if(TALVO_UNITE_TESTS)
			# once the caller has given its classes their settings
			list(JOIN grouped " " class_arguments)
			cmake_language(EVAL CODE "cmake_language(DEFER CALL talvo_unite_test_classes ${class_arguments})")
		endif()
	endif()
	if(WIN32 AND left_out)
		file(RELATIVE_PATH directory "${PROJECT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
		list(JOIN left_out " " left_out)
		message(STATUS "Windows build: not built in ${directory} (Linux only): ${left_out}")
	endif()
endfunction()

# The command that runs the test class name: its own program, or its link to its folder's program.
function(talvo_test_command variable name)
	get_target_property(type ${name} TYPE)
	if(type STREQUAL "EXECUTABLE")
		set(${variable} ${name} PARENT_SCOPE)
		return()
	endif()
	set(command "$<TARGET_PROPERTY:${name},RUNTIME_OUTPUT_DIRECTORY>/${name}${CMAKE_EXECUTABLE_SUFFIX}")
	if(CMAKE_CROSSCOMPILING AND WIN32)
		set(command ${CMAKE_CROSSCOMPILING_EMULATOR} --qttest ${command})
	endif()
	set(${variable} ${command} PARENT_SCOPE)
endfunction()

# What a grouped class is compiled with, without its own main and moc folder: classes alike in this can
# share a unit.
function(talvo_test_class_settings variable class)
	set(settings)
	foreach(property LINK_LIBRARIES INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FEATURES)
		get_target_property(value ${class} ${property})
		if(value)
			list(REMOVE_ITEM value "TALVO_TEST_MAIN=talvo_test_main_${class}" "${CMAKE_CURRENT_BINARY_DIR}/${class}_moc")
		endif()
		string(APPEND settings "${property}=${value};")
	endforeach()
	set(${variable} "${settings}" PARENT_SCOPE)
endfunction()

# Compiles the grouped classes of a folder a few to a unit: compiled alone, each class instantiates and
# emits the same Qt and Qt Test code again, most of its compile time. A unit holds classes with the same
# settings, the same using-directives (so that no source sees a namespace it did not open) and no
# file-scope name in common (talvo_test_source_names). Its first class's target compiles it; the others'
# keep their moc and any sources of their own. TALVO_UNITE_TESTS=OFF compiles each class alone.
set(TALVO_TEST_UNIT_SIZE 6)
function(talvo_unite_test_classes)
	set(units)
	foreach(class ${ARGN})
		get_target_property(source ${class} TALVO_TEST_SOURCE)
		talvo_test_class_settings(settings ${class})
		talvo_test_source_names(names usings "${source}")
		string(APPEND settings "using=${usings}")
		set(placed FALSE)
		foreach(unit ${units})
			list(LENGTH unit_${unit}_classes size)
			if(NOT size LESS TALVO_TEST_UNIT_SIZE OR NOT settings STREQUAL unit_${unit}_settings)
				continue()
			endif()
			talvo_test_names_clash(clash "${names}" "${unit_${unit}_names}")
			if(NOT clash)
				list(APPEND unit_${unit}_classes ${class})
				list(APPEND unit_${unit}_names ${names})
				set(placed TRUE)
				break()
			endif()
		endforeach()
		if(NOT placed)
			list(LENGTH units unit)
			list(APPEND units ${unit})
			set(unit_${unit}_classes ${class})
			set(unit_${unit}_names ${names})
			set(unit_${unit}_settings "${settings}")
		endif()
	endforeach()
	foreach(unit ${units})
		list(LENGTH unit_${unit}_classes size)
		if(size LESS 2)
			continue()
		endif()
		list(GET unit_${unit}_classes 0 host)
		list(JOIN unit_${unit}_classes ", " listed)
		set(content "// The test classes ${listed} in one unit (talvo_unite_test_classes).\n")
		foreach(class ${unit_${unit}_classes})
			get_target_property(source ${class} TALVO_TEST_SOURCE)
			string(APPEND content "#undef TALVO_TEST_MAIN\n#define TALVO_TEST_MAIN talvo_test_main_${class}\n"
				"#include \"${source}\"\n")
			if(NOT class STREQUAL host)
				set_source_files_properties("${source}" PROPERTIES HEADER_FILE_ONLY ON)
				target_include_directories(${host} PRIVATE "${CMAKE_CURRENT_BINARY_DIR}/${class}_moc")
				# its moc output is the unit's input
				add_dependencies(${host} ${class})
			endif()
		endforeach()
		get_target_property(host_source ${host} TALVO_TEST_SOURCE)
		get_source_file_property(options "${host_source}" COMPILE_OPTIONS)
		set(unit_source "${CMAKE_CURRENT_BINARY_DIR}/${host}_unit.cpp")
		file(CONFIGURE OUTPUT "${unit_source}" CONTENT "${content}" @ONLY)
		set_source_files_properties("${host_source}" PROPERTIES HEADER_FILE_ONLY ON)
		# a class with a member of its source's anonymous namespace is warned about once it is included,
		# as if a header defined it for several units; the unit is its only one
		set_source_files_properties("${unit_source}" PROPERTIES COMPILE_OPTIONS "${options};-Wno-subobject-linkage"
			SKIP_AUTOMOC ON)
		target_sources(${host} PRIVATE "${unit_source}")
	endforeach()
endfunction()

# The program of the calling folder's grouped test classes (see talvo_add_tests_in_directory).
function(talvo_add_test_group classes)
	file(RELATIVE_PATH folder "${PROJECT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
	string(REGEX REPLACE "(^tests/|/tests$)" "" folder "${folder}")
	string(REPLACE "/" "-" folder "${folder}")
	set(group talvo-tests-${folder})

	set(declarations)
	set(entries)
	set(link_commands)
	foreach(class ${classes})
		string(APPEND declarations "int talvo_test_main_${class}(int argc, char** argv);\n")
		string(APPEND entries "\t{\"${class}\", talvo_test_main_${class}},\n")
		set(directory "$<TARGET_PROPERTY:${class},RUNTIME_OUTPUT_DIRECTORY>")
		list(APPEND link_commands
			COMMAND "${CMAKE_COMMAND}" -E make_directory "${directory}"
			COMMAND "${CMAKE_COMMAND}" -E create_hardlink "$<TARGET_FILE:${group}>" "${directory}/${class}${CMAKE_EXECUTABLE_SUFFIX}")
		set_property(GLOBAL APPEND PROPERTY TALVO_TEST_GROUPS "${class} ${group}")
	endforeach()
	set(main "${CMAKE_CURRENT_BINARY_DIR}/${group}-main.cpp")
	configure_file("${PROJECT_SOURCE_DIR}/cmake/TestGroupMain.cpp.in" "${main}" @ONLY)

	add_executable(${group} "${main}")
	talvo_set_target_defaults(${group})
	target_compile_options(${group} PRIVATE ${TALVO_TEST_COMPILE_OPTIONS})
	target_link_libraries(${group} PRIVATE ${classes})
	set_target_properties(${group} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests/groups"
		AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
	add_custom_command(TARGET ${group} POST_BUILD ${link_commands} VERBATIM)
	# once every folder has given its classes their libraries
	# (a deferred call reads variables when it runs: the names go in as text)
	list(JOIN classes " " class_arguments)
	cmake_language(EVAL CODE
		"cmake_language(DEFER DIRECTORY \"${PROJECT_SOURCE_DIR}\" CALL talvo_link_test_group_objects ${group} ${class_arguments})")
endfunction()

# The objects of the object libraries that the classes link: a program takes the objects only of those it
# links itself.
function(talvo_link_test_group_objects group)
	set(objects)
	foreach(class ${ARGN})
		get_target_property(libraries ${class} LINK_LIBRARIES)
		foreach(library ${libraries})
			if(TARGET "${library}")
				get_target_property(type "${library}" TYPE)
				if(type STREQUAL "OBJECT_LIBRARY")
					list(APPEND objects "${library}")
				endif()
			endif()
		endforeach()
	endforeach()
	if(objects)
		list(REMOVE_DUPLICATES objects)
		target_link_libraries(${group} PRIVATE ${objects})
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
	talvo_test_command(command ${program})
	add_test(NAME ${name} COMMAND ${command} ${ARGN})
	set_tests_properties(${name} PROPERTIES LABELS slow TIMEOUT 300
		ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TALVO_BUILD_DIR=${CMAKE_BINARY_DIR};TALVO_TEST_REAL_TIMEOUTS=1")
endfunction()
