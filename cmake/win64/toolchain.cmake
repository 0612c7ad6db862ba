# Cross-builds talvo for Windows x86_64 with Debian's mingw-w64 against the prefix that
# scripts/win64-deps.sh provides (TALVO_WIN64_DEPS, build-win64-deps/ of the checkout by default).
# Programs built for the build and the tests run under Wine through wine-run.sh beside this file.

get_filename_component(talvo_checkout "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
if(NOT TALVO_WIN64_DEPS)
	set(TALVO_WIN64_DEPS "${talvo_checkout}/build-win64-deps")
endif()
set(TALVO_WIN64_DEPS "${TALVO_WIN64_DEPS}" CACHE PATH "The x86_64-w64-mingw32 prefix of scripts/win64-deps.sh")
# the nested configurations of try_compile see the prefix too
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TALVO_WIN64_DEPS)

if(NOT EXISTS "${TALVO_WIN64_DEPS}/lib/cmake/Qt6/qt.toolchain.cmake")
	message(FATAL_ERROR "no Windows dependency prefix in ${TALVO_WIN64_DEPS}: run scripts/win64-deps.sh")
endif()

# Debian's own Qt of the same version supplies moc, rcc and uic
set(QT_HOST_PATH "/usr" CACHE PATH "Qt for the build machine")
include("${TALVO_WIN64_DEPS}/lib/cmake/Qt6/qt.toolchain.cmake")

# the prefix's DLLs are found through WINEPATH, set by the runner
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh;--dll-path;${TALVO_WIN64_DEPS}/bin")
