# WindowsBuild.cmake: the Windows VST3's and CLAP's image libraries, static runtime, and the host tests.
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Windows x64 VST3, cross-built with MinGW-w64 (cmake/mingw-w64-x86_64.cmake;
# scripts/build-windows.sh drives it). Included from the top-level
# CMakeLists.txt after the plug-in targets exist.

# Debian's JUCE (7.0.5 and 8.0.6) has its bundled libjpeg and libpng removed
# (FrameworkFault.image-libs); the Windows build links static copies
# cross-built from Debian's sources by scripts/windows/image-libs.sh, and
# zlib from libz-mingw-w64-dev.
set(ZEPH_WINDOWS_IMAGE_LIBS "${CMAKE_BINARY_DIR}/image-libs"
    CACHE PATH "Prefix holding the Windows builds of libjpeg and libpng")
set(ZEPH_WINDOWS_SYSROOT "/usr/x86_64-w64-mingw32" CACHE PATH "MinGW-w64 sysroot")
foreach(lib "${ZEPH_WINDOWS_IMAGE_LIBS}/lib/libpng16.a" "${ZEPH_WINDOWS_IMAGE_LIBS}/lib/libjpeg.a"
        "${ZEPH_WINDOWS_SYSROOT}/lib/libz.a")
    if(NOT EXISTS "${lib}")
        message(FATAL_ERROR "${lib} is missing: run scripts/build-windows.sh (it builds the image "
            "libraries) or install libz-mingw-w64-dev")
    endif()
endforeach()

# Full paths, libpng before the zlib it calls: the sysroot also holds zlib's
# import library, which a plain -lz could pick.
add_library(zeph_windows_image_libs INTERFACE)
target_include_directories(zeph_windows_image_libs INTERFACE "${ZEPH_WINDOWS_IMAGE_LIBS}/include")
target_link_libraries(zeph_windows_image_libs INTERFACE
    "${ZEPH_WINDOWS_IMAGE_LIBS}/lib/libpng16.a"
    "${ZEPH_WINDOWS_IMAGE_LIBS}/lib/libjpeg.a"
    "${ZEPH_WINDOWS_SYSROOT}/lib/libz.a")
target_link_libraries(Zeph PRIVATE zeph_windows_image_libs)

# Everything GCC's runtime provides (libgcc, libstdc++, winpthreads) goes into
# the DLL itself, so the bundle needs no MinGW DLL beside it; the framework's
# CMake already links the Windows system libraries. Stripped at link time.
set(ZEPH_WINDOWS_LINK_OPTIONS -static -static-libgcc -static-libstdc++ -s)
target_link_options(Zeph_VST3 PRIVATE ${ZEPH_WINDOWS_LINK_OPTIONS})
if(TARGET Zeph_CLAP)
    target_link_options(Zeph_CLAP PRIVATE ${ZEPH_WINDOWS_LINK_OPTIONS})
endif()

# The host tests cross-built for Windows: they load the Windows ZEPH.vst3
# under Wine (tests/acceptance/windows/test-windows.sh).
option(ZEPH_WINDOWS_HOST_TESTS "Build the host test program for Windows" ON)
if(ZEPH_WINDOWS_HOST_TESTS)
    add_subdirectory(tests/windows)
endif()
