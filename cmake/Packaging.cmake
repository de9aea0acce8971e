# Packaging.cmake: the Linux install rules, and the .deb and tarball CPack makes from them.
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Linux install rules (a /usr layout) and the two packages CPack makes from
# them: a Debian package and a tarball. scripts/package.sh runs CPack; the
# version comes from project() and nowhere else.
#
#   lib/vst3/ZEPH.vst3                 VST3 bundle
#   lib/lv2/ZEPH.lv2                   LV2 bundle
#   lib/clap/ZEPH.clap                 CLAP plug-in (one file)
#   bin/zeph                           Standalone app
#   bin/zeph-stage                     command-line tool (when it is built)
#   share/applications, share/icons/hicolor/scalable/apps, share/metainfo
#   share/man/man1/zeph.1.gz           (and zeph-stage.1.gz)
#   share/doc/zeph/copyright, share/doc/zeph/changelog.Debian.gz
#
# Each Debian release gets its own package, built on that release against its
# own framework and libraries: zeph_<version>-1~deb<N>u1_amd64.deb and
# ZEPH-<version>-debian<N>-x86_64.tar.gz, so the two never collide.

if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux" OR NOT TARGET Zeph_Standalone)
    return()
endif()

set(ZEPH_APP_ID "audio.orvane.zeph")

# The Debian release the packages are made for: this machine's, unless given.
set(zeph_os_release_id "")
set(zeph_os_release_codename "")
if(EXISTS "/etc/os-release")
    file(STRINGS "/etc/os-release" zeph_os_release REGEX "^(VERSION_ID|VERSION_CODENAME)=")
    foreach(line IN LISTS zeph_os_release)
        if(line MATCHES "^VERSION_ID=\"?([0-9]+)")
            set(zeph_os_release_id "${CMAKE_MATCH_1}")
        elseif(line MATCHES "^VERSION_CODENAME=\"?([a-z]+)")
            set(zeph_os_release_codename "${CMAKE_MATCH_1}")
        endif()
    endforeach()
endif()
set(ZEPH_DEBIAN_RELEASE "${zeph_os_release_id}" CACHE STRING "Debian release the packages are made for (12, 13)")
set(ZEPH_DEBIAN_CODENAME "${zeph_os_release_codename}" CACHE STRING "Its code name (bookworm, trixie)")
if(NOT ZEPH_DEBIAN_RELEASE MATCHES "^[0-9]+$" OR ZEPH_DEBIAN_CODENAME STREQUAL "")
    message(STATUS "ZEPH: not a Debian release (/etc/os-release); no Linux packages")
    return()
endif()
# The Debian revision marks a build for one release, as Debian's own backports
# and stable updates do; 1~deb12u1 sorts before 1~deb13u1.
set(ZEPH_DEBIAN_REVISION "1~deb${ZEPH_DEBIAN_RELEASE}u1")
set(ZEPH_PACKAGE_VERSION "${PROJECT_VERSION}-${ZEPH_DEBIAN_REVISION}")
set(ZEPH_DEB_FILE "zeph_${ZEPH_PACKAGE_VERSION}_amd64.deb")
set(ZEPH_PACKAGING_SRC "${CMAKE_CURRENT_SOURCE_DIR}/packaging/linux")
set(ZEPH_PACKAGING_OUT "${CMAKE_CURRENT_BINARY_DIR}/packaging")
file(MAKE_DIRECTORY "${ZEPH_PACKAGING_OUT}")

# The release notes and dates of CHANGELOG.md: the Debian changelog, the
# AppStream releases and the date on the man pages.
include("${CMAKE_CURRENT_LIST_DIR}/Changelog.cmake")
set(ZEPH_MAINTAINER "Orvane Audio <packages@orvane.audio>")
zeph_read_changelog("${ZEPH_DEBIAN_REVISION}" "${ZEPH_DEBIAN_CODENAME}" "${ZEPH_MAINTAINER}")

configure_file("${ZEPH_PACKAGING_SRC}/${ZEPH_APP_ID}.metainfo.xml.in"
    "${ZEPH_PACKAGING_OUT}/${ZEPH_APP_ID}.metainfo.xml" @ONLY)
file(WRITE "${ZEPH_PACKAGING_OUT}/changelog.Debian" "${ZEPH_DEBIAN_CHANGELOG}")
configure_file("${ZEPH_PACKAGING_SRC}/zeph.1.in" "${ZEPH_PACKAGING_OUT}/zeph.1" @ONLY)

