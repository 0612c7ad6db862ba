# Runs the layer check of talvo-core on small trees with and without a violation, and checks that it
# passes the clean ones and names each violation.
#
#   cmake -DSOURCE_DIRECTORY=<sources> -DWORK_DIRECTORY=<scratch> -P CheckCoreLayersTest.cmake

set(layers foundation,rfb,computers,features,access,widgets,admin)
set(failures "")

# a case: its name, the message expected (empty: the tree passes), then pairs of file and content
# (without semicolons, which would split the list)
function(check_case name expected)
	set(tree "${WORK_DIRECTORY}/${name}")
	file(REMOVE_RECURSE "${tree}")
	file(COPY "${SOURCE_DIRECTORY}/core/foundation/TalvoCore.h" DESTINATION "${tree}/foundation")
	file(WRITE "${tree}/BuiltinFeatures.h" "#pragma once\n")
	file(WRITE "${tree}/features/FeatureManager.h" "#pragma once\n")
	file(WRITE "${tree}/widgets/Toast.h" "#pragma once\n")
	file(WRITE "${tree}/rfb/VncConnection.h" "#pragma once\n#include \"TalvoCore.h\"\n")
	set(files ${ARGN})
	while(files)
		list(POP_FRONT files file content)
		file(WRITE "${tree}/${file}" "${content}\n")
	endwhile()
	execute_process(COMMAND "${CMAKE_COMMAND}" "-DCORE_DIRECTORY=${tree}" "-DLAYERS=${layers}"
		-P "${SOURCE_DIRECTORY}/cmake/CheckCoreLayers.cmake"
		RESULT_VARIABLE result ERROR_VARIABLE output OUTPUT_VARIABLE output)
	# the message is wrapped to the terminal's width
	string(REGEX REPLACE "[ \t\r\n]+" " " output "${output}")
	if(expected STREQUAL "")
		if(NOT result EQUAL 0)
			string(APPEND failures "${name}: refused a clean tree: ${output}\n")
		endif()
	elseif(result EQUAL 0)
		string(APPEND failures "${name}: passed, expected \"${expected}\"\n")
	else()
		string(FIND "${output}" "${expected}" found)
		if(found LESS 0)
			string(APPEND failures "${name}: expected \"${expected}\" in: ${output}\n")
		endif()
	endif()
	set(failures "${failures}" PARENT_SCOPE)
	file(REMOVE_RECURSE "${tree}")
endfunction()

check_case(clean ""
	computers/Computer.cpp "#include \"VncConnection.h\"\n#include \"Computer.h\""
	computers/Computer.h "#pragma once")
check_case(beside-the-including-file ""
	foundation/crypto/Crypto.h "#include \"SecureArray.h\""
	foundation/crypto/SecureArray.h "#pragma once")
check_case(tests-see-everything ""
	rfb/tests/tst_VncConnection.cpp "#include \"Toast.h\"\n#include \"BuiltinFeatures.h\"")
check_case(include-of-a-higher-folder "core/rfb/VncEvent.cpp includes FeatureManager.h of core/features, above rfb"
	rfb/VncEvent.cpp "#include \"FeatureManager.h\"")
check_case(foundation-including-remote "core/foundation/Logger.cpp includes Toast.h of core/widgets, above foundation"
	foundation/Logger.cpp "#include \"Toast.h\"")
check_case(include-of-the-top "core/computers/Computer.cpp includes BuiltinFeatures.h of the top of core/"
	computers/Computer.cpp "#include \"BuiltinFeatures.h\"")
check_case(remote-accessor-in-foundation "core/foundation/Logger.cpp uses TalvoCore::featureManager()"
	foundation/Logger.cpp "void f()\n{\n\tTalvoCore::featureManager()\n}")
check_case(other-accessor-in-foundation "core/foundation/Logger.cpp uses TalvoCore::builtinFeatures()"
	foundation/Logger.cpp "auto& b = TalvoCore::builtinFeatures ()")
check_case(foundation-accessor-in-foundation ""
	foundation/Logger.cpp "auto& c = TalvoCore::config()\nauto& p = TalvoCore::pluginManager()")

if(failures)
	message(FATAL_ERROR "the layer check went wrong:\n${failures}")
endif()
