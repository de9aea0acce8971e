# Clap.cmake: the CLAP build of the plug-in (Zeph_CLAP, ZEPH.clap) from the vendored CLAP wrapper.
# SPDX-License-Identifier: GPL-3.0-or-later
#
# ZEPH.clap is the same processor and editor as the other formats, wrapped by
# clap-juce-extensions (third_party/README.md names the three snapshots and
# their commits). Everything comes from third_party/: nothing is downloaded.
#
# The wrapper's own top-level CMakeLists.txt expects clap and clap-helpers as
# git submodules under its clap-libs/, which a snapshot leaves empty. This file
# defines the same targets that CMakeLists.txt (at commit 51a9359) defines, on
# the vendored folders, and then uses the wrapper's own
# clap_juce_extensions_plugin() from its cmake/ClapTargetHelpers.cmake.
#
# The vendored code is not ours: its include folders are system include
# folders (no warnings from its headers in our code), its one library and its
# wrapper source are compiled without -Werror and without warnings (-w). Our
# own sources keep their flags.
#
# Included from the top-level CMakeLists.txt once the Zeph target exists.

set(ZEPH_THIRD_PARTY "${CMAKE_CURRENT_LIST_DIR}/../third_party")
cmake_path(NORMAL_PATH ZEPH_THIRD_PARTY)
set(ZEPH_CLAP_JUCE_DIR "${ZEPH_THIRD_PARTY}/clap-juce-extensions")

# The CLAP headers (clap/CMakeLists.txt: "clap", and its old name "clap-core").
add_library(clap INTERFACE)
target_include_directories(clap SYSTEM INTERFACE "${ZEPH_THIRD_PARTY}/clap/include")
add_library(clap-core ALIAS clap)

# The C++ helpers (clap-helpers/CMakeLists.txt: "clap-helpers").
add_library(clap-helpers INTERFACE)
target_include_directories(clap-helpers SYSTEM INTERFACE "${ZEPH_THIRD_PARTY}/clap-helpers/include")
target_link_libraries(clap-helpers INTERFACE clap)

# The wrapper's extension interfaces, a small static library that the
# plug-in's library links, and the wrapper source, which the CLAP target
# compiles (clap-juce-extensions/CMakeLists.txt).
set(CLAP_CXX_STANDARD ${CMAKE_CXX_STANDARD})
add_library(clap_juce_extensions STATIC "${ZEPH_CLAP_JUCE_DIR}/src/extensions/clap-juce-extensions.cpp")
set_target_properties(clap_juce_extensions PROPERTIES
    CXX_STANDARD ${CLAP_CXX_STANDARD}
    POSITION_INDEPENDENT_CODE TRUE
    VISIBILITY_INLINES_HIDDEN TRUE
    CXX_VISIBILITY_PRESET hidden)
target_include_directories(clap_juce_extensions SYSTEM PUBLIC "${ZEPH_CLAP_JUCE_DIR}/include")
target_compile_definitions(clap_juce_extensions PUBLIC HAS_CLAP_JUCE_EXTENSIONS=1)
target_compile_options(clap_juce_extensions PRIVATE -w)
target_link_libraries(clap_juce_extensions PUBLIC clap-core clap-helpers)

set(ZEPH_CLAP_WRAPPER_SOURCE "${ZEPH_CLAP_JUCE_DIR}/src/wrapper/clap-juce-wrapper.cpp")
if(APPLE)
    set(ZEPH_CLAP_WRAPPER_SOURCE "${ZEPH_CLAP_JUCE_DIR}/src/wrapper/clap-juce-mac.mm")
endif()
add_library(clap_juce_sources INTERFACE)
set_property(TARGET clap_juce_sources PROPERTY CXX_STANDARD ${CLAP_CXX_STANDARD})
set_property(TARGET clap_juce_sources PROPERTY CLAP_JUCE_SOURCE_DIR "${ZEPH_CLAP_JUCE_DIR}")
target_sources(clap_juce_sources INTERFACE "${ZEPH_CLAP_WRAPPER_SOURCE}")
target_include_directories(clap_juce_sources SYSTEM INTERFACE "${ZEPH_CLAP_JUCE_DIR}/include")

include("${ZEPH_CLAP_JUCE_DIR}/cmake/ClapTargetHelpers.cmake")

# Zeph_CLAP: ZEPH.clap beside the other formats' bundles. The parameters are
# published with their own ranges (dB for Gain and Target, 0..1 for Mode),
# their text is the processor's own, and their CLAP ids are the wrapper's hash
# of the parameter ids, as the VST3 wrapper makes its ids. A parameter event
# applies from the start of the block that carries it, as in the VST3 and
# LV2 builds (no block splitting).
clap_juce_extensions_plugin(TARGET Zeph
    CLAP_ID "audio.orvane.zeph"
    CLAP_FEATURES audio-effect utility mixing mono stereo
    CLAP_USE_JUCE_PARAMETER_RANGES ALL
    CLAP_PROCESS_EVENTS_RESOLUTION_SAMPLES 0)

# The wrapper source is compiled with the plug-in's definitions (it includes
# the framework's headers configured as the plug-in is), without warnings.
set_source_files_properties("${ZEPH_CLAP_WRAPPER_SOURCE}" TARGET_DIRECTORY Zeph_CLAP
   PROPERTIES COMPILE_OPTIONS "-w")