# Debian wants man pages and changelogs compressed with gzip -9, without the
# file name and time stamp that would make the bytes differ between builds.
function(zeph_gzip source destination)
    execute_process(COMMAND gzip -9nc "${source}" OUTPUT_FILE "${destination}" RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "gzip ${source} failed: ${result}")
    endif()
endfunction()
zeph_gzip("${ZEPH_PACKAGING_OUT}/changelog.Debian" "${ZEPH_PACKAGING_OUT}/changelog.Debian.gz")
zeph_gzip("${ZEPH_PACKAGING_OUT}/zeph.1" "${ZEPH_PACKAGING_OUT}/zeph.1.gz")

# Installed directories are 0755 whatever the umask of the packaging run.
set(ZEPH_DIR_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${ZEPH_DIR_PERMISSIONS})
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${ZEPH_DIR_PERMISSIONS})

# Installing or packaging uses the binaries already built and builds nothing
# else: without this the install step first builds every target, the test
# programs and the benchmark among them.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)

# The plug-in bundles as the framework lays them out in the build folder. Files
# inside them are 0644: hosts load the shared objects, nothing executes them.
get_target_property(zeph_vst3_bundle Zeph_VST3 JUCE_PLUGIN_ARTEFACT_FILE)
get_target_property(zeph_lv2_bundle Zeph_LV2 JUCE_PLUGIN_ARTEFACT_FILE)
install(DIRECTORY "${zeph_vst3_bundle}" DESTINATION lib/vst3
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
    DIRECTORY_PERMISSIONS ${ZEPH_DIR_PERMISSIONS})
install(DIRECTORY "${zeph_lv2_bundle}" DESTINATION lib/lv2
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
    DIRECTORY_PERMISSIONS ${ZEPH_DIR_PERMISSIONS})
