# The host test program's sources that both platforms compile (ZEPH_HOST_TEST_SOURCES).
# SPDX-License-Identifier: GPL-3.0-or-later
#
# The suites a VST3 host runs, the program's main, its screenshot mode
# (--show-editor, which tests/acceptance/windows/test-windows.sh runs on both sides to compare
# the Linux and the Windows editor) and its state mode (--save-state, the blob
# the Qtractor suite writes into its sessions). The Linux program (tests/CMakeLists.txt)
# adds the LV2 suite; the Windows cross-build (tests/windows) has no LV2.
set(ZEPH_HOST_TEST_SOURCES
    "${CMAKE_CURRENT_LIST_DIR}/main.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/editor_window.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/saved_state.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/test_hosted_plugin.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/test_hosted_vst3.cpp")
