# DebWithoutLdconfig.cmake: CPack post-build script, the .deb made again without the ldconfig scripts CPack adds.
# SPDX-License-Identifier: GPL-3.0-or-later
#
# CPack's DEB generator (CMake 3.25 on Debian 12, 3.31 on Debian 13) gives a
# package a postinst and a postrm that run ldconfig as soon as a shared object
# lies in a folder directly below /usr/lib or /lib, which it takes for a
# library folder (/usr/lib/<multiarch>): /usr/lib/clap/ZEPH.clap is one. A
# plug-in there is no library, ldconfig has nothing to do for it, and lintian
# warns about the two scripts (maintscript-calls-ldconfig).
#
# Run by CPack after it made the packages (CPACK_POST_BUILD_SCRIPTS,
# cmake/Packaging.cmake): takes the two scripts out of the .deb when they are
# exactly CPack's ldconfig calls (any other script stops the packaging), and
# writes the names of those it took out into CPACK_ZEPH_LDCONFIG_NOTE. The
# package check (tests/acceptance/check_package.py, maintainer_scripts) fails,
# naming this file, once there was nothing to take out.

set(note "${CPACK_ZEPH_LDCONFIG_NOTE}")
if(note STREQUAL "")
    message(FATAL_ERROR "DebWithoutLdconfig.cmake: CPACK_ZEPH_LDCONFIG_NOTE is not set")
endif()

# CPack's scripts, as cmCPackDebGenerator writes them.
set(expected_postinst "#!/bin/sh\n\nset -e\n\nif [ \"$1\" = \"configure\" ]; then\n\tldconfig\nfi\n")
set(expected_postrm "#!/bin/sh\n\nset -e\n\nif [ \"$1\" = \"remove\" ]; then\n\tldconfig\nfi\n")

foreach(package IN LISTS CPACK_PACKAGE_FILES)
    if(NOT package MATCHES "\\.deb$")
        continue()
    endif()
    set(tree "${package}.tree")
    file(REMOVE_RECURSE "${tree}")
    execute_process(COMMAND dpkg-deb -R "${package}" "${tree}" RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "DebWithoutLdconfig.cmake: dpkg-deb -R ${package} failed: ${result}")
    endif()

    set(dropped "")
    foreach(script postinst postrm)
        set(path "${tree}/DEBIAN/${script}")
        if(NOT EXISTS "${path}")
            continue()
        endif()
        file(READ "${path}" text)
        if(NOT text STREQUAL "${expected_${script}}")
            message(FATAL_ERROR "DebWithoutLdconfig.cmake: ${package} has a ${script} that is not CPack's "
                "ldconfig call:\n${text}")
        endif()
        file(REMOVE "${path}")
        list(APPEND dropped "${script}")
    endforeach()

    if(dropped)
        execute_process(COMMAND dpkg-deb --root-owner-group -Zxz -b "${tree}" "${package}"
            OUTPUT_QUIET RESULT_VARIABLE result)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "DebWithoutLdconfig.cmake: dpkg-deb -b ${package} failed: ${result}")
        endif()
    endif()
    file(REMOVE_RECURSE "${tree}")
    string(REPLACE ";" " " dropped "${dropped}")
    file(WRITE "${note}" "${dropped}\n")
    message(STATUS "DebWithoutLdconfig.cmake: took CPack's ldconfig scripts (${dropped}) out of ${package}")
endforeach()
