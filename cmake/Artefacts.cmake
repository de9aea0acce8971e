# Artefacts.cmake: the paths of the built programs and bundles, for the scripts.
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Where a build folder's programs and bundles are, written once the whole
# project is read into BUILD/artefacts.sh (shell variables, to source) and
# BUILD/artefacts.json (the same, for the Python suites). The scripts take the
# paths from there and spell none of the framework's folder layout themselves.
# A target this configuration does not define is left out.
#
#   ZEPH_VST3_BUNDLE       the ZEPH.vst3 folder
#   ZEPH_VST3_BINARY       the plug-in's shared object (DLL) inside it
#   ZEPH_LV2_BUNDLE        the ZEPH.lv2 folder
#   ZEPH_CLAP_BUNDLE       ZEPH.clap (one file on Linux and Windows, a bundle
#                          folder on macOS)
#   ZEPH_STANDALONE        the Standalone app
#   ZEPH_HOST_TESTS        the host-test program (Linux or Windows)
#   ZEPH_EDITOR_SNAPSHOT   the editor snapshot program
#   ZEPH_STAGE             zeph-stage

function(zeph_write_artefacts)
    set(entries
        "ZEPH_VST3_BUNDLE|Zeph_VST3|ARTEFACT"
        "ZEPH_VST3_BINARY|Zeph_VST3|FILE"
        "ZEPH_LV2_BUNDLE|Zeph_LV2|ARTEFACT"
        "ZEPH_CLAP_BUNDLE|Zeph_CLAP|ARTEFACT"
        "ZEPH_STANDALONE|Zeph_Standalone|FILE"
        "ZEPH_HOST_TESTS|zeph_host_tests|FILE"
        "ZEPH_HOST_TESTS|zeph_host_tests_windows|FILE"
        "ZEPH_EDITOR_SNAPSHOT|zeph_editor_snapshot|FILE"
        "ZEPH_STAGE|zeph-stage|FILE")
    set(shell "# Written by cmake/Artefacts.cmake: where this build's programs and bundles are.\n")
    set(json "")
    foreach(entry IN LISTS entries)
        string(REPLACE "|" ";" parts "${entry}")
        list(GET parts 0 name)
        list(GET parts 1 target)
        list(GET parts 2 kind)
        if(NOT TARGET ${target})
            continue()
        endif()
        if(kind STREQUAL "ARTEFACT")
            get_target_property(path ${target} JUCE_PLUGIN_ARTEFACT_FILE)
        else()
            set(path "$<TARGET_FILE:${target}>")
        endif()
        string(APPEND shell "${name}='${path}'\n")
        if(NOT json STREQUAL "")
            string(APPEND json ",\n")
        endif()
        string(APPEND json "  \"${name}\": \"${path}\"")
    endforeach()
    file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/artefacts.sh" CONTENT "${shell}")
    file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/artefacts.json" CONTENT "{\n${json}\n}\n")
endfunction()
cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL zeph_write_artefacts)
