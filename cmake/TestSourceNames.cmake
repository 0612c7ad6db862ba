# The names a test source declares at file scope, read from its lines that start in the first column (its
# anonymous namespace's constants, helpers and types, its macros, aliases and metatypes): two sources that
# declare one name do not share a unit, where they would clash or, worse, overload each other. A few
# names too many (a forward declaration, an operator) only keep two sources apart. The namespaces the
# source opens with using-directives go to a variable of their own: they reach the sources after it.
function(talvo_test_source_names variable usings_variable source)
	file(STRINGS "${source}" lines REGEX "^[A-Za-z_#]")
	set(names)
	set(usings)
	foreach(line IN LISTS lines)
		if(line MATCHES "^#[ \t]*define[ \t]+([A-Za-z_][A-Za-z0-9_]*)")
			list(APPEND names "${CMAKE_MATCH_1}")
		elseif(line MATCHES "^Q_DECLARE_METATYPE\\(([^)]*)\\)")
			string(REPLACE " " "" type "${CMAKE_MATCH_1}")
			list(APPEND names "metatype:${type}")
		elseif(line MATCHES "^(#|namespace|template|public|private|protected|Q_|QTEST_)" OR line MATCHES "tst_")
			continue()
		elseif(line MATCHES "^using[ \t]+([A-Za-z_][A-Za-z0-9_]*)[ \t]*=[ \t]*([^;]*[^; \t])")
			# C++ takes an alias declared again for the same type: only aliases of one name for two
			# types keep their sources apart
			string(REPLACE " " "" target "${CMAKE_MATCH_2}")
			list(APPEND names "${CMAKE_MATCH_1}=${target}")
		elseif(line MATCHES "^using[ \t]+namespace[ \t]+([A-Za-z_:][A-Za-z0-9_:]*)")
			list(APPEND usings "${CMAKE_MATCH_1}")
		elseif(line MATCHES "^using[ \t]+[A-Za-z0-9_:]*::([A-Za-z_][A-Za-z0-9_]*)")
			list(APPEND names "${CMAKE_MATCH_1}")
		elseif(line MATCHES "^using[ \t]")
			continue()
		elseif(line MATCHES "^(struct|class|union|enum class|enum struct|enum)[ \t]+([A-Za-z_][A-Za-z0-9_]*)")
			list(APPEND names "${CMAKE_MATCH_2}")
		elseif(line MATCHES "([A-Za-z_][A-Za-z0-9_]*)[ \t]*[({=;[]")
			list(APPEND names "${CMAKE_MATCH_1}")
		endif()
	endforeach()
	# each class's main is renamed to a name of its own
	list(REMOVE_ITEM names main)
	list(REMOVE_DUPLICATES names)
	list(REMOVE_DUPLICATES usings)
	list(SORT usings)
	set(${variable} "${names}" PARENT_SCOPE)
	set(${usings_variable} "${usings}" PARENT_SCOPE)
endfunction()

# Whether sources that declare the two lists of names (talvo_test_source_names) would clash in one unit: a
# name both declare, unless as aliases of the same type.
function(talvo_test_names_clash variable first second)
	set(clash FALSE)
	foreach(name IN LISTS first)
		string(REGEX REPLACE "=.*" "" bare "${name}")
		foreach(other IN LISTS second)
			string(REGEX REPLACE "=.*" "" other_bare "${other}")
			if(bare STREQUAL other_bare AND NOT (name STREQUAL other AND NOT name STREQUAL bare))
				set(clash TRUE)
				break()
			endif()
		endforeach()
		if(clash)
			break()
		endif()
	endforeach()
	set(${variable} ${clash} PARENT_SCOPE)
endfunction()