install(FILES "$<TARGET_FILE:Zeph_CLAP>" DESTINATION lib/clap
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(PROGRAMS "$<TARGET_FILE:Zeph_Standalone>" DESTINATION bin RENAME zeph)

# Stripping (CPACK_STRIP_FILES, or cmake --install --strip) the way Debian's
# dh_strip does: shared objects lose every symbol not needed for dynamic
# linking, executables their symbol table; both lose debug sections and the
# compiler's .comment/.note notes. The dynamic symbols hosts look up (the VST3,
# LV2 and CLAP entry points) stay. Paths are relative to the install prefix.
# Usage: zeph_strip_installed([SHARED path...] [PROGRAMS path...])
function(zeph_strip_installed)
    cmake_parse_arguments(PARSE_ARGV 0 arg "" "" "SHARED;PROGRAMS")
    set(code "if(CMAKE_INSTALL_DO_STRIP)\n")
    foreach(binary IN LISTS arg_SHARED arg_PROGRAMS)
        if(binary IN_LIST arg_SHARED)
            set(mode --strip-unneeded)
        else()
            set(mode --strip-all)
        endif()
        string(APPEND code "
    execute_process(COMMAND \"${CMAKE_STRIP}\" ${mode} --remove-section=.comment --remove-section=.note
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${binary}\" RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR \"strip ${binary} failed: \${result}\")
    endif()\n")
    endforeach()
    string(APPEND code "endif()\n")
    install(CODE "${code}")
endfunction()
zeph_strip_installed(
    SHARED
        "lib/vst3/ZEPH.vst3/Contents/${JUCE_TARGET_ARCHITECTURE}-linux/$<TARGET_FILE_NAME:Zeph_VST3>"
        "lib/lv2/ZEPH.lv2/$<TARGET_FILE_NAME:Zeph_LV2>"
        "lib/clap/$<TARGET_FILE_NAME:Zeph_CLAP>"
    PROGRAMS "bin/zeph")

install(FILES "${ZEPH_PACKAGING_SRC}/${ZEPH_APP_ID}.desktop" DESTINATION share/applications)
install(FILES "${ZEPH_PACKAGING_SRC}/${ZEPH_APP_ID}.svg" DESTINATION share/icons/hicolor/scalable/apps)
install(FILES "${ZEPH_PACKAGING_OUT}/${ZEPH_APP_ID}.metainfo.xml" DESTINATION share/metainfo)
install(FILES "${ZEPH_PACKAGING_OUT}/zeph.1.gz" DESTINATION share/man/man1)
install(FILES "${ZEPH_PACKAGING_SRC}/copyright" "${ZEPH_PACKAGING_OUT}/changelog.Debian.gz" DESTINATION share/doc/zeph)

# The command-line tool and its man page join the packages, and the tarball's
# INSTALL text, when the project defines the tool. Checked once the whole
# project is read, wherever the target is defined.
function(zeph_install_stage_tool)
    set(ZEPH_INSTALL_STAGE_TOOL_LINE "")
    if(TARGET zeph-stage)
        set(ZEPH_INSTALL_STAGE_TOOL_LINE "  bin/zeph-stage          command-line measurement of audio files\n")
    endif()
    configure_file("${ZEPH_PACKAGING_SRC}/INSTALL.in" "${ZEPH_PACKAGING_OUT}/tarball/INSTALL" @ONLY)
    if(NOT TARGET zeph-stage)
        return()
    endif()
    install(PROGRAMS "$<TARGET_FILE:zeph-stage>" DESTINATION bin)
    zeph_strip_installed(PROGRAMS "bin/$<TARGET_FILE_NAME:zeph-stage>")
    set(page "${CMAKE_SOURCE_DIR}/docs/zeph-stage.1")
    set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${page}")
    if(EXISTS "${page}")
        zeph_gzip("${page}" "${ZEPH_PACKAGING_OUT}/zeph-stage.1.gz")
        install(FILES "${ZEPH_PACKAGING_OUT}/zeph-stage.1.gz" DESTINATION share/man/man1)
    endif()
endfunction()
cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL zeph_install_stage_tool)

# CPack: the .deb and the tarball named above.
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_PACKAGE_NAME "ZEPH")
set(CPACK_PACKAGE_VENDOR "Orvane Audio")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${ZEPH_MAINTAINER}")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://orvane.audio")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "gain-staging audio effect (VST3, LV2, CLAP, standalone)")
set(CPACK_PACKAGE_DESCRIPTION [=[
ZEPH measures the level of the audio that enters it (RMS or sample peak),
proposes the gain that brings that level to a target you pick (-40 to
0 dBFS), shows when the proposal has settled, and with one click commits it
into its automatable gain parameter (-24 to +24 dB), which it then applies.
It has no latency and no tail, and hosts save its state with the project.

This package holds the VST3 plug-in (/usr/lib/vst3/ZEPH.vst3), the LV2
plug-in (/usr/lib/lv2/ZEPH.lv2), the CLAP plug-in (/usr/lib/clap/ZEPH.clap)
and the standalone application (zeph).]=])
set(CPACK_PACKAGE_FILE_NAME "ZEPH-${PROJECT_VERSION}-debian${ZEPH_DEBIAN_RELEASE}-${CMAKE_SYSTEM_PROCESSOR}")
set(CPACK_STRIP_FILES TRUE)
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_VERBATIM_VARIABLES TRUE)

set(CPACK_DEBIAN_PACKAGE_NAME "zeph")
set(CPACK_DEBIAN_PACKAGE_RELEASE "${ZEPH_DEBIAN_REVISION}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "sound")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${CPACK_PACKAGE_HOMEPAGE_URL}")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# Libraries the binaries link come from dpkg-shlibdeps. The framework opens
# the X11 client libraries with dlopen at run time, where dpkg-shlibdeps
# cannot see them: libX11 and libXext are required for any window, the
# cursor, Xinerama, RandR and screen-saver extensions are used when present,
# and the editor draws its text in DejaVu Sans Mono. The package check
# compares these names with the library names found in the binaries.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libx11-6, libxext6")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libxcursor1, libxinerama1, libxrandr2, libxss1, fonts-dejavu-core")

# The tarball only: INSTALL at its top, next to the /usr-like tree.
set(CPACK_PROJECT_CONFIG_FILE "${ZEPH_PACKAGING_OUT}/CPackProjectConfig.cmake")
file(WRITE "${CPACK_PROJECT_CONFIG_FILE}" "
if(CPACK_GENERATOR STREQUAL \"TGZ\")
    set(CPACK_INSTALLED_DIRECTORIES \"${ZEPH_PACKAGING_OUT}/tarball\" \".\")
endif()
")

include(CPack)
