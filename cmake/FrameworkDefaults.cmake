# zeph_framework_defaults: the framework's definitions and flags, and -Werror for our code, for every target.
# SPDX-License-Identifier: GPL-3.0-or-later
#
# The framework's configuration for every ZEPH target, in one place: the
# plug-in's library, zeph_core, zeph-stage, the test and benchmark programs,
# the hardening programs and the Windows cross-build all call
# zeph_framework_defaults.

# The compile definitions every target is built with. Each target that
# compiles framework code compiles it with these, so that the framework is
# configured alike in all of them. Only flags that the framework in use reads:
# a build defines nothing the framework ignores.
set(ZEPH_FRAMEWORK_DEFINITIONS
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    # Debian's JUCE (7.0.5 and 8.0.6) ships without the bundled FLAC and
    # Ogg Vorbis sources (FrameworkFault.codecs).
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0)

# JUCE 7 shows its splash screen unless told not to (which its GPL licence
# allows). JUCE 8 has no splash screen and prints a "#pragma message" in every
# build that defines the flag at all, so it gets no definition there.
if(JUCE_VERSION VERSION_LESS 8)
    list(APPEND ZEPH_FRAMEWORK_DEFINITIONS JUCE_DISPLAY_SPLASH_SCREEN=0)
endif()

# Link-time optimisation is the framework's recommendation for release builds,
# but it re-optimises the whole framework at every link (six binaries here).
# Off by default so a two-core CI run stays fast; on for packaged releases.
option(ZEPH_LTO "Build with link-time optimisation" OFF)

# zeph_framework_defaults(<target> [PUBLIC] [OWN_SOURCES <file>... | FRAMEWORK_ONLY])
#
# Gives <target> the definitions above and the framework's recommended
# configuration flags (and its link-time optimisation flags with ZEPH_LTO),
# and gives our own code the framework's recommended warning flags with
# warnings as errors. The framework's own code gets no warning flags: its
# warnings are not ours to fix, and Debian 12's GCC 12 finds hundreds in JUCE
# 7.0.5 (-Wdangling-pointer in its listener lists), which every build would
# print.
# - PUBLIC passes the definitions and configuration flags on to the targets
#   that link <target> (the plug-in's library, whose format wrappers compile
#   the framework's wrapper code); otherwise they are <target>'s own.
# - OWN_SOURCES: <target> also compiles framework code (a module linked into
#   it); only the files listed, ours, get the warning flags and -Werror.
# - FRAMEWORK_ONLY: <target> compiles framework code and nothing of ours.
# - neither: every source of <target> is ours.
function(zeph_framework_defaults target)
    cmake_parse_arguments(ARG "PUBLIC;FRAMEWORK_ONLY" "" "OWN_SOURCES" ${ARGN})
    set(scope PRIVATE)
    if(ARG_PUBLIC)
        set(scope PUBLIC)
    endif()

    target_compile_definitions(${target} ${scope} ${ZEPH_FRAMEWORK_DEFINITIONS})
    target_link_libraries(${target} ${scope} juce::juce_recommended_config_flags)
    if(ZEPH_LTO)
        target_link_libraries(${target} ${scope} juce::juce_recommended_lto_flags)
    endif()

    if(ARG_FRAMEWORK_ONLY)
        return()
    endif()
    get_target_property(warning_flags juce::juce_recommended_warning_flags INTERFACE_COMPILE_OPTIONS)
    if(NOT warning_flags)
        set(warning_flags "")
    endif()
    if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
        list(APPEND warning_flags -Werror)
    endif()
    if(ARG_OWN_SOURCES)
        set_source_files_properties(${ARG_OWN_SOURCES} TARGET_DIRECTORY ${target}
            PROPERTIES COMPILE_OPTIONS "${warning_flags}")
    else()
        target_compile_options(${target} PRIVATE ${warning_flags})
    endif()
endfunction()
